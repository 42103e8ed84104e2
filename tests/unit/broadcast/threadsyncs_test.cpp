// Hand-over of encoded chunks and meter copies to the main thread.
#include "broadcast/recording.h"
#include "broadcast/threadsyncs.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using namespace kz;

// Both queues must get every chunk in order. deliverEncoded runs on another thread while the main
// thread runs no events, and returns true each time. The drain step waits for processEvents, where
// five chunks cause one call, not five.
TEST(ThreadSyncs, AProducerNeverWaitsForTheMainThreadAndEveryQueueGetsEachChunk) {
    TThreadSyncs syncs;
    auto connection = std::make_shared<TChunkQueue>();
    auto recording = std::make_shared<TChunkQueue>();
    connection->setAccepting(true);
    recording->setAccepting(true);
    syncs.addQueue(connection);
    syncs.addQueue(recording);
    int drains = 0;
    syncs.setDrainStep([&] { ++drains; });
    // The main thread runs no event here: a producer that waited for it would never return.
    std::thread producer([&] {
        for (char c = 'a'; c <= 'e'; ++c) {
            const char chunk[2] = {c, c};
            EXPECT_TRUE(syncs.deliverEncoded(chunk, 2));
        }
    });
    producer.join();
    // Zero here shows the producer only queued a wake-up; the drain step itself runs in the main
    // thread's event loop.
    EXPECT_EQ(drains, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(drains, 1); // one wake-up for the chunks that arrived meanwhile
    for (const auto& queue : {connection, recording}) {
        QByteArray got;
        // pop gives an empty optional once the queue is empty, which ends the loop.
        while (const auto chunk = queue->pop())
            got += *chunk;
        EXPECT_EQ(got, QByteArray("aabbccddee"));
    }
}

// A chunk delivered on the main thread is drained before deliverEncoded returns, so sent holds it
// at once. After close, delivery returns false and queues nothing. After open, a removed queue is
// skipped even though delivery succeeds.
TEST(ThreadSyncs, TheMainThreadsOwnChunkIsDrainedAtOnceAndAClosedHandOverTakesNothing) {
    TThreadSyncs syncs;
    auto queue = std::make_shared<TChunkQueue>();
    queue->setAccepting(true);
    syncs.addQueue(queue);
    QByteArray sent;
    syncs.setDrainStep([&] {
        while (const auto chunk = queue->pop())
            sent += *chunk;
    });
    EXPECT_TRUE(syncs.deliverEncoded("header", 6)); // a header written at the start
    EXPECT_EQ(sent, QByteArray("header"));
    syncs.close();
    EXPECT_FALSE(syncs.deliverEncoded("late", 4));
    EXPECT_EQ(queue->queuedBytes(), 0);
    syncs.open();
    syncs.removeQueue(queue);
    EXPECT_TRUE(syncs.deliverEncoded("gone", 4)); // a removed queue gets nothing
    EXPECT_EQ(queue->queuedBytes(), 0);
}

// Seven one-frame writes give seven copies, and collectMeterCopies keeps the newest six. Frame 1
// is dropped, leaving values 2 to 7 from front to back.
TEST(ThreadSyncs, MeterQueueKeepsTheNewestSix) {
    TThreadSyncs syncs;
    TFrameRing ring(44100);
    syncs.setMeterSource(&ring);
    std::thread capture([&] {
        for (int16_t c = 1; c <= 7; ++c) {
            const int16_t frame[2] = {c, c};
            ring.write(frame, 1, std::uint64_t(c)); // never waits
        }
    });
    capture.join();
    EXPECT_TRUE(syncs.MeterQueue.empty()); // nothing reaches the meters before they collect
    syncs.collectMeterCopies();
    ASSERT_EQ(syncs.MeterQueue.size(), 6u);
    const auto first = [](const QByteArray& b) { return reinterpret_cast<const int16_t*>(b.constData())[0]; };
    EXPECT_EQ(first(syncs.MeterQueue.front()), 2);
    EXPECT_EQ(first(syncs.MeterQueue.back()), 7);
    // A long stretch comes in blocks of at most 100 ms.
    std::vector<int16_t> second(2 * 44100, 9);
    ring.write(second.data(), 44100, 8);
    syncs.collectMeterCopies();
    // One second of frames is split into blocks of at most kMeterBlockFrames, and the newest block
    // is full: 4 bytes per frame, two 16-bit channels.
    EXPECT_EQ(syncs.MeterQueue.back().size(), TThreadSyncs::kMeterBlockFrames * 4);
}

// Before close, the file starts with a header whose sizes are zero, and close writes the final
// sizes. After three 17640-byte blocks, offset 4 holds the file size minus 8 and offset 40 the
// size minus 44. Offsets 24 and 28 hold 44100 Hz and 176400 bytes per second, that is 44100 × 2
// channels × 2 bytes.
TEST(WaveRecorder, HeaderCarriesTheFinalSizes) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("rec.wav"));
    {
        TWaveRecorder wave(path);
        const QByteArray block(17640, '\x01');
        std::thread capture([&] {
            for (int i = 0; i < 3; ++i)
                wave.append(block.constData(), block.size());
        });
        capture.join();
        QFile unfinished(path);
        ASSERT_TRUE(unfinished.open(QIODevice::ReadOnly));
        EXPECT_EQ(unfinished.read(44), WriteWaveHeader(0)); // cut off now, it would still open
        wave.close();
        wave.append(block.constData(), block.size()); // after the close nothing is written
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    ASSERT_EQ(bytes.size(), 44 + 3 * 17640);
    EXPECT_EQ(bytes.left(44), WriteWaveHeader(3 * 17640));
    const auto le32 = [&](int at) { return qFromLittleEndian<quint32>(bytes.constData() + at); };
    EXPECT_EQ(le32(4), static_cast<quint32>(bytes.size() - 8));
    EXPECT_EQ(le32(40), static_cast<quint32>(bytes.size() - 44));
    EXPECT_EQ(le32(24), 44100u);
    EXPECT_EQ(le32(28), 176400u);
}

// The directory "missing" does not exist, so the file cannot be created, and the constructor
// reports that by throwing.
TEST(WaveRecorder, UncreatableFileThrowsWithTheReason) {
    QTemporaryDir dir;
    EXPECT_THROW(TWaveRecorder(dir.filePath(QStringLiteral("missing/rec.wav"))), std::exception);
}
