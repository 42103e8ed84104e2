#pragma once
// An outside HTTP job: a worker component whose work sends bounded requests (`fetch`) and whose
// outcome reaches the main thread once the work has ended (the done handler). The owner keeps the
// work's input and findings in a structure of its own, written before start() and read in the
// done handler.
//
// - Bounds: every request goes out with the time-outs and body cap it carries (THttpRequest's
//   defaults unless the owner sets others) and with the job's stop flag as its abort flag.
// - Secrets: a result's `where` and `failure` never hold a password or key (RedactUrl); they are
//   what a log line, a status text or the error display may show.
// - Cancel: cancel() ends the running work (a request within about 100 ms, a pause at once) and
//   drops its outcome: the done handler does not run for that work. The destructor cancels and
//   waits.
//
// Threads:
// - The constructor, the setters, start, cancel, running, waitFinished, cancelAndWait and the
//   destructor belong to the thread that created the job (the main thread, which runs a Qt event
//   loop).
// - The work runs on the job's own thread; fetch, cancelled, synchronize and pause are for it.
// - The done handler runs on the creating thread, after the work has ended.
// - An owner whose work or done handler uses the owner's members calls cancelAndWait() first in its
//   destructor: members declared after the job are gone before the job's own destructor runs.
#include "core/httpclient.h"
#include "core/kthdcomp.h"

#include <functional>

namespace kz {

// What one request of a job brought back.
struct THttpResult {
    THttpResponse response;
    // The address as sent, without secrets: fit for a log line or the error display.
    QString where;

    // A complete 2xx answer whose body fitted the cap.
    bool whole() const { return response.ok() && !response.truncated; }
    // "<where>: <why no answer came>", or "<where>: HTTP <status>" when one did.
    QString failure() const;
};

// Servers' administrative and statistics pages answer browsers only: the agent and Accept header
// those requests carry.
inline constexpr const char* kBrowserUserAgent = "Mozilla/3.0 (compatible; Indy Library)";
THttpRequest BrowserRequest(const QByteArray& url);

class THttpJob {
public:
    using Work = std::function<void(THttpJob& job)>;

    explicit THttpJob(TJobPriority priority = TJobPriority::Normal);
    ~THttpJob(); // cancelAndWait()
    THttpJob(const THttpJob&) = delete;
    THttpJob& operator=(const THttpJob&) = delete;

    void setWork(Work work) { m_work = std::move(work); }
    void setOnDone(std::function<void()> done) { m_done = std::move(done); }

    // Starts the work; throws TKazaguruError(ThreadAlreadyRunningText()) while one runs.
    void start() { m_component.start(); }
    // Asks the running work to end and drops its outcome; returns at once.
    void cancel() { m_component.stop(); }
    // True from start until the work has ended and its outcome was delivered (or dropped).
    bool running() const { return m_component.running(); }
    // Waits for the work's end, keeping the creating thread's events running.
    bool waitFinished(int timeoutMs = -1) { return m_component.waitFinished(timeoutMs); }
    void cancelAndWait();

    // ---- for the work ----
    // Sends the request with the job's stop flag as its abort flag.
    THttpResult fetch(THttpRequest request);
    bool cancelled() const { return m_component.stopRequested(); }
    // Runs `step` on the creating thread and waits for it; false (nothing run) once cancelled.
    bool synchronize(const std::function<void()>& step) { return m_component.synchronize(step); }
    // Sleeps up to `ms`; false when the job is cancelled meanwhile.
    bool pause(int ms) { return m_component.pause(ms); }

private:
    Work m_work;
    std::function<void()> m_done;
    TKThdComp m_component; // last: its thread uses the members above
};

} // namespace kz
