#pragma once
// The program's local control channel: a Unix socket where `kazaguru-remote` (or any script of the
// same user) sends one-line commands and gets one-line replies (controlline.h); a `notify` connection
// then receives every event the program raises. One program per user owns the socket. Other users'
// processes are dropped (SO_PEERCRED), and every client is bounded: connections, line length, write
// backlog and idle time, so a slow or hostile client never blocks the program.
//
// Threads: TControlServer belongs to the main thread and never blocks there, except for the short
// probe of an existing socket file in listen(). ControlSocketPath may run on any thread.
#include "platform/controlline.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QLocalServer;
class QLocalSocket;

namespace kz {

// The control socket: $XDG_RUNTIME_DIR/kazaguru/control, or /tmp/kazaguru-UID/control when
// XDG_RUNTIME_DIR is unset or empty. With `create` a missing folder is made (mode 0700). An existing
// folder must be a real folder of ours that no one else may enter; otherwise the path is empty and
// *error says why. Without `create` a missing folder is no error: nobody listens there.
QString ControlSocketPath(bool create, QString* error);

class TControlServer : public QObject {
    Q_OBJECT
public:
    // Runs on the main thread for each request but `notify`; its exceptions become `error TEXT`. It
    // must not delete the server.
    using Handler = std::function<TControlReply(const TControlRequest&)>;

    // Connections that send requests, and `notify` listeners besides. At the limit a newcomer
    // still gets in: the connection quiet the longest makes room for it.
    static constexpr int kMaxConnections = 32;
    static constexpr int kMaxListeners = 32;
    static constexpr qint64 kMaxBacklog = 256 * 1024; // unsent bytes to one client before it is dropped
    static constexpr int kIdleTimeoutMs = 30000;      // a connection without requests is closed
    static constexpr int kStaleProbeMs = 500;         // to learn whether a socket file still answers
    static constexpr int kCloseGraceMs = 5000;        // for a peer to read its last reply and close

    explicit TControlServer(Handler handler, QObject* parent = nullptr);
    ~TControlServer() override; // closes every connection and removes the socket file

    // Listens at `path` with mode 0600. A stale socket file (nobody answers) is replaced; a live one is
    // left alone, and false comes back with *error saying another program runs there.
    bool listen(const QString& path, QString* error);
    QString path() const;
    bool isListening() const;

    // `event TEXT` to every `notify` connection; a client whose backlog passes kMaxBacklog is dropped.
    void raiseEvent(const QString& text);
    int notifyCount() const;
    int connectionCount() const; // every open one, listeners included

    // For tests: a shorter idle time-out (applies to connections accepted afterwards).
    void setIdleTimeout(int ms);

private:
    struct Client;
    void acceptConnections();
    void makeRoom();
    void readClient(QLocalSocket* socket);
    void answer(QLocalSocket* socket, const QByteArray& line);
    bool send(Client& client, const QByteArray& bytes);
    void refuseOverLong(Client& client);
    void closeAfterReply(Client& client);
    void drop(QLocalSocket* socket);
    Client* find(QLocalSocket* socket) const;

    Handler m_handler;
    QLocalServer* m_server;
    std::vector<std::unique_ptr<Client>> m_clients;
    QString m_path;
    int m_idleTimeoutMs = kIdleTimeoutMs;
    QElapsedTimer m_clock; // for the clients' lastRequestMs
};

} // namespace kz
