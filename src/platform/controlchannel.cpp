// The control socket: its safe place, its one owner per user, and the bounded handling of clients.
#include "platform/controlchannel.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kz {

namespace {

constexpr int kListenLockMs = 1000;

QString errnoText(int code) {
    return QString::fromLocal8Bit(std::strerror(code));
}

void setError(QString* error, const QString& text) {
    if (error) *error = text;
}

// The folder must be a real folder (not a link) of ours that nobody else may enter: in a shared
// /tmp another user could have made it first to catch our commands or hand us their socket.
bool checkFolder(const QString& folder, const struct stat& info, QString* error) {
    if (!S_ISDIR(info.st_mode)) {
        setError(error, QStringLiteral("%1 is not a folder").arg(folder));
        return false;
    }
    if (info.st_uid != getuid()) {
        setError(error, QStringLiteral("%1 belongs to another user (uid %2)").arg(folder).arg(info.st_uid));
        return false;
    }
    if ((info.st_mode & 077) != 0) {
        setError(error, QStringLiteral("%1 is open to other users (mode %2, expected 0700)")
                            .arg(folder)
                            .arg(info.st_mode & 07777, 4, 8, QLatin1Char('0')));
        return false;
    }
    return true;
}

uid_t peerUid(const QLocalSocket* socket) {
    struct ucred credentials {};
    socklen_t size = sizeof credentials;
    if (getsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials,
                   &size) != 0)
        return static_cast<uid_t>(-1);
    return credentials.uid;
}

// Two programs starting together must not both take a stale socket file for theirs: the check and
// the replacement happen under an exclusive lock on a file beside the socket.
class TListenLock {
public:
    explicit TListenLock(const QString& socketPath) {
        m_fd = ::open(QFile::encodeName(socketPath + QStringLiteral(".lock")).constData(),
                      O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (m_fd < 0) {
            m_error = errnoText(errno);
            return;
        }
        const QDeadlineTimer deadline(kListenLockMs);
        while (flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
            if ((errno != EWOULDBLOCK && errno != EINTR) || deadline.hasExpired()) {
                m_error =
                    errno == EWOULDBLOCK ? QStringLiteral("another program holds it") : errnoText(errno);
                ::close(m_fd);
                m_fd = -1;
                return;
            }
            QThread::msleep(10);
        }
    }
    ~TListenLock() {
        if (m_fd >= 0) ::close(m_fd);
    }
    TListenLock(const TListenLock&) = delete;
    TListenLock& operator=(const TListenLock&) = delete;
    bool locked() const { return m_fd >= 0; }
    QString error() const { return m_error; }

private:
    int m_fd = -1;
    QString m_error;
};

} // namespace

QString ControlSocketPath(bool create, QString* error) {
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && !runtime.startsWith('/')) {
        setError(
            error,
            QStringLiteral("XDG_RUNTIME_DIR is not an absolute path: %1").arg(QFile::decodeName(runtime)));
        return {};
    }
    const QString folder = runtime.isEmpty() ? QStringLiteral("/tmp/kazaguru-%1").arg(getuid())
                                             : QFile::decodeName(runtime) + QStringLiteral("/kazaguru");
    const QByteArray native = QFile::encodeName(folder);
    // mkdir never follows a link nor takes over an existing folder, whose owner and mode are checked below.
    if (create) {
        if (::mkdir(native.constData(), 0700) == 0) {
            if (::chmod(native.constData(), 0700) != 0) { // whatever the umask took away
                setError(error,
                         QStringLiteral("cannot set the mode of %1: %2").arg(folder, errnoText(errno)));
                return {};
            }
        } else if (errno != EEXIST) {
            setError(error, QStringLiteral("cannot create %1: %2").arg(folder, errnoText(errno)));
            return {};
        }
    }
    struct stat info {};
    if (::lstat(native.constData(), &info) != 0) {
        const int code = errno;
        if (code == ENOENT && !create) return folder + QStringLiteral("/control");
        setError(error, QStringLiteral("cannot use %1: %2").arg(folder, errnoText(code)));
        return {};
    }
    if (!checkFolder(folder, info, error)) return {};
    return folder + QStringLiteral("/control");
}

struct TControlServer::Client {
    QLocalSocket* socket = nullptr;
    QTimer* idle = nullptr;   // a child of the socket: it goes with it
    QByteArray buffer;        // received bytes not yet a whole line
    bool notify = false;      // event-only from its `notify` on; what it sends is ignored
    bool closing = false;     // a last reply is on its way out; what it sends is ignored
    qint64 lastRequestMs = 0; // of the server's clock: when it came or last asked something
};

TControlServer::TControlServer(Handler handler, QObject* parent)
    : QObject(parent), m_handler(std::move(handler)), m_server(new QLocalServer(this)) {
    connect(m_server, &QLocalServer::newConnection, this, &TControlServer::acceptConnections);
    m_clock.start();
}

