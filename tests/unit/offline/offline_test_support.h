// Loopback peers for the offline monitor's tests: a plain blocking TCP client (source or web
// client), a paced sender on its own thread, a listener on its own thread, and a player that really
// fetches the monitor's stream over HTTP and keeps what it got. POSIX sockets, 127.0.0.1 only; every
// wait is bounded.
//
// Thread rules: TestSocket belongs to one thread at a time. PacedSender and StreamListener run their
// own thread and are stopped by their destructor; StreamListener's results sit under its lock. FetchingPlayer
// is called by the monitor's player job thread (openUrl) and the main thread (openFile); its counters are
// atomics and its bytes sit under a lock.
#pragma once

#include "offline/offlineplayback.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QUrl>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace kz::offlinetest {

// Polls the condition, running the main thread's events meanwhile (timers, the player job's steps).
inline bool waitFor(const std::function<bool()>& condition, int timeoutMs = 5000) {
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
    return true;
}

class TestSocket {
public:
    // Connects to 127.0.0.1:port. receiveBuffer > 0 shrinks the socket's receive buffer (a client
    // that stops reading then stalls the server soon).
    explicit TestSocket(quint16 port, int receiveBuffer = 0) {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_fd < 0) return;
        if (receiveBuffer > 0)
            ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0) close();
    }
    ~TestSocket() { close(); }
    TestSocket(const TestSocket&) = delete;
    TestSocket& operator=(const TestSocket&) = delete;

    bool ok() const { return m_fd >= 0; }
    int fd() const { return m_fd; }

    // False when the peer closed or reset, or nothing could be sent for timeoutMs.
    bool send(const QByteArray& bytes, int timeoutMs = 2000) {
        return sendCounting(bytes, timeoutMs) == bytes.size();
    }
    qint64 sendCounting(const QByteArray& bytes, int timeoutMs = 2000) {
        qint64 done = 0;
        while (ok() && done < bytes.size()) {
            pollfd p{m_fd, POLLOUT, 0};
            if (::poll(&p, 1, timeoutMs) <= 0) break;
            const ssize_t n =
                ::send(m_fd, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
            if (n <= 0) break;
            done += n;
        }
        return done;
    }

    // Reads until `want` bytes have been read in all, the peer closed, or timeoutMs passed.
    QByteArray read(qsizetype want, int timeoutMs = 3000) {
        QByteArray got;
        QElapsedTimer clock;
        clock.start();
        while (ok() && got.size() < want && clock.elapsed() < timeoutMs) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            char buffer[16384];
            const ssize_t n =
                ::recv(m_fd, buffer, std::min<size_t>(sizeof buffer, size_t(want - got.size())), 0);
            if (n <= 0) {
                m_peerClosed = true;
                break;
            }
            got.append(buffer, n);
        }
        return got;
    }
    // Reads up to and including the first empty line (an HTTP response head).
    QByteArray readHead(int timeoutMs = 3000) {
        QByteArray head;
        while (!head.endsWith("\r\n\r\n") && !m_peerClosed && head.size() < 65536) {
            const QByteArray one = read(1, timeoutMs);
            if (one.isEmpty()) break;
            head += one;
        }
        return head;
    }
    // Waits until the peer ends the connection, discarding what it sends; true when it did.
    bool closedByPeer(int timeoutMs = 3000) {
        QElapsedTimer clock;
        clock.start();
        while (ok() && !m_peerClosed && clock.elapsed() < timeoutMs)
            read(1 << 20, 50);
        return m_peerClosed;
    }
    // Goes away with a reset, as a crashed client does.
    void reset() {
        if (!ok()) return;
        linger l{1, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        close();
    }
    void close() {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
    bool m_peerClosed = false;
};

// Sends `bytes` over a socket at `bytesPerSecond` in slices every `sliceMs`, on its own thread,
// until done, stopped or the peer goes.
class PacedSender {
public:
    PacedSender(TestSocket& socket, QByteArray bytes, qint64 bytesPerSecond, int sliceMs = 50)
        : m_thread([this, &socket, bytes = std::move(bytes), bytesPerSecond, sliceMs] {
              const qint64 slice = std::max<qint64>(1, bytesPerSecond * sliceMs / 1000);
              const auto start = std::chrono::steady_clock::now();
              qint64 sent = 0;
              for (int i = 0; sent < bytes.size() && !m_stop; ++i) {
                  std::this_thread::sleep_until(start + std::chrono::milliseconds(i * sliceMs));
                  const QByteArray piece = bytes.mid(sent, slice);
                  if (!socket.send(piece)) {
                      m_failed = true;
                      break;
                  }
                  sent += piece.size();
                  m_sent = sent;
              }
              m_done = true;
          }) {}
    ~PacedSender() { stop(); }
    void stop() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
    }
    qint64 sent() const { return m_sent; }
    bool failed() const { return m_failed; }
    bool done() const { return m_done; }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_failed{false};
    std::atomic<bool> m_done{false};
    std::atomic<qint64> m_sent{0};
    std::thread m_thread;
};

// A web client on its own thread: it asks for the stream and then reads it (or, not `reading`, never
// reads: its small receive buffer fills and stays full) until stopped.
class StreamListener {
public:
    explicit StreamListener(quint16 port, bool reading = true)
        : m_socket(port, reading ? 0 : 4096), m_thread([this, reading] { run(reading); }) {}
    ~StreamListener() { stop(); }
    StreamListener(const StreamListener&) = delete;
    StreamListener& operator=(const StreamListener&) = delete;

