// The byte queue between threads: capacity, the one read wait, block boundaries, and order under
// a writer, a reader and a trimmer running at once.
#include "core/memoryqueue.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

using kz::TMemoryQueue;
using namespace std::chrono_literals;

namespace {

// Everything the queue holds now, without waiting.
QByteArray drain(TMemoryQueue& queue) {
    queue.setReadWait(0);
    QByteArray out(static_cast<qsizetype>(queue.unreadBytes()) + 16, '\0');
    out.resize(queue.read(out.data(), out.size()));
    return out;
}

void writeText(TMemoryQueue& queue, const std::string& text) {
    queue.write(text.data(), static_cast<qint64>(text.size()));
}

} // namespace

TEST(MemoryQueue, FullQueueStoresNothingAndDropsTheOldestOnlyWhenAsked) {
    const struct {
        bool dropWhenFull;
        int countAfter;
        char firstLeft;
        char lastLeft;
    } cases[] = {
        {true, 99, 1, 99},   // block 0 dropped, block 100 not stored
        {false, 100, 0, 99}, // nothing dropped, block 100 not stored either
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dropWhenFull ? "drop when full" : "keep when full");
        TMemoryQueue queue;
        queue.setCapacity(100);
        queue.setDropWhenFull(c.dropWhenFull);
        for (char i = 0; i < 100; ++i)
            queue.write(&i, 1);
        ASSERT_EQ(queue.count(), 100);
        const char extra = 100;
        queue.write(&extra, 1);
        EXPECT_EQ(queue.count(), c.countAfter);
        EXPECT_EQ(queue.unreadBytes(), c.countAfter);
        const QByteArray left = drain(queue);
        ASSERT_EQ(left.size(), c.countAfter);
        EXPECT_EQ(left.front(), c.firstLeft);
        EXPECT_EQ(left.back(), c.lastLeft);
        for (qsizetype i = 1; i < left.size(); ++i)
            ASSERT_EQ(left[i], left[i - 1] + 1) << "at " << i;
        EXPECT_EQ(queue.count(), 0);
    }
}

TEST(MemoryQueue, IgnoresEmptyWritesAndEmptyReads) {
    TMemoryQueue queue;
    queue.write("abc", 0);
    queue.write("abc", -3);
    queue.write(nullptr, 3);
    EXPECT_EQ(queue.count(), 0);
    EXPECT_EQ(queue.unreadBytes(), 0);

    writeText(queue, "abc");
    char buffer[4] = {};
    EXPECT_EQ(queue.read(buffer, 0), 0);
    EXPECT_EQ(queue.read(buffer, -1), 0);
    EXPECT_EQ(queue.unreadBytes(), 3);
}

TEST(MemoryQueue, ReadsAcrossBlockBoundariesAndFreesExhaustedBlocks) {
    const struct {
        std::vector<int> reads;
        std::vector<std::string> expected;
        int countAfter;
        qint64 unreadAfter;
    } cases[] = {
        {{2}, {"ab"}, 3, 8},
        {{3}, {"abc"}, 2, 7}, // the exhausted head block is freed at once
        {{4}, {"abcd"}, 2, 6},
        {{10}, {"abcdefghij"}, 0, 0},
        {{20}, {"abcdefghij"}, 0, 0}, // more than there is: what there is
        {{2, 2, 6}, {"ab", "cd", "efghij"}, 0, 0},
        {{1, 5, 1}, {"a", "bcdef", "g"}, 1, 3},
        {{10, 3}, {"abcdefghij", ""}, 0, 0},
    };
    for (const auto& c : cases) {
        TMemoryQueue queue;
        queue.setReadWait(0);
        for (const char* block : {"abc", "de", "fghij"})
            writeText(queue, block);
        std::string trace;
        for (size_t i = 0; i < c.reads.size(); ++i) {
            trace += std::to_string(c.reads[i]) + " ";
            SCOPED_TRACE("reads " + trace);
            std::string out(static_cast<size_t>(c.reads[i]), '\0');
            out.resize(static_cast<size_t>(queue.read(out.data(), c.reads[i])));
            EXPECT_EQ(out, c.expected[i]);
        }
        SCOPED_TRACE("after reads " + trace);
        EXPECT_EQ(queue.count(), c.countAfter);
        EXPECT_EQ(queue.unreadBytes(), c.unreadAfter);
    }
}

TEST(MemoryQueue, TrimKeepsTheNewestBlocksAndClearEmpties) {
    TMemoryQueue queue;
    for (const char* block : {"abc", "de", "fg", "hi", "jk"})
        writeText(queue, block);
    queue.setReadWait(0);
    char first = 0;
    ASSERT_EQ(queue.read(&first, 1), 1); // the head block is now partly read

    queue.trimTo(2);
    EXPECT_EQ(queue.count(), 2);
    EXPECT_EQ(queue.unreadBytes(), 4);
    EXPECT_EQ(drain(queue), QByteArray("hijk"));

    for (const char* block : {"ab", "cd"})
        writeText(queue, block);
    queue.trimTo(-1);
    EXPECT_EQ(queue.count(), 0);
    EXPECT_EQ(queue.unreadBytes(), 0);

    for (const char* block : {"ab", "cd"})
        writeText(queue, block);
    ASSERT_EQ(queue.read(&first, 1), 1);
    queue.clear();
    EXPECT_EQ(queue.count(), 0);
    EXPECT_EQ(queue.unreadBytes(), 0);
    EXPECT_EQ(drain(queue), QByteArray());
}

