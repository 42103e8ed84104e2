// A TCP proxy on 127.0.0.1 in front of a server on 127.0.0.1, for tests of what the program does
// when the path between it and the server goes bad: full speed, a throttled link (client to server
// at so many bytes a second), or a blackhole (nothing moves either way, nothing is closed).
//
// The proxy's sockets have small receive buffers, so that bytes it does not take stay unacknowledged
// in the client's send queue, as on a real path, instead of vanishing into megabytes of loopback
// buffer. A close or a reset on one side is passed on to the other once the proxy moves data again.
//
// Thread rules: the proxy runs on a thread of its own, so it keeps working while the test's thread
// blocks; every public call may come from any thread. Every poll is bounded (50 ms), so stop() and
// the destructor return promptly.
#pragma once

#include <QString>
#include <QtGlobal>

#include <atomic>
#include <memory>
#include <thread>

namespace kz::test {

class TcpProxy {
public:
    // Forwards to 127.0.0.1:targetPort.
    explicit TcpProxy(quint16 targetPort);
    ~TcpProxy();
    TcpProxy(const TcpProxy&) = delete;
    TcpProxy& operator=(const TcpProxy&) = delete;

    // Listens on 127.0.0.1:port (0: a port the system picks) and starts forwarding at full speed.
    // False with errorText() set when the port cannot be had.
    bool start(quint16 port = 0);
    // Closes every connection and the listening socket.
    void stop();
    quint16 port() const { return m_port; }
    QString errorText() const { return m_error; }

    // Full speed both ways.
    void forward();
    // Client-to-server bytes at this rate (server-to-client at full speed).
    void throttle(int bytesPerSecond);
    // Nothing is read or written on any connection, old or new; nothing is closed.
    void blackhole();

    // Client-to-server bytes delivered to the server so far, over all connections.
    qint64 bytesForwarded() const { return m_forwarded; }
    // Connections accepted so far.
    int connectionsAccepted() const { return m_accepted; }

private:
    struct Pair;
    void run();

    quint16 m_targetPort;
    quint16 m_port = 0;
    int m_listenFd = -1;
    QString m_error;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_rate{-1}; // -1 full speed, 0 blackhole, else bytes per second
    std::atomic<qint64> m_forwarded{0};
    std::atomic<int> m_accepted{0};
};

} // namespace kz::test
