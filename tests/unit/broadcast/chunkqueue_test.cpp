// The queue between the encoders and a connection: never waits, drops whole chunks, tells each
// episode of drops once and lets a decoder start again from the stream's header.
#include "broadcast/chunkqueue.h"

#include <gtest/gtest.h>
#include <thread>

using namespace kz;

namespace {

QByteArray chunk(char c, int size = 4) {
    return QByteArray(size, c);
}

bool push(TChunkQueue& q, const QByteArray& bytes) {
    return q.push(bytes.constData(), bytes.size());
}

QByteArray popAll(TChunkQueue& q) {
    QByteArray all;
    while (const auto c = q.pop())
        all += *c + '|';
    return all;
}

} // namespace

TEST(ChunkQueue, FullQueueDropsWholeChunksAndCountsOneEpisodePerRun) {
    TChunkQueue q(10);
    q.setAccepting(true);
    EXPECT_TRUE(push(q, chunk('a')));
    EXPECT_TRUE(push(q, chunk('b')));
    EXPECT_FALSE(push(q, chunk('c'))); // 12 > 10: dropped whole, not cut to fit
    EXPECT_FALSE(push(q, chunk('d')));
    EXPECT_EQ(q.dropEpisodes(), 1);
    EXPECT_EQ(popAll(q), "aaaa|bbbb|");
    EXPECT_TRUE(push(q, chunk('e'))); // room again: the episode is over
    EXPECT_TRUE(push(q, chunk('f')));
    EXPECT_FALSE(push(q, chunk('g'))); // a second episode
    EXPECT_EQ(q.dropEpisodes(), 2);
    EXPECT_EQ(q.droppedChunks(), 3);
    EXPECT_EQ(q.droppedBytes(), 12);
    EXPECT_EQ(popAll(q), "eeee|ffff|");
}

TEST(ChunkQueue, TheHeaderGoesFirstAfterDropsAndAfterAStartNeverElse) {
    TChunkQueue q(20);
    q.setRestartHeader("HH");
    q.setAccepting(true); // a connection that picks the stream up: the header first
    EXPECT_TRUE(push(q, chunk('a', 8)));
    EXPECT_TRUE(push(q, chunk('b', 8)));
    EXPECT_EQ(popAll(q), "HH|aaaaaaaa|bbbbbbbb|");
    EXPECT_TRUE(push(q, chunk('c', 8)));
    EXPECT_TRUE(push(q, chunk('d', 8)));
    EXPECT_FALSE(push(q, chunk('e', 8)));
    EXPECT_EQ(popAll(q), "cccccccc|dddddddd|");
    // The next chunk after the drop counts the header it needs against the room.
    EXPECT_TRUE(push(q, chunk('f', 18)));
    EXPECT_EQ(popAll(q), "HH|ffffffffffffffffff|");

    TChunkQueue mp3(10); // no header: nothing is put in front
    mp3.setAccepting(true);
    push(mp3, chunk('a', 8));
    EXPECT_FALSE(push(mp3, chunk('b', 8)));
    popAll(mp3);
    push(mp3, chunk('c', 8));
    EXPECT_EQ(popAll(mp3), "cccccccc|");
}

TEST(ChunkQueue, AClosedConnectionTakesNothingAndCountsNoDrops) {
    TChunkQueue q(100);
    EXPECT_FALSE(push(q, chunk('a'))); // not accepting yet
    q.setAccepting(true);
    push(q, chunk('b'));
    q.setAccepting(false); // the connection is gone: what waited goes with it
    EXPECT_EQ(q.queuedBytes(), 0);
    EXPECT_FALSE(q.pop());
    EXPECT_FALSE(push(q, chunk('c')));
    EXPECT_EQ(q.droppedChunks(), 0);
    EXPECT_EQ(q.dropEpisodes(), 0);
}

TEST(ChunkQueue, AProducerThreadKeepsItsOrderAndLosesOnlyWhatIsCounted) {
    TChunkQueue q(64);
    q.setAccepting(true);
    constexpr int kChunks = 20000;
    std::thread producer([&] {
        for (int i = 0; i < kChunks; ++i) {
            const QByteArray bytes = QByteArray::number(i).rightJustified(8, '0');
            q.push(bytes.constData(), bytes.size());
        }
    });
    std::vector<int> received;
    while (received.size() + size_t(q.droppedChunks()) < size_t(kChunks) || q.queuedBytes() > 0) {
        if (const auto c = q.pop()) received.push_back(c->toInt());
    }
    producer.join();
    while (const auto c = q.pop())
        received.push_back(c->toInt());
    EXPECT_EQ(received.size() + size_t(q.droppedChunks()), size_t(kChunks));
    EXPECT_TRUE(std::is_sorted(received.begin(), received.end()));
    EXPECT_EQ(std::adjacent_find(received.begin(), received.end()), received.end()); // nothing twice
}
