#include "platform/mprisserver.h"

#include <QDBusAbstractAdaptor>
#include <QDBusMessage>
#include <QDBusObjectPath>

#include <algorithm>
#include <utility>

namespace kz {

namespace {

const QString kBusService = QStringLiteral("org.freedesktop.DBus");
const QString kBusPath = QStringLiteral("/org/freedesktop/DBus");
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString kTrackPrefix = QStringLiteral("/org/kazaguru/track/x");
constexpr uint kDoNotQueue = 4;   // RequestName flag: fail at once when the name is taken
constexpr uint kPrimaryOwner = 1; // RequestName reply: the name is ours

bool isPathElementChar(QChar c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_';
}

// The bus refuses a whole message with a malformed object path in it, so an id is checked here:
// "/" or "/a/b_c/3", no empty elements, no trailing slash.
bool isObjectPath(const QString& path) {
    if (path == QLatin1String("/")) return true;
    if (!path.startsWith(u'/') || path.endsWith(u'/')) return false;
    bool elementStart = true;
    for (qsizetype i = 1; i < path.size(); ++i) {
        const QChar c = path.at(i);
        if (c == u'/') {
            if (elementStart) return false;
            elementStart = true;
        } else if (isPathElementChar(c)) {
            elementStart = false;
        } else {
            return false;
        }
    }
    return true;
}

QString trackPathOf(const QString& trackId) {
    if (trackId.isEmpty()) return TMprisServer::kNoTrack;
    if (isObjectPath(trackId)) return trackId;
    return kTrackPrefix + QString::fromLatin1(trackId.toUtf8().toHex());
}

QString normalStatus(const QString& status) {
    if (status == QLatin1String("Playing") || status == QLatin1String("Paused")) return status;
    return QStringLiteral("Stopped");
}

bool sameTrackData(const TMprisState& a, const TMprisState& b) {
    return a.trackId == b.trackId && a.title == b.title && a.artist == b.artist && a.url == b.url &&
           a.lengthUs == b.lengthUs;
}

// The bus types matter to clients: o for the id, x for the length, as for the artists.
QVariantMap metadataOf(const TMprisState& state) {
    QVariantMap map{
        {QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(trackPathOf(state.trackId)))}};
    if (state.lengthUs > 0)
        map.insert(QStringLiteral("mpris:length"), QVariant::fromValue(qlonglong(state.lengthUs)));
    if (!state.title.isEmpty()) map.insert(QStringLiteral("xesam:title"), state.title);
    if (!state.artist.isEmpty()) map.insert(QStringLiteral("xesam:artist"), QStringList{state.artist});
    if (!state.url.isEmpty()) map.insert(QStringLiteral("xesam:url"), state.url);
    return map;
}

} // namespace

// org.mpris.MediaPlayer2: who the player is. It never quits for a client; it raises its window
// when it has one.
class TMprisRootAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ no CONSTANT)
    Q_PROPERTY(bool CanRaise READ canRaise)
    Q_PROPERTY(bool HasTrackList READ no CONSTANT)
    Q_PROPERTY(QString Identity READ identity CONSTANT)
    Q_PROPERTY(QString DesktopEntry READ desktopEntry CONSTANT)
    Q_PROPERTY(QStringList SupportedUriSchemes READ supportedUriSchemes CONSTANT)
    Q_PROPERTY(QStringList SupportedMimeTypes READ supportedMimeTypes CONSTANT)

public:
    explicit TMprisRootAdaptor(TMprisServer* server) : QDBusAbstractAdaptor(server), m_server(server) {}

    bool no() const { return false; }
    bool canRaise() const { return m_server->raisable(); }
    QString identity() const { return QStringLiteral("Kazaguru"); }
    QString desktopEntry() const { return QStringLiteral("org.kazaguru.Kazaguru"); }
    QStringList supportedUriSchemes() const { return {QStringLiteral("file")}; }
    QStringList supportedMimeTypes() const {
        return {QStringLiteral("audio/mpeg"),  QStringLiteral("audio/ogg"), QStringLiteral("audio/flac"),
                QStringLiteral("audio/x-wav"), QStringLiteral("audio/aac"), QStringLiteral("audio/mp4")};
    }

public slots:
    void Raise() {
        if (!m_server->raisable()) return;
        const auto raise = m_server->onRaise; // a copy: the callback may replace itself
        raise();
    }
    void Quit() {}

