// The offline monitor's shared stream history: each reader gets the whole stream from its own
// position, blocks are kept once and only while needed, and a reader a whole history behind is
// dropped alone.
#include "offline/streamhistory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace kz;

namespace {

QByteArray block(int number) {
    return "[" + QByteArray::number(number) + "]";
}

QByteArray blocks(int from, int to) {
    QByteArray out;
    for (int i = from; i < to; ++i)
        out += block(i);
    return out;
}

void write(TStreamHistory& history, int from, int to) {
    for (int i = from; i < to; ++i)
        history.write(block(i).constData(), block(i).size());
}

QByteArray readAll(TStreamHistory::Reader& reader) {
    QByteArray out;
    char buffer[7]; // smaller than a block: reads cross block ends
    while (const qint64 n = reader.read(buffer, sizeof buffer))
        out.append(buffer, n);
    return out;
}

} // namespace

TEST(StreamHistory, EveryReaderGetsTheWholeStreamFromItsOwnStart) {
    TStreamHistory history(100);
    write(history, 0, 5);
    auto first = history.attach(100);
    write(history, 5, 10);
    auto second = history.attach(3); // joins three blocks before the end
    EXPECT_EQ(second->backlog(), 3);
    write(history, 10, 12);

    EXPECT_EQ(readAll(*first), blocks(0, 12));
    EXPECT_EQ(readAll(*second), blocks(7, 12));
    write(history, 12, 13);
    EXPECT_EQ(readAll(*first), block(12));
    EXPECT_EQ(readAll(*second), block(12));
}

TEST(StreamHistory, KeepsABlockOnlyWhileAReaderNeedsIt) {
    TStreamHistory history(100);
    write(history, 0, 6);
    auto ahead = history.attach(100);
    auto behind = history.attach(100);
    EXPECT_EQ(history.count(), 6);
    readAll(*ahead);
    EXPECT_EQ(history.count(), 6); // `behind` still needs them all

    EXPECT_EQ(behind->skip(block(0).size() + 1), block(0).size() + 1);
    EXPECT_EQ(history.count(), 5); // block 0 is done, block 1 partly read
    EXPECT_EQ(behind->backlog(), 5);
    // Peeking shows what lies ahead across blocks without moving the reader.
    EXPECT_EQ(behind->peek(5), blocks(1, 3).mid(1, 5));
    EXPECT_EQ(behind->peek(5), blocks(1, 3).mid(1, 5));
    EXPECT_EQ(readAll(*behind), blocks(1, 6).mid(1));
    EXPECT_EQ(history.count(), 0);

    // The last reader gone, the history keeps what comes for the next listener.
    behind.reset();
    ahead.reset();
    write(history, 6, 30);
    EXPECT_EQ(history.count(), 24);
    history.trimTo(20);
    EXPECT_EQ(history.count(), 20);
    auto late = history.attach(100);
    EXPECT_EQ(readAll(*late), blocks(10, 30));
}

TEST(StreamHistory, TrimmingNeverTakesWhatAReaderStillNeeds) {
    TStreamHistory history(100);
    write(history, 0, 30);
    auto reader = history.attach(25);
    history.trimTo(20);
    EXPECT_EQ(history.count(), 25);
    EXPECT_EQ(readAll(*reader), blocks(5, 30));
}

TEST(StreamHistory, AReaderAWholeHistoryBehindIsDroppedAlone) {
    TStreamHistory history(5);
    auto stalled = history.attach(0);
    auto reading = history.attach(0);
    for (int i = 0; i < 5; ++i) {
        write(history, i, i + 1);
        EXPECT_EQ(readAll(*reading), block(i));
    }
    EXPECT_EQ(history.count(), 5);
    EXPECT_FALSE(stalled->dropped());

    write(history, 5, 6); // the stalled reader would have six blocks to catch up: it goes
    EXPECT_TRUE(stalled->dropped());
    EXPECT_TRUE(stalled->droppedFlag().load());
    EXPECT_EQ(readAll(*stalled), QByteArray());
    EXPECT_EQ(stalled->backlog(), 0);
    EXPECT_FALSE(reading->dropped());
    EXPECT_EQ(readAll(*reading), block(5));
    EXPECT_EQ(history.readers(), 1);
    EXPECT_EQ(history.count(), 0); // nothing is held for the dropped reader
}

TEST(StreamHistory, WithoutReadersAFullHistoryKeepsTheNewestBlocks) {
    TStreamHistory history(5);
    write(history, 0, 8);
    EXPECT_EQ(history.count(), 5);
    auto reader = history.attach(100);
    EXPECT_EQ(readAll(*reader), blocks(3, 8)); // no gap: the newest five, in order
}

TEST(StreamHistory, ClearDropsEveryReader) {
    TStreamHistory history(10);
    write(history, 0, 3);
    auto reader = history.attach(10);
    history.clear();
    EXPECT_TRUE(reader->dropped());
    EXPECT_EQ(history.count(), 0);
    write(history, 3, 4);
    EXPECT_EQ(readAll(*reader), QByteArray());
}

// One writer and three readers on their own threads, as the source listener and the web clients
// run: each reader sees the stream in order without a gap (ThreadSanitizer checks the locking).
TEST(StreamHistory, ConcurrentReadersEachSeeTheWholeStream) {
    constexpr int kBlocks = 2000;
    TStreamHistory history(kBlocks); // room for all: a reader that is not scheduled for a while stays
    std::vector<std::unique_ptr<TStreamHistory::Reader>> readers;
    for (int i = 0; i < 3; ++i)
        readers.push_back(history.attach(0));
    std::vector<QByteArray> got(readers.size());
    std::atomic<bool> written{false};
    std::vector<std::thread> threads;
    for (size_t i = 0; i < readers.size(); ++i)
        threads.emplace_back([&, i] {
            for (;;) {
                const bool last = written.load();
                got[i] += readAll(*readers[i]);
                if (last) break;
                std::this_thread::yield();
            }
        });
    write(history, 0, kBlocks);
    written = true;
    for (auto& t : threads)
        t.join();
    for (const QByteArray& g : got)
        EXPECT_EQ(g, blocks(0, kBlocks));
    EXPECT_EQ(history.count(), 0);
}
