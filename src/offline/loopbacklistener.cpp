#include "offline/loopbacklistener.h"

#include "core/errors.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace kz {

namespace {

using Clock = std::chrono::steady_clock;

int msSince(Clock::time_point t) {
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

// poll() that resumes after signals until its time is up.
int pollFor(pollfd* fds, nfds_t count, int ms) {
    const auto start = Clock::now();
    for (;;) {
        // Example: ms 1000 and a signal at 300 ms gives a second poll of 700 ms. A spent time
        // gives 0, a poll that returns at once, never a negative that poll would read as "wait
        // forever"; only a negative ms waits without end.
        const int left = ms < 0 ? -1 : std::max(0, ms - msSince(start));
        const int r = ::poll(fds, count, left);
        // The result is the ready count, 0 on timeout, or -1 with errno set by a failure other
        // than a signal.
        if (r >= 0 || errno != EINTR) return r;
    }
}

QString systemError() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

// ---- TLoopbackConnection ----------------------------------------------------------------------

qint64 TLoopbackConnection::receive(QByteArray& into, qint64 max) {
    // Reads in chunks of at most 64 KiB until max is reached, nothing more is waiting (EAGAIN), or
    // the peer ends; for max 100000 the chunks are 65536 and 34464 bytes.
    qint64 got = 0;
    while (got < max && !m_peerClosed) {
        const qint64 chunk = std::min<qint64>(max - got, 64 * 1024);
        const qsizetype old = into.size();
        into.resize(old + chunk);
        const ssize_t n = ::recv(m_fd, into.data() + old, static_cast<size_t>(chunk), MSG_DONTWAIT);
        // Shrinks back to what was actually read, so a failed recv leaves `into` as it was.
        into.resize(old + std::max<ssize_t>(n, 0));
        if (n > 0) {
            got += n;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        m_peerClosed = true; // 0: orderly end; otherwise reset or failure
    }
    return got;
}

bool TLoopbackConnection::waitReadable(int ms) {
    // POLLRDHUP makes a half-close by the peer end the wait; true then too, and the next receive()
    // sees the end and marks peerClosed.
    pollfd p{m_fd, POLLIN | POLLRDHUP, 0};
    return pollFor(&p, 1, ms) > 0;
}

void TLoopbackConnection::pause(int ms) {
    // Only the end of the connection wakes it: POLLHUP and POLLERR are always reported.
    pollfd p{m_fd, POLLRDHUP, 0};
    // A kick's shutdown raises POLLHUP, so it ends the pause as well.
    pollFor(&p, 1, ms);
}

bool TLoopbackConnection::sendAll(const char* data, qint64 n, int stuckMs, const std::atomic<bool>* abandon) {
    // The stuck time counts from the last byte sent, not from the call, so a slow but moving peer
    // is never given up.
    auto lastProgress = Clock::now();
    while (n > 0) {
        if (m_kicked.load() || (abandon && abandon->load())) return false;
        // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE that
        // would end the process.
        const ssize_t sent = ::send(m_fd, data, static_cast<size_t>(n), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            data += sent;
            n -= sent;
            lastProgress = Clock::now();
            continue;
        }
        if (sent < 0 && errno == EINTR) continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            const int stuck = msSince(lastProgress);
            if (stuck >= stuckMs) return false; // the peer stopped reading
            pollfd p{m_fd, POLLOUT, 0};
            // Waits at most 50 ms at a time so a kick or `abandon` is seen within 50 ms; with
            // stuckMs 2000 and 1980 ms stuck, it waits 20 ms.
            pollFor(&p, 1, std::min(50, stuckMs - stuck));
            if (p.revents & (POLLERR | POLLHUP)) {
                m_peerClosed = true;
                return false;
            }
            continue;
        }
        // Any other failure (such as a reset or broken pipe) is taken as the peer being gone.
        m_peerClosed = true;
        return false;
    }
    return true;
}

bool TLoopbackConnection::peerGone() {
    if (m_kicked.load() || m_peerClosed) return true;
    pollfd p{m_fd, POLLIN | POLLRDHUP, 0};
    // A zero timeout: nothing ready means the peer is still there.
    if (pollFor(&p, 1, 0) <= 0) return false;
    if (p.revents & (POLLERR | POLLHUP | POLLRDHUP | POLLNVAL)) {
        m_peerClosed = true;
        return true;
    }
    char scratch[4096];
    // Drains at most 16 × 4096 bytes per call; a recv returning 0 is the peer's orderly close.
    for (int i = 0; i < 16; ++i) { // bounded: a chatty peer cannot keep us here
        const ssize_t n = ::recv(m_fd, scratch, sizeof scratch, MSG_DONTWAIT);
        if (n > 0) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) break;
        m_peerClosed = true;
        break;
    }
    return m_peerClosed;
}

void TLoopbackConnection::kick() {
    // The flag is set before the shutdown so a thread woken by the shutdown already sees kicked();
    // m_fd is -1 once serve has closed the socket.
    m_kicked = true;
    if (m_fd >= 0) ::shutdown(m_fd, SHUT_RDWR);
}

// ---- TLoopbackListener ------------------------------------------------------------------------

TLoopbackListener::TLoopbackListener(const QString& what, quint16 port, int maxConnections, Handler handler,
                                     int sendBufferBytes)
    : m_what(what), m_maxConnections(std::max(maxConnections, 1)), m_sendBufferBytes(sendBufferBytes),
      m_handler(std::move(handler)) {
    auto fail = [&](const QString& step) {
        // The error text is built before any close() so errno still belongs to the failed call;
        // the constructor throws, so the destructor never runs and this lambda is the only
        // cleanup.
        const QString text =
            QStringLiteral("%1: %2 127.0.0.1:%3: %4").arg(m_what, step).arg(port).arg(systemError());
        if (m_listenFd >= 0) ::close(m_listenFd);
        if (m_wakeFd >= 0) ::close(m_wakeFd);
        throw ESocketError(text);
    };
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0) fail(QStringLiteral("cannot open a socket for"));
    // A monitor opened again right after a stop must get its port back despite TIME_WAIT.
    const int on = 1;
    ::setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) < 0)
        fail(QStringLiteral("cannot bind"));
    // A backlog of 8 pending connections.
    if (::listen(m_listenFd, 8) < 0) fail(QStringLiteral("cannot listen on"));
    socklen_t length = sizeof address;
    // Reads back the port the system chose when port was 0.
    if (::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&address), &length) < 0)
        fail(QStringLiteral("cannot read the port of"));
    m_port = ntohs(address.sin_port);
    // Never read, so once close() writes it, it stays readable and ends every wait on it at once.
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wakeFd < 0) fail(QStringLiteral("cannot make a wake-up event for"));
    // Started last, when both descriptors are valid.
    m_acceptThread = std::thread([this] { acceptLoop(); });
}

