// The worker thread fed by posts: copies, the stop, the end by the callback and its report to the
// owner thread, the queue limit.
#include "core/vsthread.h"

#include "core/errorpath.h"

#include <QCoreApplication>
#include <QThread>
#include <gtest/gtest.h>

#include <QStringList>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using kz::TVSThread;
using namespace std::chrono_literals;

namespace {

constexpr auto kPatience = 5s; // generous: a loaded machine must not fail these tests

// Records every call of the callback. The first call can be held at a gate, so that the posts
// after it stay queued until the test opens the gate.
class VSThreadTest : public ::testing::Test {
protected:
    struct Call {
        std::string bytes; // what the callback saw behind the pointer
        const char* data;
        qint64 length, a, b;
    };

    void TearDown() override { openGate(); } // never leave the worker stuck when a check failed

    // A fresh thread and record; the thread before, if any, is destroyed first.
    TVSThread& start(bool holdFirst, bool answer = true) {
        m_thread.reset();
        {
            std::lock_guard guard(m_lock);
            m_calls.clear();
            m_holdFirst = holdFirst;
            m_answer = answer;
            m_gateOpen = false;
        }
        m_thread = std::make_unique<TVSThread>(
            [this](TVSThread&, const char* data, qint64 length, qint64 a, qint64 b) {
                std::unique_lock lock(m_lock);
                m_calls.push_back({data && length > 0 ? std::string(data, size_t(length)) : std::string(),
                                   data, length, a, b});
                m_changed.notify_all();
                if (m_holdFirst && m_calls.size() == 1) m_changed.wait(lock, [this] { return m_gateOpen; });
                return m_answer;
            });
        return *m_thread;
    }

    void openGate() {
        std::lock_guard guard(m_lock);
        m_gateOpen = true;
        m_changed.notify_all();
    }

    bool waitForCalls(size_t n) {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, kPatience, [&] { return m_calls.size() >= n; });
    }

    std::vector<Call> calls() {
        std::lock_guard guard(m_lock);
        return m_calls;
    }

    std::vector<qint64> valuesOfA() {
        std::vector<qint64> values;
        for (const Call& call : calls())
            values.push_back(call.a);
        return values;
    }

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<Call> m_calls;
    bool m_holdFirst = false;
    bool m_answer = true;
    bool m_gateOpen = false;
    std::unique_ptr<TVSThread> m_thread; // last: destroyed while the recorder still exists
};

// Waits without processing events, so that a queued termination step cannot run meanwhile.
template <typename Predicate> bool waitWithoutEvents(Predicate done) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

} // namespace

TEST_F(VSThreadTest, CopyModeCopiesBeforePostReturnsAndPassesTheValues) {
    for (const bool copyMode : {true, false}) {
        SCOPED_TRACE(copyMode ? "copy mode" : "no copy");
        TVSThread& thread = start(true);
        thread.setCopyMode(copyMode);
        thread.post(nullptr, 0, 0, 0); // held at the gate
        ASSERT_TRUE(waitForCalls(1));

        char buffer[] = "original";
        thread.post(buffer, 8, 7, -9);
        std::memcpy(buffer, "changed!", 8); // the producer reuses its buffer at once
        openGate();
        ASSERT_TRUE(waitForCalls(2));

        const Call call = calls()[1];
        EXPECT_EQ(call.length, 8);
        EXPECT_EQ(call.a, 7);
        EXPECT_EQ(call.b, -9);
        if (copyMode) {
            EXPECT_NE(call.data, buffer);
            EXPECT_EQ(call.bytes, "original");
        } else {
            EXPECT_EQ(call.data, buffer); // without copy mode the producer's own buffer is passed
        }
        thread.stop();
        ASSERT_TRUE(thread.waitFinished(5000));
    }
}

TEST_F(VSThreadTest, StopRunsNoQueuedPostAndFreesThem) {
    TVSThread& thread = start(true);
    thread.setCopyMode(true);
    thread.post("first", 5, 0, 0);
    ASSERT_TRUE(waitForCalls(1));
    const char block[] = "pcm block";
    for (qint64 i = 1; i <= 5; ++i)
        thread.post(block, sizeof block, i, 0);
    EXPECT_EQ(thread.pendingCount(), 5);

    thread.stop();
    EXPECT_EQ(thread.pendingCount(), 5);     // still listed until the thread ends
    thread.post(block, sizeof block, 99, 0); // after the stop: not taken
    EXPECT_EQ(thread.pendingCount(), 5);
    openGate();

    ASSERT_TRUE(thread.waitFinished(5000));
    EXPECT_EQ(thread.pendingCount(), 0); // the copies went with the queue (ASan checks they are freed)
    EXPECT_EQ(valuesOfA(), std::vector<qint64>{0});
}

