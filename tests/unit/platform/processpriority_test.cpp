// Relief mode on Linux: every thread's nice value changes, and back.
#include "platform/niceprocesspriority.h"

#include <atomic>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

using namespace kz;

// A second thread records its kernel thread id, so the test can check that setHigh reaches a
// thread other than the one that called it.
TEST(LinuxProcessPriority, ChangesEveryThreadOrSaysItCannot) {
    std::atomic<pid_t> workerTid{0};
    std::atomic<bool> stop{false};
    std::thread worker([&] {
        workerTid = static_cast<pid_t>(syscall(SYS_gettid));
        while (!stop)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    // Wait until the worker has stored its id, so no check reads the 0 it started with.
    while (workerTid == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    TLinuxProcessPriority priority;
    // When setHigh(true) succeeds, the process and the worker thread must both be at kHighNice.
    if (priority.setHigh(true)) {
        EXPECT_EQ(getpriority(PRIO_PROCESS, 0), TLinuxProcessPriority::kHighNice);
        EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(workerTid.load())),
                  TLinuxProcessPriority::kHighNice);
    } else {
        // Without the privilege to raise it, nothing was raised.
        EXPECT_GE(getpriority(PRIO_PROCESS, 0), 0);
    }
    // Lowering the priority again may fail only if the nice value is still kHighNice. Either way,
    // the worker thread must end at nice 0.
    EXPECT_TRUE(priority.setHigh(false) || getpriority(PRIO_PROCESS, 0) == TLinuxProcessPriority::kHighNice);
    EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(workerTid.load())), 0);
    stop = true;
    worker.join();
}