TEST(MemoryQueue, ReadWaitsOnceWhenTheQueueRunsEmpty) {
    const struct {
        const char* what;
        const char* held;
        qint64 expected;
    } cases[] = {
        {"empty queue", "", 0},
        {"runs empty mid-read", "abc", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TMemoryQueue queue; // the default read wait of 100 ms
        writeText(queue, c.held);
        char buffer[10];
        QElapsedTimer clock;
        clock.start();
        EXPECT_EQ(queue.read(buffer, sizeof buffer), c.expected);
        EXPECT_GE(clock.elapsed(), 90);
        EXPECT_LT(clock.elapsed(), 5000);
    }
}

TEST(MemoryQueue, NoReadWaitReturnsAtOnce) {
    TMemoryQueue queue;
    queue.setReadWait(0);
    char buffer[10];
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(queue.read(buffer, sizeof buffer), 0);
    EXPECT_LT(clock.elapsed(), 1000); // 20 waits of the default would take 2 s
}

TEST(MemoryQueue, WriterFillsTheQueueDuringTheReadersOneWait) {
    TMemoryQueue queue;
    queue.setReadWait(1000);
    std::thread writer([&] {
        std::this_thread::sleep_for(20ms);
        writeText(queue, "xyz");
    });
    char buffer[4] = {};
    QElapsedTimer clock;
    clock.start();
    // If the wait held the lock, the write could only land after the read gave up. The queue runs
    // empty again after "xyz": a second wait would take another second.
    const qint64 got = queue.read(buffer, sizeof buffer);
    const qint64 elapsed = clock.elapsed();
    writer.join();
    ASSERT_EQ(got, 3);
    EXPECT_EQ(std::string(buffer, 3), "xyz");
    EXPECT_LT(elapsed, 1900);
}

// A writer, a reader and a trimmer at once. The writer numbers every 32-bit word by block and by
// position in its block; blocks and reads are whole words, so a word stream can be checked: each
// word follows the one before in its block, or starts a later block (after a gap where a trim or
// a full queue dropped blocks).
TEST(MemoryQueue, KeepsOrderUnderConcurrentWriteReadAndTrim) {
    TMemoryQueue queue;
    queue.setReadWait(1);
    queue.setCapacity(64);
    std::atomic<bool> done{false};

    auto word = [](uint32_t block, uint32_t pos) { return (block << 8) | pos; };
    std::thread writer([&] {
        std::minstd_rand random(1);
        std::vector<uint32_t> words;
        for (uint32_t block = 1; !done; ++block) {
            words.resize(1 + random() % 64);
            for (uint32_t pos = 0; pos < words.size(); ++pos)
                words[pos] = word(block, pos);
            queue.write(reinterpret_cast<const char*>(words.data()), qint64(words.size() * sizeof(uint32_t)));
            if (block % 16 == 0) std::this_thread::yield();
        }
    });
    std::thread trimmer([&] {
        while (!done) {
            queue.trimTo(20);
            std::this_thread::sleep_for(1ms);
        }
    });

    qint64 wordsRead = 0;
    qint64 faults = 0;
    std::string firstFault;
    std::thread reader([&] {
        std::minstd_rand random(2);
        std::vector<uint32_t> buffer(200);
        uint32_t previous = 0; // block 0 is never written
        while (!done) {
            const qint64 want = qint64(1 + random() % buffer.size()) * qint64(sizeof(uint32_t));
            const qint64 got = queue.read(reinterpret_cast<char*>(buffer.data()), want);
            if (got % qint64(sizeof(uint32_t)) != 0) {
                if (faults++ == 0) firstFault = "read of " + std::to_string(got) + " bytes";
                return;
            }
            for (qint64 i = 0; i < got / qint64(sizeof(uint32_t)); ++i) {
                const uint32_t w = buffer[size_t(i)];
                const bool next = w == previous + 1 && (w >> 8) == (previous >> 8);
                const bool newBlock = (w & 0xFF) == 0 && (w >> 8) > (previous >> 8);
                if (!next && !newBlock && faults++ == 0)
                    firstFault = std::to_string(w) + " after " + std::to_string(previous);
                previous = w;
                ++wordsRead;
            }
        }
    });

    std::this_thread::sleep_for(300ms);
    done = true;
    writer.join();
    trimmer.join();
    reader.join();

    EXPECT_EQ(faults, 0) << "first fault: " << firstFault;
    EXPECT_GT(wordsRead, 0);
    const qint64 left = queue.unreadBytes();
    EXPECT_EQ(drain(queue).size(), left);
    EXPECT_EQ(queue.count(), 0);
}