private:
    TMprisServer* m_server;
};

// org.mpris.MediaPlayer2.Player: the state as properties, the commands as methods. A method that
// may refuse takes the call's message (not part of its D-Bus signature) to answer it with an error.
class TMprisPlayerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(QString LoopStatus READ loopStatus CONSTANT)
    Q_PROPERTY(double Rate READ one CONSTANT)
    Q_PROPERTY(bool Shuffle READ no CONSTANT)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(double Volume READ one CONSTANT)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(double MinimumRate READ one CONSTANT)
    Q_PROPERTY(double MaximumRate READ one CONSTANT)
    Q_PROPERTY(bool CanGoNext READ canGoNext)
    Q_PROPERTY(bool CanGoPrevious READ canGoPrevious)
    Q_PROPERTY(bool CanPlay READ canPlay)
    Q_PROPERTY(bool CanPause READ canPause)
    Q_PROPERTY(bool CanSeek READ canSeek)
    Q_PROPERTY(bool CanControl READ yes CONSTANT)

public:
    TMprisPlayerAdaptor(TMprisServer* server, QDBusConnection bus)
        : QDBusAbstractAdaptor(server), m_server(server), m_bus(std::move(bus)) {}

    QString playbackStatus() const { return state().status; }
    QString loopStatus() const { return QStringLiteral("None"); }
    double one() const { return 1.0; }
    bool no() const { return false; }
    bool yes() const { return true; }
    QVariantMap metadata() const { return metadataOf(state()); }
    qlonglong position() const {
        const auto read = m_server->positionUs; // a copy: the callback may replace itself
        return read ? std::max<qint64>(0, read()) : 0;
    }
    bool canGoNext() const { return state().canGoNext; }
    bool canGoPrevious() const { return state().canGoPrevious; }
    bool canPlay() const { return state().canPlay; }
    bool canPause() const { return state().canPause; }
    bool canSeek() const { return m_server->canSeek(); }

public slots:
    void Next(const QDBusMessage& call) {
        run(call, state().canGoNext, m_server->onNext, "go to the next track");
    }
    void Previous(const QDBusMessage& call) {
        run(call, state().canGoPrevious, m_server->onPrevious, "go to the previous track");
    }
    void Pause(const QDBusMessage& call) { run(call, state().canPause, m_server->onPause, "pause"); }
    void Play(const QDBusMessage& call) { run(call, state().canPlay, m_server->onPlay, "play"); }
    void Stop(const QDBusMessage& call) { run(call, true, m_server->onStop, "stop"); }
    // Unlike the others, a toggle that can neither play nor pause tells the client so. One that can
    // play (a track waits in the list, nothing open yet) plays: a media key's first press.
    void PlayPause(const QDBusMessage& call) {
        if (!state().canPause && !state().canPlay) {
            refuse(call, QStringLiteral("Kazaguru cannot play or pause now."));
            return;
        }
        run(call, true, m_server->onPlayPause, "toggle between playing and pausing");
    }
    void Seek(qlonglong Offset, const QDBusMessage& call) {
        if (!m_server->canSeek()) return;
        const auto seek = m_server->onSeek; // a copy: the callback may replace itself
        if (!seek) {
            refuse(call, QStringLiteral("Kazaguru cannot seek relative to the position."));
            return;
        }
        seek(Offset);
    }
    // For another track (a stale request), before the start or beyond the end: ignored.
    void SetPosition(const QDBusObjectPath& TrackId, qlonglong Position) {
        if (!m_server->canSeek() || TrackId.path() != m_server->trackPath() || Position < 0 ||
            Position > state().lengthUs)
            return;
        const auto setPosition = m_server->onSetPosition;
        setPosition(state().trackId, Position);
    }
    // A client must not make the program open an address of its choice.
    void OpenUri(const QString& Uri, const QDBusMessage& call) {
        Q_UNUSED(Uri);
        refuse(call, QStringLiteral("Kazaguru does not open addresses for other programs."));
    }

signals:
    void Seeked(qlonglong Position);