TControlServer::~TControlServer() {
    // What fits into the sockets now still goes out; nothing waits for slow readers.
    for (const auto& client : m_clients) {
        client->idle->stop();
        client->socket->disconnect(this);
        client->socket->flush();
        client->socket->abort();
    }
    m_clients.clear();
    m_server->close(); // removes the socket file too
}

bool TControlServer::listen(const QString& path, QString* error) {
    if (m_server->isListening()) {
        setError(error, QStringLiteral("already listening at %1").arg(m_path));
        return false;
    }
    const TListenLock lock(path);
    if (!lock.locked()) {
        setError(error, QStringLiteral("cannot lock %1.lock: %2").arg(path, lock.error()));
        return false;
    }
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    if (::lstat(native.constData(), &info) == 0) {
        if (!S_ISSOCK(info.st_mode)) {
            setError(error, QStringLiteral("%1 exists and is not a socket").arg(path));
            return false;
        }
        QLocalSocket probe;
        probe.connectToServer(path);
        const bool answered = probe.waitForConnected(kStaleProbeMs);
        const QLocalSocket::LocalSocketError probeError = probe.error();
        const QString probeErrorText = probe.errorString();
        probe.abort();
        // Only a socket nobody listens on is stale; one that is busy or slow to answer is not.
        if (answered || (probeError != QLocalSocket::ConnectionRefusedError &&
                         probeError != QLocalSocket::ServerNotFoundError)) {
            setError(error,
                     answered
                         ? QStringLiteral("another Kazaguru program is running: it answers at %1").arg(path)
                         : QStringLiteral("another Kazaguru program may be running at %1 (%2)")
                               .arg(path, probeErrorText));
            return false;
        }
        if (::unlink(native.constData()) != 0 && errno != ENOENT) {
            setError(error,
                     QStringLiteral("cannot remove the stale socket %1: %2").arg(path, errnoText(errno)));
            return false;
        }
    }
    if (!m_server->listen(path)) {
        setError(error, QStringLiteral("cannot listen at %1: %2").arg(path, m_server->errorString()));
        return false;
    }
    // The folder (0700) guards the moment between the socket's birth and this.
    if (::chmod(native.constData(), 0600) != 0) {
        setError(error, QStringLiteral("cannot set the mode of %1: %2").arg(path, errnoText(errno)));
        m_server->close();
        return false;
    }
    m_path = path;
    return true;
}

QString TControlServer::path() const {
    return m_path;
}

bool TControlServer::isListening() const {
    return m_server->isListening();
}

int TControlServer::notifyCount() const {
    return static_cast<int>(
        std::count_if(m_clients.begin(), m_clients.end(), [](const auto& client) { return client->notify; }));
}

int TControlServer::connectionCount() const {
    return static_cast<int>(m_clients.size());
}

void TControlServer::setIdleTimeout(int ms) {
    m_idleTimeoutMs = ms;
}

void TControlServer::raiseEvent(const QString& text) {
    const QByteArray line = FormatControlEvent(text);
    if (line.size() - 1 > kMaxControlLine) {
        qWarning("control channel: an event of %lld bytes is over the line limit and not sent",
                 static_cast<long long>(line.size()));
        return;
    }
    std::vector<QLocalSocket*> listeners;
    for (const auto& client : m_clients)
        if (client->notify && !client->closing) listeners.push_back(client->socket);
    for (QLocalSocket* socket : listeners)
        if (Client* client = find(socket)) send(*client, line);
}

TControlServer::Client* TControlServer::find(QLocalSocket* socket) const {
    const auto it = std::find_if(m_clients.begin(), m_clients.end(),
                                 [socket](const auto& client) { return client->socket == socket; });
    return it == m_clients.end() ? nullptr : it->get();
}

void TControlServer::acceptConnections() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        if (peerUid(socket) != getuid()) { // strangers go without a word
            socket->abort();
            socket->deleteLater();
            continue;
        }
        makeRoom();
        // Qt reads ahead of us only this far; the line limit then decides.
        socket->setReadBufferSize(2 * kMaxControlLine);
        auto client = std::make_unique<Client>();
        client->socket = socket;
        client->lastRequestMs = m_clock.elapsed();
        client->idle = new QTimer(socket);
        client->idle->setSingleShot(true);
        connect(client->idle, &QTimer::timeout, this, [this, socket] { drop(socket); });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readClient(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] { drop(socket); });
        client->idle->start(m_idleTimeoutMs);
        m_clients.push_back(std::move(client));
        if (socket->state() != QLocalSocket::ConnectedState)
            drop(socket);
        else if (socket->bytesAvailable() > 0)
            readClient(socket);
    }
}

