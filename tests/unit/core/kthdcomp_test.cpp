// The worker component: one job at a time, steps on the main thread, the end reported there.
#include "core/errorpath.h"
#include "core/kthdcomp.h"
#include "core/messagetexts.h"

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>

using namespace kz;

TEST(KThdComp, OneJobAtATimeWithStepsOnTheMainThread) {
    TKThdComp component(TJobPriority::Lower);
    std::atomic<bool> release{false};
    QThread* stepThread = nullptr;
    QThread* terminateThread = nullptr;
    int applied = 0;
    component.setExecute([&](TKThdComp& c) {
        // A display change applied synchronously: the job goes on only after the main thread ran it.
        c.synchronize([&] {
            stepThread = QThread::currentThread();
            ++applied;
        });
        EXPECT_EQ(applied, 1);
        while (!release && !c.stopRequested())
            QThread::msleep(1);
    });
    component.setOnTerminate([&] { terminateThread = QThread::currentThread(); });
    component.start();
    EXPECT_TRUE(component.running());
    // The refusal speaks the chosen language; without one, English.
    const auto refusal = [&] {
        try {
            component.start();
            ADD_FAILURE() << "a second start must be refused";
        } catch (const TKazaguruError& e) {
            return e.message();
        }
        return QString();
    };
    EXPECT_EQ(refusal(), QStringLiteral("This job is already running: try again once it has finished."));
    const MessageTexts::Lookup before = MessageTexts::install([](const char* key) {
        return QByteArray(key) == "MSG_THREAD_RUNNING" ? QStringLiteral("スレッドを２重に起動できません")
                                                       : QString();
    });
    EXPECT_EQ(refusal(), QStringLiteral("スレッドを２重に起動できません"));
    MessageTexts::install(before);
    release = true;
    ASSERT_TRUE(component.waitFinished(5000));
    EXPECT_EQ(stepThread, QThread::currentThread());
    EXPECT_EQ(terminateThread, QThread::currentThread());
    EXPECT_FALSE(component.running());

    // Once it has ended it can run again.
    release = false;
    component.start();
    component.stop();
    EXPECT_TRUE(component.waitFinished(5000));
}

TEST(KThdComp, DestroyingWaitsForAJobInTheMiddleOfASynchronize) {
    std::atomic<bool> inJob{false};
    bool stepRan = false;
    {
        TKThdComp component;
        component.setExecute([&](TKThdComp& c) {
            inJob = true;
            QThread::msleep(50); // the owner is already destroying the component by now
            c.synchronize([&] { stepRan = true; });
        });
        component.start();
        while (!inJob)
            QThread::msleep(1);
    }                      // must neither hang nor crash
    EXPECT_FALSE(stepRan); // a step asked for after the stop is not run
}

TEST(KThdComp, AFailingJobEndsQuietly) {
    TKThdComp component;
    bool terminated = false;
    component.setExecute([](TKThdComp&) { throw std::runtime_error("network down"); });
    component.setOnTerminate([&] { terminated = true; });
    component.start();
    EXPECT_TRUE(component.waitFinished(5000));
    EXPECT_TRUE(terminated);
}

TEST(KThdComp, APauseEndsOnAWakeOrAStopAndKeepsAWakeThatCameEarly) {
    // Pauses far longer than the test may take: each one must end by what the owner does.
    constexpr int kLong = 600000;
    TKThdComp component;
    std::atomic<int> stage{0};
    std::atomic<bool> afterStop{true};
    component.setExecute([&](TKThdComp& c) {
        EXPECT_TRUE(c.pause(20)); // nothing asked: it sleeps its time and goes on
        stage = 1;
        EXPECT_TRUE(c.pause(kLong)); // woken while pausing
        stage = 2;
        while (stage != 3)
            QThread::msleep(1);
        EXPECT_TRUE(c.pause(kLong)); // woken before it began: returns at once
        stage = 4;
        afterStop = c.pause(kLong); // stopped while pausing
    });
    component.start();
    while (stage != 1)
        QThread::msleep(1);
    QThread::msleep(20); // most likely inside the pause by now; a wake just before counts too
    component.wake();
    while (stage != 2)
        QThread::msleep(1);
    component.wake();
    stage = 3;
    while (stage != 4)
        QThread::msleep(1);
    component.stop();
    ASSERT_TRUE(component.waitFinished(10000));
    EXPECT_FALSE(afterStop);
}
