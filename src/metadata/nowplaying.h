#pragma once
// The now-playing text: once a second the chosen source is read, `EditMetaData` follows it, and
// with automatic sending on a changed title goes to the server. Sources: the internal player, the
// announcements of media players (MPRIS, or messenger-style texts over the remote control), a
// media player asked directly, a window title, the DJ's own text, and a custom URL, file or
// window class.
//
// Threads: main thread only. The custom-URL fetch runs as a job (`KThdComp3`) whose result is
// applied on the main thread when it has ended; the poll never waits for it.
#include "core/kthdcomp.h"
#include "metadata/nowplayingplatform.h"

#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <atomic>
#include <functional>
#include <optional>

namespace kz {

class IDialogs;
class TBroadcaster;
class TControlModel;
class TMessages;
class TMetadataSender;

// The sources, as the items of `SelectMetaSource`.
enum TMetaSource {
    msInternal = 0,
    // msMessenger: the media players' announcements (names table in docs/ARCHITECTURE.md)
    msMessenger = 1,
    msWindowTitle = 2,
    msPlayer = 3,
    msManual = 4,
    msCustom = 5
};

// Bytes of a custom file that are read at most: a title file is a line or two.
inline constexpr qint64 kMaxCustomFileBytes = 64 * 1024;

class TNowPlaying : public QObject {
    Q_OBJECT
public:
    // A changed title goes to `sender` when automatic sending is on.
    TNowPlaying(TControlModel& model, const TMessages& messages, IDialogs& dialogs,
                const TBroadcaster& broadcaster, TMetadataSender& sender, QObject* parent = nullptr);
    ~TNowPlaying() override;

    void setPlatform(IMediaPlayers* players, IWindowTitles* windows);
    // The internal player's current track; nothing before a track was opened.
    std::function<std::optional<TPlayerTrack>()> InternalTrack;
    // Seam for tests: the local clock that places the custom URL's fetches.
    void setClock(std::function<QDateTime()> now) { m_now = std::move(now); }

    // ---- handlers ----
    // Timer3: the now-playing source, every second (names table in docs/ARCHITECTURE.md)
    void Timer3Timer();
    void SelectMetaSourceClick();
    // The custom-source dialog's "..." button: a file chooser for `EditFile`.
    // Button1: that "..." button (names table in docs/ARCHITECTURE.md)
    void Button1Click();
    // A now-playing announcement in the messenger's layout; false when it was not accepted.
    bool MessengerMessage(const QString& text);

    // ---- readings ----
    // GetMetaInfo: the chosen source's reading (names table in docs/ARCHITECTURE.md)
    QString GetMetaInfo();
    // Reads the custom file as one title line (see NormalizeTitle).
    static QString ReadCustomFile(const QString& path);
    // GETs the custom URL: the body as one title line; nothing for an error or a body too large.
    static std::optional<QString> FetchCustomUrl(const QString& url, const std::atomic<bool>* abort);

    // ---- state ----
    QString MessengerTitle;
    QString MessengerArtist;
    QString CustomURLText;
    // True while the custom-source dialog is open (the window sets it around the dialog).
    bool CustomDialogShown = false;
    // KThdComp3: the custom-URL fetch (names table in docs/ARCHITECTURE.md)
    TKThdComp KThdComp3{TJobPriority::Lowest};

private:
    // Step 3 of the poll: a reading that differs from the field replaces it and, with automatic
    // sending on, goes out.
    void apply(const QString& text);
    // What listeners see while the title source reads nothing: `EditTitle`, else the mount point.
    QString ProgrammeTitle() const;
    QString rawReading();
    QString customReading();
    QString windowTitle(const QString& className) const;
    void customUrlFetched();

    TControlModel& m_model;
    const TMessages& m_messages;
    IDialogs& m_dialogs;
    const TBroadcaster& m_broadcaster;
    TMetadataSender& m_sender;
    IMediaPlayers* m_players = nullptr;
    IWindowTitles* m_windows = nullptr;
    std::function<QDateTime()> m_now;
    qint64 m_lastUrlSlot = -1;        // the half-minute slot of the last custom-URL fetch
    QString m_fetchUrl;               // the job's input, set before it starts
    std::optional<QString> m_fetched; // the job's output, read after it has ended
    QStringList m_playerParts;        // the player filter last handed to the platform
};

} // namespace kz