    void stop() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
    }
    QByteArray body() const {
        std::lock_guard lock(m_lock);
        return m_body;
    }
    qsizetype bodySize() const {
        std::lock_guard lock(m_lock);
        return m_body.size();
    }
    // The longest time without a byte of the body, from the first byte on.
    qint64 longestGapMs() const {
        std::lock_guard lock(m_lock);
        return m_longestGapMs;
    }

private:
    void run(bool reading) {
        if (!m_socket.send("GET / HTTP/1.0\r\n\r\n")) return;
        if (!reading) {
            while (!m_stop)
                QThread::msleep(10);
            return;
        }
        if (!m_socket.readHead(5000).startsWith("HTTP/1.0 200")) return;
        QElapsedTimer sinceLast;
        while (!m_stop) {
            const QByteArray got = m_socket.read(1 << 16, 20);
            if (got.isEmpty()) continue;
            std::lock_guard lock(m_lock);
            if (sinceLast.isValid()) m_longestGapMs = std::max(m_longestGapMs, sinceLast.elapsed());
            sinceLast.start();
            m_body += got;
        }
    }

    TestSocket m_socket;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_lock;
    QByteArray m_body;
    qint64 m_longestGapMs = 0;
    std::thread m_thread; // last: it starts once everything above exists
};

// An IOfflinePlayer that does what the audio player does on the network side: it fetches the
// stream over HTTP and keeps the bytes, so a test can count and decode what a listener hears.
class FetchingPlayer : public IOfflinePlayer {
public:
    // openUrl returns once this many body bytes have arrived (a real player buffers first).
    static constexpr qsizetype kBufferBytes = 1024;

    class Playback : public IOfflinePlayback {
    public:
        Playback(FetchingPlayer& owner, std::unique_ptr<TestSocket> socket)
            : m_owner(owner), m_socket(std::move(socket)) {
            m_thread = std::thread([this] {
                while (!m_stop) {
                    const QByteArray got = m_socket->read(1 << 16, 50);
                    m_owner.take(got);
                    if (m_socket->closedByPeer(0)) break;
                }
            });
        }
        ~Playback() override {
            m_stop = true;
            if (m_thread.joinable()) m_thread.join();
            --m_owner.m_playing;
        }

    private:
        FetchingPlayer& m_owner;
        std::unique_ptr<TestSocket> m_socket;
        std::atomic<bool> m_stop{false};
        std::thread m_thread;
    };

    class FilePlayback : public IOfflinePlayback {
    public:
        explicit FilePlayback(FetchingPlayer& owner) : m_owner(owner) {}
        ~FilePlayback() override { --m_owner.m_replaying; }

    private:
        FetchingPlayer& m_owner;
    };

    std::unique_ptr<IOfflinePlayback> openUrl(const QString& url, bool aacReader) override {
        {
            std::unique_lock lock(m_lock);
            m_url = url;
            m_aacReader = aacReader;
            ++m_opens;
            // A test may hold the opening, to see the job still running.
            m_gateChanged.wait_for(lock, std::chrono::seconds(10), [this] { return !m_holdOpen; });
        }
        const QUrl u(url);
        auto socket = std::make_unique<TestSocket>(quint16(u.port()));
        if (!socket->ok() || !socket->send("GET " + u.path().toUtf8() + " HTTP/1.0\r\n\r\n")) return nullptr;
        const QByteArray head = socket->readHead(5000);
        {
            std::lock_guard lock(m_lock);
            m_responseHead = head;
        }
        if (!head.startsWith("HTTP/1.0 200")) return nullptr;
        const QByteArray first = socket->read(kBufferBytes, 5000);
        take(first);
        if (first.size() < kBufferBytes) return nullptr; // the server went before the buffer filled
        ++m_playing;
        return std::make_unique<Playback>(*this, std::move(socket));
    }

    std::unique_ptr<IOfflinePlayback> openFile(const QString& path) override {
        std::lock_guard lock(m_lock);
        m_filePath = path;
        ++m_replaying;
        return std::make_unique<FilePlayback>(*this);
    }

    void holdOpen(bool hold) {
        {
            std::lock_guard lock(m_lock);
            m_holdOpen = hold;
        }
        m_gateChanged.notify_all();
    }

    QString url() const {
        std::lock_guard lock(m_lock);
        return m_url;
    }
    bool aacReader() const {
        std::lock_guard lock(m_lock);
        return m_aacReader;
    }
    QString filePath() const {
        std::lock_guard lock(m_lock);
        return m_filePath;
    }
    QByteArray responseHead() const {
        std::lock_guard lock(m_lock);
        return m_responseHead;
    }
    QByteArray bytes() const {
        std::lock_guard lock(m_lock);
        return m_bytes;
    }
    qsizetype byteCount() const {
        std::lock_guard lock(m_lock);
        return m_bytes.size();
    }
    int opens() const { return m_opens; }
    int playing() const { return m_playing; }
    int replaying() const { return m_replaying; }

private:
    void take(const QByteArray& got) {
        std::lock_guard lock(m_lock);
        m_bytes += got;
    }

    mutable std::mutex m_lock;
    std::condition_variable m_gateChanged;
    bool m_holdOpen = false;
    QString m_url;
    bool m_aacReader = false;
    QString m_filePath;
    QByteArray m_responseHead;
    QByteArray m_bytes;
    std::atomic<int> m_opens{0};
    std::atomic<int> m_playing{0};
    std::atomic<int> m_replaying{0};
};

} // namespace kz::offlinetest
