#pragma once
// A worker component: one background job at a time. The job runs on a thread of its own; it
// reaches the main thread only through `synchronize` (runs a step there and waits for it) and
// `postEvent` (runs a step there later, without waiting). A second start while a job runs is
// refused with the component's error, and the running job goes on.
//
// Threads: start, stop, running, waitFinished and the destructor belong to the thread that created
// the component (the main thread, which runs a Qt event loop). `execute` runs on the job's thread;
// synchronize, postEvent and stopRequested are for the job. The terminate handler runs on the main
// thread after the job has ended.
#include "core/errors.h"

#include <QObject>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace kz {

class TKThdComp;

// Scheduling priority of a job's thread, as a nice value relative to the program's.
enum class TJobPriority { Lowest = 10, Lower = 5, Normal = 0, Higher = -5, Highest = -10 };

// TKThdComp: the worker component, one job at a time (names table in docs/ARCHITECTURE.md)
class TKThdComp {
public:
    using Execute = std::function<void(TKThdComp& component)>;

    explicit TKThdComp(TJobPriority priority = TJobPriority::Normal);
    ~TKThdComp(); // asks the job to stop and waits for it, keeping the main thread's events running
    TKThdComp(const TKThdComp&) = delete;
    TKThdComp& operator=(const TKThdComp&) = delete;

    void setExecute(Execute execute) { m_execute = std::move(execute); }
    void setOnTerminate(std::function<void()> handler) { m_onTerminate = std::move(handler); }

    // Starts the job; throws TKazaguruError("スレッドを２重に起動できません") while one runs.
    void start();
    // Asks the job to end (it checks stopRequested, and a pause ends); returns at once.
    void stop();
    // Ends the job's current pause early, or its next one at once when it is not pausing (any
    // thread).
    void wake();
    // True from start until the terminate step has run on the main thread.
    bool running() const { return m_running.load(); }
    // Waits for the job to end, keeping the main thread's events running.
    bool waitFinished(int timeoutMs = -1);

    // ---- for the job ----
    bool stopRequested() const { return m_stopRequested.load(); }
    // The same flag for a blocking call that watches it itself (an HTTP request's abort).
    const std::atomic<bool>* stopFlag() const { return &m_stopRequested; }
    // Runs `step` on the main thread and waits for it; returns false when the component is gone.
    bool synchronize(const std::function<void()>& step);
    void postEvent(std::function<void()> step);
    // Sleeps up to `ms` without waking in between; ends early on stop() or wake(). Returns false
    // when the job is asked to stop.
    bool pause(int ms);

private:
    void finishOnMainThread();

    TJobPriority m_priority;
    Execute m_execute;
    std::function<void()> m_onTerminate;
    std::unique_ptr<QObject> m_context; // lives on the creating thread; receives the steps
    std::thread m_thread;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_stopRequested{false};
    // The job's pause. Guarded by m_pauseLock.
    std::mutex m_pauseLock;
    std::condition_variable m_pauseEnded;
    bool m_woken = false;
};

// The refusal of a second start while the job runs, in the chosen language.
QString ThreadAlreadyRunningText();

} // namespace kz