TLoopbackListener::~TLoopbackListener() {
    close();
}

void TLoopbackListener::acceptLoop() {
    pthread_setname_np(pthread_self(), "kz-offline");
    for (;;) {
        // Rebuilt each round because poll overwrites revents.
        pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
        // The timeout only collects finished connection threads now and then.
        if (pollFor(fds, 2, 1000) < 0) break;
        // Checked before accepting, so no connection is taken after close() has begun.
        if (fds[1].revents) break;
        reapDone();
        if (!(fds[0].revents & POLLIN)) continue;
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            // Out of descriptors or a connection that went before it was taken: try again shortly.
            if (errno != EINTR && errno != EAGAIN && errno != ECONNABORTED) {
                pollfd wake{m_wakeFd, POLLIN, 0};
                // Waiting on the wake-up event lets close() cut this 100 ms pause short.
                pollFor(&wake, 1, 100);
            }
            continue;
        }
        // Only this thread raises m_live and serve only lowers it, so a passed check cannot be
        // overtaken by another accept.
        if (m_live.load() >= m_maxConnections) {
            ++m_refused; // counted before the peer can see the refusal
            ::close(fd);
            continue;
        }
        if (m_sendBufferBytes > 0)
            ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &m_sendBufferBytes, sizeof m_sendBufferBytes);
        // The lambda keeps a pointer into the list; std::list nodes stay in place while other
        // nodes are added or spliced, so it stays valid until the slot is joined.
        std::lock_guard guard(m_lock);
        Slot& slot = m_slots.emplace_back();
        slot.connection = std::make_unique<TLoopbackConnection>(fd);
        ++m_live;
        try {
            slot.thread = std::thread([this, s = &slot] { serve(s); });
        } catch (const std::system_error&) {
            ::close(fd);
            --m_live;
            m_slots.pop_back();
        }
    }
}

void TLoopbackListener::serve(Slot* slot) {
    try {
        // Runs without m_lock so disconnectAll can kick this connection meanwhile.
        m_handler(*slot->connection);
    } catch (...) {
        // A connection's failure ends that connection only.
    }
    std::lock_guard guard(m_lock);
    ::close(slot->connection->m_fd);
    slot->connection->m_fd = -1;
    // Lowered here, not at reaping, so a new connection can be served as soon as this one ends.
    --m_live;
    slot->done = true;
}

void TLoopbackListener::reapDone() {
    std::list<Slot> finished;
    {
        std::lock_guard guard(m_lock);
        for (auto it = m_slots.begin(); it != m_slots.end();) {
            auto next = std::next(it);
            // Splicing moves the node itself, so `next` stays valid.
            if (it->done) finished.splice(finished.end(), m_slots, it);
            it = next;
        }
    }
    // Joined outside the lock: a thread that set done may still be waiting to release m_lock.
    for (Slot& slot : finished)
        if (slot.thread.joinable()) slot.thread.join();
}

void TLoopbackListener::disconnectAll() {
    std::lock_guard guard(m_lock);
    for (Slot& slot : m_slots)
        if (!slot.done) slot.connection->kick();
}

void TLoopbackListener::close() {
    // The destructor calls close() again after an explicit close.
    if (m_closed) return;
    m_closed = true;
    const quint64 one = 1;
    [[maybe_unused]] const ssize_t w = ::write(m_wakeFd, &one, sizeof one);
    // The accept thread is joined first so no slot is added after disconnectAll and the splice.
    if (m_acceptThread.joinable()) m_acceptThread.join();
    ::close(m_listenFd);
    m_listenFd = -1;
    disconnectAll();
    std::list<Slot> all;
    {
        std::lock_guard guard(m_lock);
        all.splice(all.end(), m_slots);
    }
    // Joined outside the lock because each connection thread needs m_lock to finish.
    for (Slot& slot : all)
        if (slot.thread.joinable()) slot.thread.join();
    ::close(m_wakeFd);
    m_wakeFd = -1;
}

} // namespace kz
