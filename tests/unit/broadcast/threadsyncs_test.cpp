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

using namespace kz;

TEST(ThreadSyncs, ProducerWaitsUntilItsChunkIsWrittenInOrder) {
    TThreadSyncs syncs;
    QByteArray written;
    syncs.setSendStep([&](const QByteArray& b) { written += b; });
    std::atomic<int> delivered{0};
    std::thread producer([&] {
        for (char c = 'a'; c <= 'e'; ++c) {
            const char chunk[2] = {c, c};
            syncs.deliverEncoded(chunk, 2);
            // Each return means the main thread has written this chunk.
            delivered = delivered + 1;
        }
    });
    QElapsedTimer t;
    t.start();
    while (delivered < 5 && t.elapsed() < 3000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    producer.join();
    EXPECT_EQ(written, QByteArray("aabbccddee"));
    EXPECT_EQ(syncs.pendingCount(), 0u);
}

TEST(ThreadSyncs, FullBacklogHoldsTheProducerUntilItDrains) {
    TThreadSyncs syncs;
    bool full = true;
    int sent = 0;
    syncs.setSendStep([&](const QByteArray&) { ++sent; });
    syncs.setBacklogFull([&] { return full; });
    std::atomic<bool> returned{false};
    std::thread producer([&] {
        syncs.deliverEncoded("x", 1);
        returned = true;
    });
    QTest::qWait(200);
    EXPECT_EQ(sent, 1);
    EXPECT_FALSE(returned); // written, but held back while the backlog is full
    syncs.backlogDrained();
    QTest::qWait(50);
    EXPECT_FALSE(returned); // still full
    full = false;
    syncs.backlogDrained();
    producer.join();
    EXPECT_TRUE(returned);
}

TEST(ThreadSyncs, CloseReleasesAWaitingProducerAndRefusesLaterChunks) {
    TThreadSyncs syncs;
    syncs.setSendStep([](const QByteArray&) {});
    std::atomic<bool> returned{false};
    std::thread producer([&] {
        syncs.deliverEncoded("x", 1); // the main thread never runs its send step
        returned = true;
    });
    QElapsedTimer t;
    t.start();
    while (syncs.pendingCount() == 0 && t.elapsed() < 2000)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    syncs.close();
    producer.join();
    EXPECT_TRUE(returned);
    EXPECT_FALSE(syncs.deliverEncoded("y", 1));
    QCoreApplication::processEvents(); // the stale queued call finds nothing to send
}

TEST(ThreadSyncs, MeterQueueKeepsTheNewestSix) {
    TThreadSyncs syncs;
    std::thread capture([&] {
        for (char c = '1'; c <= '7'; ++c)
            syncs.postMeterCopy(&c, 1); // never waits
        syncs.postMeterCopy("", 0);     // an empty block adds nothing
    });
    capture.join();
    EXPECT_TRUE(syncs.MeterQueue.empty()); // nothing reaches the meters before they collect
    syncs.collectMeterCopies();
    ASSERT_EQ(syncs.MeterQueue.size(), 6u);
    EXPECT_EQ(syncs.MeterQueue.front(), QByteArray("2"));
    EXPECT_EQ(syncs.MeterQueue.back(), QByteArray("7"));
}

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

TEST(WaveRecorder, UncreatableFileThrowsWithTheReason) {
    QTemporaryDir dir;
    EXPECT_THROW(TWaveRecorder(dir.filePath(QStringLiteral("missing/rec.wav"))), std::exception);
}