private:
    const TMprisState& state() const { return m_server->state(); }

    // A command the player cannot do now has no effect; one it cannot do at all is refused.
    void run(const QDBusMessage& call, bool possible, const std::function<void()>& action, const char* what) {
        if (!possible) return;
        const auto act = action; // a copy: the callback may replace itself
        if (!act) {
            refuse(call, QStringLiteral("Kazaguru cannot %1.").arg(QLatin1String(what)));
            return;
        }
        act();
    }
    // The error goes instead of the empty reply the bus library would send.
    void refuse(const QDBusMessage& call, const QString& message) {
        call.setDelayedReply(true);
        m_bus.send(call.createErrorReply(TMprisServer::kErrorNotSupported, message));
    }

    TMprisServer* m_server;
    QDBusConnection m_bus;
};

TMprisServer::TMprisServer(QDBusConnection bus, QString name, QObject* parent)
    : QObject(parent), m_bus(std::move(bus)), m_service(QStringLiteral("org.mpris.MediaPlayer2.") + name),
      m_player(new TMprisPlayerAdaptor(this, m_bus)) {
    new TMprisRootAdaptor(this);
}

TMprisServer::~TMprisServer() {
    if (!m_started) return;
    m_bus.unregisterObject(kObjectPath);
    // Sent without waiting for the answer: the program may be on its way out.
    QDBusMessage release =
        QDBusMessage::createMethodCall(kBusService, kBusPath, kBusService, QStringLiteral("ReleaseName"));
    release << m_service;
    m_bus.send(release);
}

bool TMprisServer::start(QString* error) {
    const auto fail = [error](const QString& why) {
        if (error) *error = why;
        return false;
    };
    if (m_started) return true;
    if (!m_bus.isConnected())
        return fail(QStringLiteral("No D-Bus session bus (%1).").arg(m_bus.lastError().message()));
    if (!m_bus.registerObject(kObjectPath, this, QDBusConnection::ExportAdaptors))
        return fail(QStringLiteral("%1 is already in use on this bus connection.").arg(kObjectPath));

    QDBusMessage request =
        QDBusMessage::createMethodCall(kBusService, kBusPath, kBusService, QStringLiteral("RequestName"));
    request << m_service << kDoNotQueue;
    const QDBusMessage reply = m_bus.call(request, QDBus::Block, kBusCallTimeoutMs);
    QString why;
    if (reply.type() != QDBusMessage::ReplyMessage)
        why = QStringLiteral("The bus did not give the name %1: %2").arg(m_service, reply.errorMessage());
    else if (reply.arguments().value(0).toUInt() != kPrimaryOwner)
        why = QStringLiteral("The name %1 is taken: another instance of the program (or another player "
                             "of that name) is on the session bus.")
                  .arg(m_service);
    if (!why.isEmpty()) {
        m_bus.unregisterObject(kObjectPath);
        return fail(why);
    }
    m_started = true;
    m_publishedCanSeek = canSeek();
    return true;
}

QString TMprisServer::trackPath() const {
    return trackPathOf(m_state.trackId);
}

void TMprisServer::setState(const TMprisState& state) {
    const TMprisState old = std::exchange(m_state, state);
    m_state.status = normalStatus(state.status);

    QVariantMap changed;
    if (old.status != m_state.status) changed.insert(QStringLiteral("PlaybackStatus"), m_state.status);
    if (!sameTrackData(old, m_state)) changed.insert(QStringLiteral("Metadata"), metadataOf(m_state));
    const auto flag = [&](const char* name, bool before, bool now) {
        if (before != now) changed.insert(QLatin1String(name), now);
    };
    flag("CanGoNext", old.canGoNext, m_state.canGoNext);
    flag("CanGoPrevious", old.canGoPrevious, m_state.canGoPrevious);
    flag("CanPlay", old.canPlay, m_state.canPlay);
    flag("CanPause", old.canPause, m_state.canPause);
    flag("CanSeek", m_publishedCanSeek, canSeek());
    m_publishedCanSeek = canSeek();
    if (!changed.isEmpty()) emitPropertiesChanged(changed);
}

void TMprisServer::emitPropertiesChanged(const QVariantMap& changed) {
    if (!m_started) return;
    QDBusMessage signal =
        QDBusMessage::createSignal(kObjectPath, kPropertiesInterface, QStringLiteral("PropertiesChanged"));
    signal << kPlayerInterface << changed << QStringList();
    m_bus.send(signal);
}

void TMprisServer::seeked(qint64 positionUs) {
    if (m_started) emit m_player->Seeked(std::max<qint64>(0, positionUs));
}

} // namespace kz

#include "mprisserver.moc"