// A newcomer is always served: at the limit, the requesting connection that has been quiet the
// longest goes, so an idle or stalled client never keeps another out for its idle time. Listeners
// are bounded apart (kMaxListeners, at their `notify`).
void TControlServer::makeRoom() {
    while (static_cast<int>(m_clients.size()) - notifyCount() >= kMaxConnections) {
        Client* quietest = nullptr;
        for (const auto& client : m_clients)
            if (!client->notify && (!quietest || client->lastRequestMs < quietest->lastRequestMs))
                quietest = client.get();
        drop(quietest->socket);
    }
}

void TControlServer::readClient(QLocalSocket* socket) {
    Client* client = find(socket);
    if (!client) return;
    const QByteArray data = socket->readAll();
    if (client->notify || client->closing) return;
    client->buffer += data;
    for (;;) {
        // The handler may run a nested event loop, in which this client can go away.
        client = find(socket);
        if (!client || client->notify || client->closing) return;
        const qsizetype end = client->buffer.indexOf('\n');
        if (end < 0) break;
        const QByteArray line = client->buffer.left(end);
        client->buffer.remove(0, end + 1);
        answer(socket, line);
    }
    // A line without end past the limit (and a CR) is refused before it is whole.
    if (client->buffer.size() > kMaxControlLine + 1) refuseOverLong(*client);
}

void TControlServer::answer(QLocalSocket* socket, const QByteArray& line) {
    Client* client = find(socket);
    if (!client) return;
    if (line.size() - (line.endsWith('\r') ? 1 : 0) > kMaxControlLine) {
        refuseOverLong(*client);
        return;
    }
    QString error;
    const std::optional<TControlRequest> request = ParseControlRequest(line, &error);
    if (!request) {
        send(*client, FormatControlReply(TControlReply::failure(error)));
        return;
    }
    client->idle->start(m_idleTimeoutMs);
    client->lastRequestMs = m_clock.elapsed();
    if (request->command.compare(QLatin1String("notify"), Qt::CaseInsensitive) == 0) {
        if (!request->argument.isEmpty()) {
            send(*client,
                 FormatControlReply(TControlReply::failure(QStringLiteral("notify takes no argument"))));
            return;
        }
        if (notifyCount() >= kMaxListeners) {
            if (send(*client,
                     FormatControlReply(TControlReply::failure(QStringLiteral("too many listeners")))))
                closeAfterReply(*client);
            return;
        }
        client->notify = true;
        client->idle->stop();
        client->buffer.clear();
        send(*client, FormatControlReply(TControlReply::success()));
        return;
    }
    TControlReply reply;
    try {
        reply = m_handler(*request);
    } catch (const std::exception& e) {
        const QString what = QString::fromUtf8(e.what());
        reply = TControlReply::failure(what.isEmpty() ? QStringLiteral("internal error") : what);
    } catch (...) {
        reply = TControlReply::failure(QStringLiteral("internal error"));
    }
    client = find(socket);
    if (!client) return;
    QByteArray bytes = FormatControlReply(reply);
    if (bytes.size() - 1 > kMaxControlLine)
        bytes = FormatControlReply(
            TControlReply::failure(QStringLiteral("the reply is too long (%1 bytes, the limit is %2)")
                                       .arg(bytes.size() - 1)
                                       .arg(kMaxControlLine)));
    send(*client, bytes);
}

bool TControlServer::send(Client& client, const QByteArray& bytes) {
    QLocalSocket* socket = client.socket;
    socket->write(bytes);
    socket->flush(); // as much as the socket takes now, so the backlog counts only what the peer left unread
    if (socket->bytesToWrite() > kMaxBacklog) {
        drop(socket);
        return false;
    }
    return true;
}

// The peer is out of step with the protocol: it gets the reason, and then the connection ends.
void TControlServer::refuseOverLong(Client& client) {
    const QString reason = QStringLiteral("line too long (more than %1 bytes)").arg(kMaxControlLine);
    if (send(client, FormatControlReply(TControlReply::failure(reason)))) closeAfterReply(client);
}

// A lingering close: the peer reads the last reply to its end, while what it still sends is read and
// ignored; closing with unread input would reset the connection and lose the reply on the way.
void TControlServer::closeAfterReply(Client& client) {
    client.closing = true;
    client.buffer.clear();
    client.idle->start(kCloseGraceMs); // a peer that neither reads nor closes is dropped then
    QLocalSocket* socket = client.socket;
    const auto endOutput = [socket] {
        if (socket->bytesToWrite() == 0) ::shutdown(static_cast<int>(socket->socketDescriptor()), SHUT_WR);
    };
    connect(socket, &QLocalSocket::bytesWritten, this, endOutput);
    endOutput();
}

void TControlServer::drop(QLocalSocket* socket) {
    const auto it = std::find_if(m_clients.begin(), m_clients.end(),
                                 [socket](const auto& client) { return client->socket == socket; });
    if (it == m_clients.end()) return;
    const std::unique_ptr<Client> client = std::move(*it);
    m_clients.erase(it);
    client->idle->stop();
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

} // namespace kz
