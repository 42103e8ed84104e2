#pragma once
// The program's own player on the D-Bus session bus (MPRIS 2, org.mpris.MediaPlayer2.<name>), so
// media keys and tools such as playerctl can see and drive it. The player pushes what it shows
// with setState(); clients' commands come back through the callbacks. Nothing a client sends can
// make the program open something: OpenUri is always refused; Quit does nothing.
//
// What a client asks is checked here first: a command the player cannot do now (CanGoNext false,
// ...) has no effect, a command without a callback is refused with an error reply, a SetPosition
// for another track than the current one or outside the track is ignored. Wrong argument types
// never reach this class: the bus library refuses them.
//
// Threads: main thread only (the thread the object lives on). Callbacks, positionUs included, are
// called there, from the event loop, while a client waits for the answer: keep them short.
#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <functional>

namespace kz {

class TMprisPlayerAdaptor;

// What the player shows on the bus.
struct TMprisState {
    QString status = QStringLiteral("Stopped"); // "Playing", "Paused" or "Stopped" (anything else: "Stopped")
    // A stable id per track, e.g. "/org/kazaguru/track/3"; empty: no track. An id that is no valid
    // object path is sent as one made from its bytes; SetPosition still hands back this id.
    QString trackId;
    QString title;
    QString artist;      // several joined with ", " (sent as a one-element list)
    QString url;         // file:///... of the track
    qint64 lengthUs = 0; // 0 when unknown
    bool canGoNext = false;
    bool canGoPrevious = false;
    bool canPlay = false;
    bool canPause = false; // PlayPause works when either canPlay or canPause is set
};

class TMprisServer : public QObject {
    Q_OBJECT
public:
    static constexpr int kBusCallTimeoutMs = 2000; // asking the bus for the name
    static inline const QString kObjectPath = QStringLiteral("/org/mpris/MediaPlayer2");
    static inline const QString kNoTrack = QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack");
    // The error of a refused command.
    static inline const QString kErrorNotSupported =
        QStringLiteral("org.mpris.MediaPlayer2.Player.Error.NotSupported");

    // `name` is the last part of the bus name: "kazaguru" gives org.mpris.MediaPlayer2.kazaguru.
    explicit TMprisServer(QDBusConnection bus = QDBusConnection::sessionBus(),
                          QString name = QStringLiteral("kazaguru"), QObject* parent = nullptr);
    ~TMprisServer() override; // gives up the name (without waiting) and the object

    // Registers the object and the bus name, waiting at most kBusCallTimeoutMs for the bus. False
    // with *error set when there is no bus or the name is taken (another instance of the program);
    // the program then runs without it. Set the callbacks before.
    bool start(QString* error);
    bool isStarted() const { return m_started; }
    QString serviceName() const { return m_service; }

    // Publishes a new state: one PropertiesChanged with exactly the properties that changed.
    void setState(const TMprisState& state);
    const TMprisState& state() const { return m_state; }

    // The player's operations.
    std::function<void()> onPlay, onPause, onPlayPause, onStop, onNext, onPrevious;
    std::function<void(qint64 offsetUs)> onSeek; // relative
    std::function<void(const QString& trackId, qint64 positionUs)> onSetPosition;
    std::function<qint64()> positionUs; // read when a client asks for Position; unset: 0
    // The window to the front (Raise). CanRaise is true while canRaise answers true (a window is
    // there) and onRaise is set; otherwise Raise does nothing.
    std::function<void()> onRaise;
    std::function<bool()> canRaise;
    bool raisable() const { return onRaise && canRaise && canRaise(); }

    // CanSeek: a track of known length and an onSetPosition to jump with.
    bool canSeek() const { return onSetPosition && m_state.lengthUs > 0; }
    // The object path sent as mpris:trackid for the current track.
    QString trackPath() const;

    // Tells clients about a jump (the Seeked signal), so they need not poll the position.
    void seeked(qint64 positionUs);

private:
    void emitPropertiesChanged(const QVariantMap& changed);

    QDBusConnection m_bus;
    QString m_service;
    TMprisState m_state;
    bool m_publishedCanSeek = false;
    bool m_started = false;
    TMprisPlayerAdaptor* m_player = nullptr;
};

} // namespace kz
