#pragma once
// The metadata update: the now-playing text goes to the server as one administrative GET per
// update, while the program is on air (never in offline mode). One request runs at a time; a
// title that changes while one runs goes out once more when it has ended, so the latest title
// always reaches the server. The title sent at the start is tried once more when the server does
// not know the mount yet (it answers 400 right after the handshake).
// An Ogg stream whose title travels inside it (Opus and FLAC by default, [Meta] InStreamTitle)
// gets the title as a new chained stream through ChainTitle instead of the request.
// A title delay (the main server's [Meta] TitleDelay, a destination's own) holds a changed title
// back that many seconds, for the listeners whose players lag behind the stream by their buffer; a
// title that changes again meanwhile takes the place of the held one and waits its own delay.
//
// Threads: SendMeta and the signals on the main thread; the request on the job's thread
// (`KThdComp5`), with its input fixed before the start and its result read after the end.
#include "broadcast/streamdescription.h"
#include "core/httpjob.h"
#include "metadata/metadataurl.h"

#include <QObject>
#include <QTimer>
#include <functional>
#include <optional>

namespace kz {

class TBroadcaster;
class TControlModel;

// A title's comments: "Artist - Title" splits at the first " - ", anything else is the title.
TStreamTags StreamTagsOf(const QString& song);

class TMetadataSender : public QObject {
    Q_OBJECT
public:
    TMetadataSender(TControlModel& model, const TBroadcaster& broadcaster, QObject* parent = nullptr);
    ~TMetadataSender() override;

    // Sends `EditMetaData` when on air; while a request runs, the newest text follows it.
    void SendMeta();
    // Sends `song` in place of `EditMetaData` (the programme's title while the title source reads
    // nothing), with the same rules.
    void SendSong(const QString& song);
    // The song waiting out the title delay, if any.
    std::optional<QString> heldSong() const;
    // "手動更新".
    void ButtonSendMetaClick() { SendMeta(); }
    // The start: with automatic sending on, the title goes out once the server knows the mount.
    void BroadcastStarted();

    // Where the update goes: the server of the running broadcast, nothing while off air or offline.
    // Tests point it at a server of their own. While it is asked, songAsked() is the song to send.
    std::function<std::optional<TMetadataTarget>()> Target;
    // The format of the stream at the target (an Ogg stream's title is always UTF-8).
    std::function<TEncoderKind()> StreamKind;
    // Seconds a changed title waits before it goes (0: at once).
    std::function<int()> DelaySeconds;
    // Puts the title inside the stream (a new chained Ogg stream) when the format's title travels
    // there ([Meta] InStreamTitle, the format's row): no request goes to the server then. False
    // when no running stream took it.
    std::function<bool(const TStreamTags&)> ChainTitle;
    const QString& songAsked() const { return m_job.song; }

    // How long the start's second try waits for the server to register the mount.
    int startRetryDelayMs = 1000;
    // KThdComp5: the metadata update (names table in docs/ARCHITECTURE.md)
    THttpJob KThdComp5{TJobPriority::Lower};

signals:
    // The server answered 2xx to the request carrying this song.
    void metadataSent(const QString& song);
    // A title was asked for (before its delay): other servers' senders follow it with theirs.
    void titleAsked(const QString& song);

private:
    std::optional<TMetadataTarget> broadcastTarget() const;
    TTitleCharset titleCharset() const;
    // The title goes inside the stream; true when it went there.
    bool chainedIntoStream(const QString& song);
    void startRequest(const QString& song, bool retryUnknownMount);
    void KThdComp5Execute(THttpJob& job);
    void finished();

    TControlModel& m_model;
    const TBroadcaster& m_broadcaster;
    void sendNow(const QString& song);

    std::optional<QString> m_pending; // the newest song asked for while a request ran
    std::optional<QString> m_held;    // the song waiting out the title delay
    QTimer m_delay;
    // The job's input and output: written before the start, read after the end.
    struct Job {
        TMetadataTarget target;
        QString song;
        TTitleCharset charset = TTitleCharset::Utf8;
        bool retryUnknownMount = false;
        int status = 0;
    } m_job;
};

} // namespace kz
