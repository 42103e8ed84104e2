#include "core/vsthread.h"

#include "core/errorpath.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace kz {
namespace {
int openEndSignal() {
    const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0)
        throw TKazaguruError(QStringLiteral("Cannot start a worker thread: %1")
                                 .arg(QString::fromLocal8Bit(std::strerror(errno))));
    return fd;
}
} // namespace

TVSThread::TVSThread(Callback callback)
    : m_callback(std::move(callback)), m_endFd(openEndSignal()),
      m_endNotifier(std::make_unique<QSocketNotifier>(m_endFd, QSocketNotifier::Read)),
      m_thread([this] { run(); }) {
    // Connected before the owner thread can process any event, so an early end is not missed.
    QObject::connect(m_endNotifier.get(), &QSocketNotifier::activated, m_endNotifier.get(),
                     [this] { terminationStep(); });
}

TVSThread::~TVSThread() {
    stop();
    if (m_thread.joinable()) m_thread.join();
    // A termination step that has not run goes with the notifier: it never sees a freed object.
    m_endNotifier.reset();
    ::close(m_endFd);
}

void TVSThread::setCopyMode(bool on) {
    m_copyMode = on;
}

bool TVSThread::copyMode() const {
    return m_copyMode;
}

void TVSThread::setQueueLimit(qint64 maxPendingPosts) {
    std::lock_guard guard(m_lock);
    m_queueLimit = std::max<qint64>(maxPendingPosts, 0);
}

qint64 TVSThread::queueLimit() const {
    std::lock_guard guard(m_lock);
    return m_queueLimit;
}

void TVSThread::post(const char* data, qint64 length, qint64 a, qint64 b) {
    Post item{data, nullptr, {length, b, a}};
    if (data && m_copyMode) {
        const auto size = static_cast<size_t>(std::max<qint64>(length, 0));
        item.copy = std::make_unique_for_overwrite<char[]>(size);
        std::memcpy(item.copy.get(), data, size);
        item.data = item.copy.get();
    }
    {
        std::lock_guard guard(m_lock);
        if (m_terminated) return; // nobody would run it; `item` frees its copy here
        if (m_queueLimit > 0) {
            while (std::ssize(m_posts) >= m_queueLimit) {
                m_posts.pop_front();
                ++m_dropped;
            }
        }
        m_posts.push_back(std::move(item));
    }
    m_postedOrStopped.notify_one();
}

void TVSThread::stop() {
    // A flag rather than a message at the back of the queue: the stop overtakes every queued post.
    {
        std::lock_guard guard(m_lock);
        m_terminated = true;
    }
    m_postedOrStopped.notify_one();
}

bool TVSThread::finished() const {
    return m_finished;
}

bool TVSThread::waitFinished(int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        QCoreApplication::processEvents();
        if (m_finished) return true;
        if (timeoutMs >= 0 && clock.elapsed() >= timeoutMs) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void TVSThread::setOnTerminate(std::function<void()> handler) {
    m_onTerminate = std::move(handler);
}

qint64 TVSThread::pendingCount() const {
    std::lock_guard guard(m_lock);
    return std::ssize(m_posts);
}

qint64 TVSThread::droppedCount() const {
    return m_dropped;
}

void TVSThread::run() {
    pthread_setname_np(pthread_self(), "kz-encoder");
    for (;;) {
        Post item;
        {
            std::unique_lock lock(m_lock);
            m_postedOrStopped.wait(lock, [this] { return m_terminated || !m_posts.empty(); });
            if (m_terminated) break;
            item = std::move(m_posts.front());
            m_posts.pop_front();
        }
        bool goOn = false;
        try {
            goOn = m_callback(*this, item.data, item.box.length, item.box.a, item.box.b);
        } catch (...) {
            // An exception must not end the process from a worker thread: it ends this thread
            // and reaches the error path on the owner thread.
            std::lock_guard guard(m_lock);
            m_error = std::current_exception();
        }
        // `item`, its box and its copy are freed here, whatever the callback answered.
        if (!goOn) break;
    }
    std::deque<Post> left;
    {
        std::lock_guard guard(m_lock);
        m_terminated = true;
        left.swap(m_posts);
    }
    left.clear();
    const std::uint64_t one = 1;
    // Cannot fail: the counter is written once per thread.
    [[maybe_unused]] const ssize_t written = ::write(m_endFd, &one, sizeof one);
}

void TVSThread::terminationStep() {
    std::uint64_t count = 0;
    // Reading the eventfd also orders everything the worker did before it ended before this step.
    [[maybe_unused]] const ssize_t got = ::read(m_endFd, &count, sizeof count);
    m_endNotifier->setEnabled(false);
    guarded([this] {
        std::exception_ptr error;
        {
            std::lock_guard guard(m_lock);
            error = std::exchange(m_error, nullptr);
        }
        m_finished = true;
        // Nothing of `this` is used after the handler: the owner may react by freeing other state.
        const std::function<void()> handler = m_onTerminate;
        if (handler) handler();
        if (error) std::rethrow_exception(error);
    });
}

} // namespace kz
