#pragma once
// A TCP listener on 127.0.0.1 with a thread per connection, for the offline monitor's two servers.
// Offline mode serves the DJ's own machine only, so nothing here ever binds another address.
//
// Every wait is bounded or cut short: a connection thread polls its socket in short steps and ends
// when the owner disconnects it (shutdown of the socket), so stopping never hangs on a peer.
//
// Threads:
// - TLoopbackListener: construction, port, connections, disconnectAll, waitIdle, close and the
//   destructor belong to the owner's thread (the main thread). The accept thread and the connection
//   threads are private. m_lock guards m_slots and the sockets' lifetime: a socket is shut down by
//   the owner and closed by its connection thread, both under m_lock, so the owner never touches a
//   closed (and perhaps reused) descriptor.
// - TLoopbackConnection: used only by its own connection thread, except kick(), which the
//   listener calls under its lock.
#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace kz {

class TLoopbackConnection {
public:
    explicit TLoopbackConnection(int fd) : m_fd(fd) {}
    TLoopbackConnection(const TLoopbackConnection&) = delete;
    TLoopbackConnection& operator=(const TLoopbackConnection&) = delete;

    // The owner asked this connection to end (its socket has been shut down).
    bool kicked() const { return m_kicked.load(); }
    // The peer has closed, reset or failed; set by receive, peerGone and sendAll.
    bool peerClosed() const { return m_peerClosed; }

    // Appends what has arrived, at most max bytes, without waiting. Returns the bytes appended; sees
    // the end of the peer's data and marks peerClosed.
    qint64 receive(QByteArray& into, qint64 max);
    // Waits up to ms for input (or the end of the connection). True when there is something to read.
    bool waitReadable(int ms);
    // Sleeps up to ms; cut short when the peer closes or the connection is kicked. Input that
    // arrives meanwhile does not end the pause.
    void pause(int ms);
    // Sends every byte, waiting for room in short steps. False when the peer is gone, the connection
    // was kicked, `abandon` (when given) was set meanwhile, or no byte could be sent for stuckMs (a
    // peer that stopped reading).
    bool sendAll(const char* data, qint64 n, int stuckMs, const std::atomic<bool>* abandon = nullptr);
    bool sendAll(const QByteArray& bytes, int stuckMs) {
        return sendAll(bytes.constData(), bytes.size(), stuckMs);
    }
    // Without waiting: has the peer closed or been kicked? Reads and discards input the peer sends
    // meanwhile (a client has nothing more to say after its request).
    bool peerGone();

private:
    friend class TLoopbackListener;
    void kick(); // listener's lock held; the socket is still open

    int m_fd;
    std::atomic<bool> m_kicked{false};
    bool m_peerClosed = false;
};

class TLoopbackListener {
public:
    using Handler = std::function<void(TLoopbackConnection&)>;

    // Binds 127.0.0.1:port (0 picks a free port) and starts accepting. At most maxConnections are
    // served at once; a further connection is accepted and closed at once. `sendBufferBytes` > 0
    // limits each connection's socket send buffer. Throws ESocketError when the port cannot be bound.
    TLoopbackListener(const QString& what, quint16 port, int maxConnections, Handler handler,
                      int sendBufferBytes = 0);
    ~TLoopbackListener(); // close()
    TLoopbackListener(const TLoopbackListener&) = delete;
    TLoopbackListener& operator=(const TLoopbackListener&) = delete;

    quint16 port() const { return m_port; }
    // Connections being served now.
    int connections() const { return m_live.load(); }
    // Connections refused because maxConnections were being served.
    int refused() const { return m_refused.load(); }
    // Shuts down every connection being served; their handlers notice and end. New connections are
    // still accepted.
    void disconnectAll();
    // Stops accepting, disconnects every connection and waits for every thread.
    void close();

private:
    struct Slot {
        std::unique_ptr<TLoopbackConnection> connection;
        std::thread thread;
        bool done = false; // m_lock
    };
    void acceptLoop();
    void serve(Slot* slot);
    void reapDone(); // joins finished connection threads; m_lock not held

    const QString m_what;
    const int m_maxConnections;
    const int m_sendBufferBytes;
    const Handler m_handler;
    int m_listenFd = -1;
    int m_wakeFd = -1; // eventfd: written once by close() to end the accept thread
    quint16 m_port = 0;
    std::thread m_acceptThread;
    std::mutex m_lock; // guards m_slots and the sockets' open/closed state
    std::list<Slot> m_slots;
    std::atomic<int> m_live{0};
    std::atomic<int> m_refused{0};
    bool m_closed = false; // owner's thread only
};

} // namespace kz
