#pragma once
// A worker thread fed by posted data messages: it runs its callback once per post, in the order of
// posting. The Ogg Vorbis and AAC encoders run on one each, fed with PCM blocks by the capture
// thread.
//
// Thread rules:
// - post() is called from one producer thread at a time (the capture thread); setCopyMode(),
//   setQueueLimit(), pendingCount() and droppedCount() may be called from any thread.
// - The callback runs on the worker thread only, one post at a time.
// - The constructor, stop(), finished(), waitFinished(), setOnTerminate() and the destructor
//   belong to the owner thread, the one that created the object; it must run a Qt event loop (or
//   waitFinished()), because the end of the thread reaches it as an event: the worker signals an
//   eventfd that a socket notifier of the owner thread watches. (An fd rather than a queued call,
//   so that ThreadSanitizer sees the hand-over; it cannot see into Qt's own event queue.)
// - The queue of posts, the terminated mark and a callback's exception are guarded by m_lock (a
//   std::mutex); copy mode, the finished flag and the drop counter are atomics.
// - Do not destroy the object from its own termination handler: the owner waits for finished()
//   and frees it afterwards.
#include <QtGlobal>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class QSocketNotifier;

namespace kz {

// TVSThread: the encoder workers' thread (names table in docs/ARCHITECTURE.md)
class TVSThread {
public:
    // Receives each post; returning false ends the thread.
    using Callback =
        std::function<bool(TVSThread& thread, const char* data, qint64 length, qint64 a, qint64 b)>;

    // Starts the thread at once. Throws TKazaguruError when the system refuses an eventfd.
    explicit TVSThread(Callback callback);
    // Stops the thread, waits for it and frees every post still queued. A termination step that
    // has not run yet is dropped: the handler is not called after destruction.
    ~TVSThread();
    TVSThread(const TVSThread&) = delete;
    TVSThread& operator=(const TVSThread&) = delete;

    // With copy mode on (off at creation), post() copies the data before it returns, so the
    // producer may reuse its buffer at once. With it off, the buffer must live until the callback
    // for it has run or the post has been dropped.
    void setCopyMode(bool on);
    bool copyMode() const;
    // At most this many posts wait; a post beyond it drops the oldest waiting one. 0: no bound.
    void setQueueLimit(qint64 maxPendingPosts);
    qint64 queueLimit() const;

    // Queues one data message for the callback. Ignored once the thread is stopped or has ended.
    void post(const char* data, qint64 length, qint64 a, qint64 b);
    // Ends the thread after the callback in progress, if any; posts still queued are never run and
    // are freed. Returns at once.
    void stop();

    // True once the thread has ended and its termination step has run on the owner thread.
    bool finished() const;
    // Waits for finished(), processing the owner thread's events and sleeping 10 ms between
    // checks, as the stop of a broadcast does. timeoutMs < 0: no time-out. False on time-out.
    bool waitFinished(int timeoutMs = -1);
    // Called on the owner thread by the termination step, after finished() turned true.
    void setOnTerminate(std::function<void()> handler);

    qint64 pendingCount() const; // posts queued, not yet handed to the callback
    qint64 droppedCount() const; // posts dropped by the queue limit

private:
    // What travels with each post besides the data pointer.
    // TLParamBox: the post's length and two integers (names table in docs/ARCHITECTURE.md)
    struct TLParamBox {
        qint64 length = 0;
        qint64 b = 0;
        qint64 a = 0;
    };
    struct Post {
        const char* data = nullptr;
        std::unique_ptr<char[]> copy; // set in copy mode; data then points into it
        TLParamBox box;
    };

    void run();
    void terminationStep();

    const Callback m_callback;
    const int m_endFd;                              // eventfd: the worker writes it once when it ends
    std::unique_ptr<QSocketNotifier> m_endNotifier; // owner thread: runs the termination step
    std::function<void()> m_onTerminate;            // owner thread only
    std::atomic<bool> m_copyMode{false};
    std::atomic<bool> m_finished{false};
    std::atomic<qint64> m_dropped{0};

    mutable std::mutex m_lock; // guards the members below
    std::condition_variable m_postedOrStopped;
    std::deque<Post> m_posts;
    qint64 m_queueLimit = 0;
    bool m_terminated = false;  // stop() called or the loop ended: no more posts are taken
    std::exception_ptr m_error; // thrown by the callback; reported by the termination step

    std::thread m_thread; // last: it starts in the constructor and uses every member above
};

} // namespace kz
