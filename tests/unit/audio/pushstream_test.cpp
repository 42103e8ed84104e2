// The push stream: bytes come out in the order they went in, across the end of the ring; what does
// not fit is dropped and counted; a dry stream gives what it has; producer and consumer on two
// threads lose and tear nothing.
#include "audio/streams/pushstream.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <random>
#include <thread>
#include <vector>

namespace kz {
namespace {

const TAudioFormat kStereo{44100, 2};

// Bytes 0, 1, 2, ... from a running counter, so any lost, doubled or reordered byte shows.
QByteArray counting(qint64& next, qint64 n) {
    QByteArray bytes(n, Qt::Uninitialized);
    for (qint64 i = 0; i < n; ++i)
        bytes[i] = char(next++ & 0xff);
    return bytes;
}

bool continues(const QByteArray& bytes, qint64& expected) {
    for (char c : bytes)
        if (c != char(expected++ & 0xff)) return false;
    return true;
}

QByteArray readUpTo(TPushStream& stream, qint64 n) {
    QByteArray out(n, '\xee');
    out.resize(stream.read(out.data(), n));
    return out;
}

TEST(PushStream, KeepsOrderAcrossTheEndOfTheRing) {
    // Put and read sizes that do not divide the capacity walk the wrap point over every offset.
    struct Case {
        qint64 put, read;
    };
    for (const Case c : {Case{12, 12}, Case{28, 8}, Case{4, 36}, Case{36, 16}, Case{40, 40}}) {
        SCOPED_TRACE(testing::Message() << "put " << c.put << ", read " << c.read);
        TPushStream stream(kStereo, 40); // 10 frames
        qint64 written = 0, expected = 0;
        for (int round = 0; round < 50; ++round) {
            const qint64 fits = std::min(c.put, stream.capacity() - stream.available());
            EXPECT_EQ(stream.put(counting(written, fits).constData(), fits), fits);
            const qint64 queued = written - expected;
            const QByteArray out = readUpTo(stream, c.read);
            EXPECT_EQ(out.size(), std::min(c.read, queued));
            ASSERT_TRUE(continues(out, expected)) << "round " << round;
        }
        EXPECT_EQ(stream.droppedBytes(), 0);
    }
}

TEST(PushStream, OverflowKeepsWhatFitsAndCountsTheRest) {
    TPushStream stream(kStereo, 40);
    qint64 written = 0, expected = 0;
    EXPECT_EQ(stream.put(counting(written, 24).constData(), 24), 24);
    EXPECT_EQ(stream.put(counting(written, 30).constData(), 30), 16); // 16 fit, 14 lost
    EXPECT_EQ(stream.droppedBytes(), 14);
    EXPECT_EQ(stream.put(counting(written, 8).constData(), 8), 0); // full: all lost
    EXPECT_EQ(stream.droppedBytes(), 22);
    // The oldest audio stays: the first 40 bytes come out, the dropped tail never does.
    EXPECT_TRUE(continues(readUpTo(stream, 100), expected));
    EXPECT_EQ(expected, 40);
    EXPECT_EQ(stream.available(), 0);
    // Room again after the read; the stream goes on with what comes next.
    qint64 again = 1000;
    EXPECT_EQ(stream.put(counting(again, 8).constData(), 8), 8);
    qint64 check = 1000;
    EXPECT_TRUE(continues(readUpTo(stream, 8), check));
    EXPECT_EQ(stream.droppedBytes(), 22);
}

TEST(PushStream, DryStreamGivesWhatItHasInWholeFrames) {
    TPushStream stream(kStereo, 400);
    char buffer[64];
    EXPECT_EQ(stream.read(buffer, sizeof buffer), 0);

    qint64 written = 0, expected = 0;
    stream.put(counting(written, 10).constData(), 10); // two frames and half of a third
    EXPECT_EQ(stream.read(buffer, 7), 4) << "a request is rounded down to whole frames";
    EXPECT_EQ(stream.read(buffer + 4, 64), 4) << "the half frame waits";
    EXPECT_TRUE(continues(QByteArray(buffer, 8), expected));
    stream.put(counting(written, 2).constData(), 2); // completes the third frame
    const QByteArray third = readUpTo(stream, 64);
    EXPECT_EQ(third.size(), 4);
    EXPECT_TRUE(continues(third, expected));

    EXPECT_EQ(stream.put(nullptr, 8), 0);
    EXPECT_EQ(stream.put(buffer, -4), 0);
    EXPECT_EQ(stream.read(buffer, -4), 0);
    EXPECT_EQ(stream.droppedBytes(), 0);
}

TEST(PushStream, ClearDropsQueuedFramesOnly) {
    TPushStream stream(kStereo, 40);
    qint64 written = 0;
    stream.put(counting(written, 38).constData(), 38); // 9 frames and half of the tenth
    stream.clear();
    EXPECT_EQ(stream.available(), 2);
    stream.put(counting(written, 2).constData(), 2);
    qint64 expected = 36;
    EXPECT_TRUE(continues(readUpTo(stream, 40), expected));
    EXPECT_EQ(expected, 40);
    // After a clear the whole capacity is free again.
    EXPECT_EQ(stream.put(counting(written, 40).constData(), 40), 40);
}

TEST(PushStream, LatencyCapDropsTheOldestWholeFramesOnceTheBoundIsPassed) {
    // A producer whose clock runs ahead: the queue is trimmed back to `keep` when it passes `bound`,
    // the newest audio survives and the next byte read follows on from what was kept.
    struct Case {
        const char* what;
        qint64 queued, bound, keep, read, skipped;
    };
    const Case cases[] = {
        {"at the bound: nothing goes", 40, 40, 16, 4, 0},
        {"past the bound: back to keep", 60, 40, 16, 4, 44},
        {"keep rounds to whole frames", 62, 40, 18, 4, 44},
        {"no cap", 60, 0, 0, 4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TPushStream stream(kStereo, 80);
        stream.capLatency(c.bound, c.keep);
        qint64 written = 0;
        stream.put(counting(written, c.queued).constData(), c.queued);
        char buffer[8];
        EXPECT_EQ(stream.read(buffer, c.read), c.read);
        EXPECT_EQ(stream.skippedBytes(), c.skipped);
        EXPECT_EQ(stream.available(), c.queued - c.skipped - c.read);
        qint64 expected = c.skipped;
        EXPECT_TRUE(continues(QByteArray(buffer, int(c.read)), expected));
        EXPECT_TRUE(continues(readUpTo(stream, 80), expected));
    }
}

TEST(PushStream, CapacityIsWholeFramesAndTwoSecondsByDefault) {
    EXPECT_EQ(TPushStream(TAudioFormat{44100, 2}).capacity(), 2 * 44100 * 4);
    EXPECT_EQ(TPushStream(TAudioFormat{16000, 1}).capacity(), 2 * 16000 * 2);
    EXPECT_EQ(TPushStream(TAudioFormat{44100, 2}, 10).capacity(), 12);
    EXPECT_EQ(TPushStream(TAudioFormat{44100, 2}, 1).capacity(), 4);
    EXPECT_EQ(TPushStream(TAudioFormat{16000, 1}).format(), (TAudioFormat{16000, 1}));
}

TEST(PushStream, ProducerAndConsumerThreadsLoseNothing) {
    // Each frame holds a counter and its complement, so a torn or stale frame shows, and the counters
    // must come out gapless: the producer offers again whatever did not fit.
    constexpr int kFrames = 400000;
    TPushStream stream(kStereo, 4 * 1000);
    std::thread producer([&] {
        std::mt19937 random(1);
        std::vector<int16_t> chunk;
        int next = 0;
        while (next < kFrames) {
            const int frames = std::min<int>(1 + random() % 700, kFrames - next);
            chunk.resize(2 * frames);
            for (int i = 0; i < frames; ++i) {
                chunk[2 * i] = int16_t(next + i);
                chunk[2 * i + 1] = int16_t(~(next + i));
            }
            const char* data = reinterpret_cast<const char*>(chunk.data());
            qint64 left = 4 * frames;
            while (left > 0) {
                const qint64 kept = stream.put(data, left);
                data += kept;
                left -= kept;
                if (left > 0) std::this_thread::yield();
            }
            next += frames;
        }
    });
    std::mt19937 random(2);
    std::vector<int16_t> buffer(2 * 900);
    int expected = 0;
    bool intact = true;
    while (expected < kFrames && intact) {
        const qint64 n = stream.read(reinterpret_cast<char*>(buffer.data()), 4 * (1 + random() % 900));
        if (n == 0) std::this_thread::yield();
        for (qint64 i = 0; i < n / 4 && intact; ++i, ++expected)
            intact = buffer[2 * i] == int16_t(expected) && buffer[2 * i + 1] == int16_t(~expected);
    }
    producer.join();
    EXPECT_TRUE(intact) << "frame " << expected << " came out wrong";
    EXPECT_EQ(expected, kFrames);
    EXPECT_EQ(stream.available(), 0);
}

} // namespace
} // namespace kz