TEST_F(VSThreadTest, CallbackAnsweringFalseEndsTheThreadAndTheOwnerThreadLearnsIt) {
    TVSThread& thread = start(true, false);
    QThread* handlerThread = nullptr;
    int handlerRuns = 0;
    bool finishedInHandler = false;
    thread.setOnTerminate([&] {
        handlerThread = QThread::currentThread();
        finishedInHandler = thread.finished();
        ++handlerRuns;
    });
    thread.setCopyMode(true);
    thread.post("a", 1, 1, 0);
    ASSERT_TRUE(waitForCalls(1));
    thread.post("b", 1, 2, 0);
    thread.post("c", 1, 3, 0);
    openGate();

    // The thread ends and frees the posts behind the one that answered false ...
    ASSERT_TRUE(waitWithoutEvents([&] { return thread.pendingCount() == 0; }));
    std::this_thread::sleep_for(50ms);
    // ... but only the owner thread's event processing makes that known.
    EXPECT_FALSE(thread.finished());
    EXPECT_EQ(handlerRuns, 0);

    ASSERT_TRUE(thread.waitFinished(5000));
    EXPECT_EQ(handlerRuns, 1);
    EXPECT_EQ(handlerThread, QCoreApplication::instance()->thread());
    EXPECT_TRUE(finishedInHandler);
    EXPECT_EQ(valuesOfA(), std::vector<qint64>{1});

    thread.post("d", 1, 4, 0); // an ended thread takes no more posts
    EXPECT_EQ(thread.pendingCount(), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(handlerRuns, 1);
}

TEST_F(VSThreadTest, QueueLimitDropsTheOldestWaitingPosts) {
    const struct {
        qint64 limit;
        std::vector<qint64> seen; // values of A reaching the callback; post 0 is held at the gate
        qint64 dropped;
    } cases[] = {
        {0, {0, 1, 2, 3, 4, 5}, 0}, // no bound
        {1, {0, 5}, 4},
        {3, {0, 3, 4, 5}, 2},
        {5, {0, 1, 2, 3, 4, 5}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("limit " + std::to_string(c.limit));
        TVSThread& thread = start(true);
        thread.setCopyMode(true);
        thread.setQueueLimit(c.limit);
        thread.post("x", 1, 0, 0);
        ASSERT_TRUE(waitForCalls(1));
        for (qint64 a = 1; a <= 5; ++a)
            thread.post("x", 1, a, 0);
        EXPECT_EQ(thread.pendingCount(), qint64(c.seen.size()) - 1);
        EXPECT_EQ(thread.droppedCount(), c.dropped);

        openGate();
        ASSERT_TRUE(waitForCalls(c.seen.size()));
        EXPECT_EQ(valuesOfA(), c.seen);
        thread.stop();
        ASSERT_TRUE(thread.waitFinished(5000));
    }
}

TEST(VSThread, ThrowingCallbackEndsTheThreadAndReachesTheErrorPathOnTheOwnerThread) {
    QStringList reported;
    QThread* reportThread = nullptr;
    const auto previous = kz::ErrorPath::install([&](const std::exception& e) {
        reported << kz::errorMessage(e);
        reportThread = QThread::currentThread();
    });
    TVSThread thread([](TVSThread&, const char*, qint64, qint64, qint64) -> bool {
        throw kz::TKazaguruError(QStringLiteral("encoder failed"));
    });
    thread.post(nullptr, 0, 0, 0);
    thread.post(nullptr, 0, 0, 0);
    const bool finished = thread.waitFinished(5000);
    kz::ErrorPath::install(previous);

    ASSERT_TRUE(finished);
    EXPECT_EQ(reported, QStringList{QStringLiteral("encoder failed")});
    EXPECT_EQ(reportThread, QCoreApplication::instance()->thread());
    EXPECT_EQ(thread.pendingCount(), 0);
}

TEST_F(VSThreadTest, DestroyedBeforeItsTerminationStepNeverCallsTheHandler) {
    auto handlerRan = std::make_shared<bool>(false);
    TVSThread& thread = start(false);
    thread.setCopyMode(true);
    thread.setOnTerminate([handlerRan] { *handlerRan = true; });
    for (qint64 a = 0; a < 100; ++a)
        thread.post("pcm", 3, a, 0);
    thread.stop();
    ASSERT_TRUE(waitWithoutEvents([&] { return thread.pendingCount() == 0; }));
    m_thread.reset(); // the termination step is queued by now or never will be
    QCoreApplication::processEvents();
    EXPECT_FALSE(*handlerRan);
}
