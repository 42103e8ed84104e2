/*
 * Runs one job on a std::thread whose nice value is shifted by the priority, then posts
 * finishOnMainThread to m_context, which joins the thread, clears m_running and calls the
 * terminate handler on the main thread. The job and the main thread share m_running,
 * m_stopRequested and m_woken (under m_pauseLock); pause waits on the last two, which stop and
 * wake set.
 */
#include "core/kthdcomp.h"

#include "core/errorpath.h"
#include "core/messagetexts.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace kz {

QString ThreadAlreadyRunningText() {
    return MessageTexts::text("MSG_THREAD_RUNNING",
                              "This job is already running: try again once it has finished.");
}

TKThdComp::TKThdComp(TJobPriority priority) : m_priority(priority), m_context(std::make_unique<QObject>()) {}

TKThdComp::~TKThdComp() {
    // The job may be waiting in synchronize: keep the main thread's events running until it ends.
    stop();
    waitFinished();
    if (m_thread.joinable()) m_thread.join();
}

void TKThdComp::start() {
    // m_running stays true until finishOnMainThread, which clears it before calling the handler,
    // so a terminate handler may start the next job.
    if (m_running.load()) throw TKazaguruError(ThreadAlreadyRunningText());
    if (m_thread.joinable()) m_thread.join(); // the previous job has ended; its thread is collected
    // Both flags are reset so that a stop or wake left over from the previous job does not end the
    // new job's first pause.
    m_stopRequested = false;
    {
        std::lock_guard lock(m_pauseLock);
        m_woken = false;
    }
    m_running = true;
    m_thread = std::thread([this] {
        pthread_setname_np(pthread_self(), "kz-job");
        // Priority of this thread only; a refusal (raising needs privileges) leaves it as it is.
        const int nice = getpriority(PRIO_PROCESS, 0) + static_cast<int>(m_priority);
        setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), nice);
        try {
            if (m_execute) m_execute(*this);
        } catch (...) {
            // Background jobs report nothing: a failed job leaves the previous state.
        }
        // Posted last, so the join in finishOnMainThread only waits for this lambda to return.
        postEvent([this] { finishOnMainThread(); });
    });
}

void TKThdComp::finishOnMainThread() {
    if (m_thread.joinable()) m_thread.join();
    m_running = false;
    if (m_onTerminate) guarded([this] { m_onTerminate(); });
}

void TKThdComp::stop() {
    m_stopRequested = true;
    wake();
}

void TKThdComp::wake() {
    {
        std::lock_guard lock(m_pauseLock);
        m_woken = true;
    }
    m_pauseEnded.notify_all();
}

bool TKThdComp::pause(int ms) {
    std::unique_lock lock(m_pauseLock);
    m_pauseEnded.wait_for(lock, std::chrono::milliseconds(ms),
                          [this] { return m_woken || m_stopRequested.load(); });
    m_woken = false;
    return !m_stopRequested.load();
}

bool TKThdComp::waitFinished(int timeoutMs) {
    QElapsedTimer t;
    t.start();
    while (m_running.load()) {
        if (timeoutMs >= 0 && t.elapsed() > timeoutMs) return false;
        // Running events lets the posted finish step and any blocking synchronize call proceed;
        // without it m_running would never clear.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

bool TKThdComp::synchronize(const std::function<void()>& step) {
    QObject* context = m_context.get();
    if (m_stopRequested.load()) return false;
    // On the context's own thread a blocking queued call would deadlock, so the step runs
    // directly.
    if (QThread::currentThread() == context->thread()) {
        guarded(step);
        return true;
    }
    return QMetaObject::invokeMethod(
        context, [&step] { guarded(step); }, Qt::BlockingQueuedConnection);
}

void TKThdComp::postEvent(std::function<void()> step) {
    QMetaObject::invokeMethod(
        m_context.get(), [step = std::move(step)] { guarded(step); }, Qt::QueuedConnection);
}

} // namespace kz
