/*
 * Runs a single-thread, poll-driven TCP relay: start() binds the listening socket and launches
 * run() on its own thread, which accepts clients, opens a matching connection to the target for
 * each, and shuttles bytes through two per-connection buffers. The test's thread steers it only
 * through atomics (the rate, the stop flag, the counters), which run() reads at the top of every
 * pass. Client-to-server reads are metered by an allowance refilled from the rate. Pairs are
 * dropped once one side has ended and its buffered bytes are passed on, and closing a pair's
 * sockets carries the close to the other peer.
 */
#include "support/tcp_proxy.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace kz::test {
namespace {

// Caps each direction's buffer per pair; a side is only polled for reading while its buffer is
// below this, so a slow reader pushes back on the sender.
constexpr size_t kChunk = 16 * 1024;
// Small, so that what the proxy does not read stays in the client's send queue.
constexpr int kReceiveBuffer = 4096;
// Upper bound on each poll, so a change of m_stop or m_rate is seen within this time.
constexpr int kPollMs = 20;
constexpr int kConnectTimeoutMs = 2000;

sockaddr_in loopback(quint16 port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

void setNonBlocking(int fd) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// A bounded connect to the target: non-blocking, then a poll for the outcome.
int connectTo(quint16 port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    setNonBlocking(fd);
    const sockaddr_in a = loopback(port);
    // EINPROGRESS is the normal answer of a non-blocking connect; the outcome is read afterwards
    // from SO_ERROR once the socket becomes writable.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 && errno != EINPROGRESS) {
        ::close(fd);
        return -1;
    }
    pollfd p{fd, POLLOUT, 0};
    int error = 0;
    socklen_t length = sizeof error;
    if (::poll(&p, 1, kConnectTimeoutMs) != 1 ||
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

// Both descriptors are owned here and closed by the destructor, so erasing a pair closes both
// connections.
struct TcpProxy::Pair {
    int client = -1;
    int server = -1;
    std::string up;   // client to server, read but not yet written
    std::string down; // server to client
    bool clientDone = false;
    bool serverDone = false;
    ~Pair() {
        if (client >= 0) ::close(client);
        if (server >= 0) ::close(server);
    }
};

TcpProxy::TcpProxy(quint16 targetPort) : m_targetPort(targetPort) {}

TcpProxy::~TcpProxy() {
    stop();
}

bool TcpProxy::start(quint16 port) {
    // With port 0, getsockname() below yields the port the system chose, which m_port then holds.
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // Set before listen(): accepted sockets inherit it, and the window is sized from it.
    ::setsockopt(m_listenFd, SOL_SOCKET, SO_RCVBUF, &kReceiveBuffer, sizeof kReceiveBuffer);
    sockaddr_in a = loopback(port);
    socklen_t length = sizeof a;
    if (::bind(m_listenFd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(m_listenFd, 16) != 0 ||
        ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
        m_error =
            QStringLiteral("proxy cannot listen on 127.0.0.1:%1: %2").arg(port).arg(std::strerror(errno));
        ::close(m_listenFd);
        m_listenFd = -1;
        return false;
    }
    // Non-blocking so accept4() cannot hang if a pending connection vanishes between poll and
    // accept.
    setNonBlocking(m_listenFd);
    m_port = ntohs(a.sin_port);
    // Cleared before the thread starts, so the proxy can be started again after stop().
    m_stop = false;
    m_thread = std::thread([this] { run(); });
    return true;
}

void TcpProxy::stop() {
    m_stop = true;
    // The thread is joined before the listening socket is closed, so run() never polls a closed
    // descriptor; a second stop() finds nothing joinable and nothing to close.
    if (m_thread.joinable()) m_thread.join();
    if (m_listenFd >= 0) ::close(m_listenFd);
    m_listenFd = -1;
}

void TcpProxy::forward() {
    m_rate = -1;
}

void TcpProxy::throttle(int bytesPerSecond) {
    // Clamped to at least 1, so 0 or a negative rate cannot turn into a blackhole or full speed.
    m_rate = std::max(1, bytesPerSecond);
}

void TcpProxy::blackhole() {
    m_rate = 0;
}

void TcpProxy::run() {
    std::vector<std::unique_ptr<Pair>> pairs;
    double allowance = 0; // bytes the throttle lets through now
    auto last = std::chrono::steady_clock::now();
    std::vector<pollfd> fds;
    while (!m_stop) {
        const int rate = m_rate;
        const auto now = std::chrono::steady_clock::now();
        const double seconds = std::chrono::duration<double>(now - last).count();
        last = now;
        // At most a tenth of a second's worth in one go, so the rate holds over short spans too.
        allowance = rate > 0 ? std::min(allowance + rate * seconds, std::max(rate / 10.0, 1.0)) : 0;
        const bool moving = rate != 0;

        fds.assign(1, pollfd{m_listenFd, POLLIN, 0});
        for (const auto& p : pairs) {
            short c = 0;
            short s = 0;
            if (moving) {
                // While the allowance is under one byte the client is not polled for reading at
                // all, so its data waits in its own send queue.
                if (!p->clientDone && p->up.size() < kChunk && (rate < 0 || allowance >= 1)) c |= POLLIN;
                if (!p->down.empty()) c |= POLLOUT;
                if (!p->serverDone && p->down.size() < kChunk) s |= POLLIN;
                if (!p->up.empty()) s |= POLLOUT;
            }
            // A socket with nothing asked is left out: a hang-up would wake the poll at once.
            fds.push_back({c ? p->client : -1, c, 0});
            fds.push_back({s ? p->server : -1, s, 0});
        }
        // EINTR passes into the loop; any other poll error ends the thread, and destroying the
        // pairs closes every connection.
        if (::poll(fds.data(), fds.size(), kPollMs) < 0 && errno != EINTR) break;

        if (fds[0].revents & POLLIN) {
            const int client = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (client >= 0) {
                auto p = std::make_unique<Pair>();
                p->client = client;
                p->server = connectTo(m_targetPort);
                // Counted even when the target refuses; the pair is then discarded and its
                // destructor closes the client at once.
                ++m_accepted;
                if (p->server >= 0) pairs.push_back(std::move(p));
            }
        }
        char buffer[kChunk];
        for (size_t i = 0; i < pairs.size(); ++i) {
            Pair& p = *pairs[i];
            // A blackhole does not even notice a hang-up.
            if (!moving) continue;
            const short c = fds[1 + 2 * i].revents;
            const short s = fds[2 + 2 * i].revents;
            size_t want = p.clientDone ? 0 : kChunk - p.up.size();
            if (rate > 0) want = std::min(want, static_cast<size_t>(allowance));
            // POLLHUP and POLLERR also trigger a read, so a hang-up shows up as a zero-byte read
            // or an error and marks the side done.
            if ((c & (POLLIN | POLLHUP | POLLERR)) && want > 0) {
                const ssize_t n = ::read(p.client, buffer, want);
                if (n > 0) {
                    p.up.append(buffer, n);
                    // Only the client-to-server direction draws down the allowance;
                    // server-to-client is never metered.
                    allowance -= n;
                } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                    p.clientDone = true;
                }
            }
            if ((s & POLLOUT) && !p.up.empty()) {
                const ssize_t n = ::send(p.server, p.up.data(), p.up.size(), MSG_NOSIGNAL);
                if (n > 0) {
                    p.up.erase(0, n);
                    m_forwarded += n;
                } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                    // A failed send discards the pending bytes, so the erase below drops the pair
                    // instead of retrying forever.
                    p.serverDone = true;
                    p.up.clear();
                }
            }
            if ((s & (POLLIN | POLLHUP | POLLERR)) && !p.serverDone && p.down.size() < kChunk) {
                const ssize_t n = ::read(p.server, buffer, kChunk - p.down.size());
                if (n > 0)
                    p.down.append(buffer, n);
                else if (n == 0 || (errno != EAGAIN && errno != EINTR))
                    p.serverDone = true;
            }
            if ((c & POLLOUT) && !p.down.empty()) {
                const ssize_t n = ::send(p.client, p.down.data(), p.down.size(), MSG_NOSIGNAL);
                if (n > 0)
                    p.down.erase(0, n);
                else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                    p.clientDone = true;
                    p.down.clear();
                }
            }
        }
        // A side that ended takes the other with it once what it said has been passed on.
        std::erase_if(pairs, [&](const std::unique_ptr<Pair>& p) {
            // In a blackhole nothing is erased, so every socket stays open however its peer
            // behaves.
            if (!moving) return false;
            // Erasing a pair closes both sockets; a client that closes after sending data keeps
            // the server connection until those bytes have reached it.
            return (p->clientDone && p->up.empty()) || (p->serverDone && p->down.empty());
        });
    }
}

} // namespace kz::test
