// The pool of a broadcast's encoders: equal streams share one encode, each user gets the whole
// stream of its own format, a user that joins later gets the header first (Ogg), the main stream
// joins and leaves a running encode, and an encode left without users ends, its last bytes out
// before the call returns, with no event loop running.
#include "encoder_test_support.h"
#include "ogg_test_support.h"

#include "broadcast/chunkqueue.h"
#include "broadcast/streamchoice.h"
#include "encoders/encoderfactory.h"
#include "encoders/encoderpool.h"
#include "settings/controlmodel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

using namespace kz;
using namespace kz::test;

namespace {

class EncoderPoolTest : public ::testing::Test {
protected:
    std::shared_ptr<TChunkQueue> acceptingQueue() {
        auto q = std::make_shared<TChunkQueue>(64 << 20);
        q->setAccepting(true);
        return q;
    }
    // Feeds `seconds` of PCM as the capture thread does, from a thread of its own.
    void feedFromAnotherThread(double seconds) {
        const QByteArray pcm = toneThenNoise(seconds);
        std::unique_ptr<QThread> capture(QThread::create([&] {
            for (qint64 at = 0; at < pcm.size(); at += kBlockBytes)
                encoders.feed(pcm.constData() + at, std::min<qint64>(kBlockBytes, pcm.size() - at));
        }));
        capture->start();
        while (!capture->wait(5))
            QCoreApplication::processEvents();
        // The workers' queues run dry, and the block in hand is encoded.
        while (encoders.pendingBlocks() > 0)
            QThread::msleep(5);
        QThread::msleep(200);
    }
    static QByteArray drain(TChunkQueue& q) {
        QByteArray all;
        while (const auto chunk = q.pop())
            all += *chunk;
        return all;
    }
    static Probe probe(const QByteArray& bytes) {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("stream"));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        file.close();
        return ffprobe(path);
    }
    void settle() {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 500)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }

    QByteArray mainBytes() {
        std::lock_guard lock(m_mainLock);
        return m_main;
    }

    TControlModel model;
    std::mutex m_mainLock;
    QByteArray m_main; // what the main output got, guarded by m_mainLock
    TEncoderPool encoders{[this](const char* data, qint64 length) {
                              std::lock_guard lock(m_mainLock);
                              m_main.append(data, length);
                          },
                          [] {}, MakeEncoder};
};

TEST_F(EncoderPoolTest, EqualStreamsShareAnEncoderAndEachQueueGetsItsWholeFormat) {
    const TStreamDescription ogg = *DescribeStream(model.Form1, ekOggVorbis, 64);
    const TStreamDescription mp3 = *DescribeStream(model.Form1, ekMP3, 64);
    const auto oggA = acceptingQueue(), oggB = acceptingQueue(), mp3Q = acceptingQueue();
    encoders.attach(ogg, oggA);
    encoders.attach(ogg, oggB);
    encoders.attach(mp3, mp3Q);
    EXPECT_EQ(encoders.count(), 2);

    feedFromAnotherThread(3);
    settle();
    const QByteArray a = drain(*oggA), b = drain(*oggB), m = drain(*mp3Q);
    EXPECT_EQ(a, b) << "one encoder, the same bytes to both";
    // A queue takes the stream from its attach on; the header the encoder's start made comes from
    // headerFor, as a destination puts it in front when it begins.
    const QByteArray header = encoders.headerFor(oggA);
    EXPECT_TRUE(header.startsWith("OggS"));
    const Probe vorbis = probe(header + a);
    EXPECT_EQ(vorbis.codec, QStringLiteral("vorbis")) << vorbis.errors.toStdString();
    const Probe heard = probe(m);
    EXPECT_EQ(heard.codec, QStringLiteral("mp3")) << heard.errors.toStdString();
    EXPECT_GT(heard.frames, 80) << "about 3 s of 26 ms frames";

    EXPECT_TRUE(encoders.headerFor(mp3Q).isEmpty());

    // The last queue of a stream goes: its encoder ends; the other stream goes on.
    encoders.detach(oggA);
    EXPECT_EQ(encoders.count(), 2);
    encoders.detach(oggB);
    EXPECT_EQ(encoders.count(), 1);
    // The last to let go gets the stream's end (a recording ends whole), and nothing after it.
    const QByteArray end = drain(*oggB);
    const qsizetype lastPage = end.lastIndexOf("OggS");
    ASSERT_GE(lastPage, 0) << "no end of stream";
    EXPECT_TRUE(end.at(lastPage + 5) & 0x04) << "the last page is no end of stream";
    feedFromAnotherThread(1);
    settle();
    EXPECT_TRUE(drain(*oggB).isEmpty());
    EXPECT_FALSE(drain(*mp3Q).isEmpty());
}

TEST_F(EncoderPoolTest, TheMainStreamJoinsARunningEncodeAndLeavesItToTheDestination) {
    const TStreamDescription opus = *DescribeStream(model.Form1, ekOpus, 96);
    const auto queue = acceptingQueue();
    encoders.attach(opus, queue);
    feedFromAnotherThread(1);

    encoders.startMain(opus, 0);
    EXPECT_EQ(encoders.count(), 1) << "the main stream shares the destination's encode";
    ASSERT_NE(encoders.mainEncoder(), nullptr);
    feedFromAnotherThread(2);
    const QByteArray joined = mainBytes();
    const std::vector<OggPage> pages = pagesOf(joined);
    ASSERT_FALSE(pages.empty());
    EXPECT_TRUE(pages.front().flags & 2) << "the main output begins with the stream's header";
    const Probe heard = probe(joined);
    EXPECT_EQ(heard.codec, QStringLiteral("opus")) << heard.errors.toStdString();
    EXPECT_TRUE(heard.errors.isEmpty()) << heard.errors.toStdString();

    // The main stream ends; the destination's stream goes on from the same encode.
    encoders.finishMain();
    EXPECT_EQ(encoders.count(), 1);
    EXPECT_EQ(encoders.mainEncoder(), nullptr);
    EXPECT_TRUE(encoders.mainHeader().isEmpty());
    drain(*queue);
    feedFromAnotherThread(1);
    EXPECT_EQ(mainBytes(), joined) << "nothing more for the main output";
    EXPECT_FALSE(drain(*queue).isEmpty());

    encoders.detach(queue);
    EXPECT_EQ(encoders.count(), 0);
}

// A main stream alone ends with its run: every format's last bytes are out when finishMain returns
// (an MP3 encode thread's too, without any event loop), an Ogg stream with its end-of-stream page,
// and nothing comes after.
TEST_F(EncoderPoolTest, TheMainStreamAloneEndsWhollyBeforeFinishReturns) {
    for (const TEncoderKind kind : {ekMP3, ekOggVorbis, ekOpus, ekFLAC}) {
        SCOPED_TRACE(StreamFormat(kind).name);
        {
            std::lock_guard lock(m_mainLock);
            m_main.clear();
        }
        const std::optional<TStreamDescription> d =
            DescribeStream(model.Form1, kind, kind == ekFLAC ? std::nullopt : std::optional<int>(64));
        ASSERT_TRUE(d);
        encoders.startMain(*d, 0);
        const QByteArray pcm = toneThenNoise(1.5);
        for (qint64 at = 0; at < pcm.size(); at += kBlockBytes) {
            // As the capture thread would, but waiting until the encoder has room: all of it counts.
            while (!encoders.feed(pcm.constData() + at, kBlockBytes).mainTook)
                QThread::msleep(1);
            while (encoders.pendingBlocks() > 4)
                QThread::msleep(1);
        }
        // Finish drops what an encode thread has not reached yet: let it catch up (a loaded
        // machine encodes late).
        QElapsedTimer t, still;
        t.start();
        still.start();
        for (qsizetype seen = -1; still.elapsed() < 300 && t.elapsed() < 10000; QThread::msleep(20))
            if (const qsizetype now = mainBytes().size(); now != seen) {
                seen = now;
                still.restart();
            }
        encoders.finishMain();
        EXPECT_EQ(encoders.count(), 0);
        const QByteArray ended = mainBytes();
        QThread::msleep(300);
        EXPECT_EQ(mainBytes(), ended) << "bytes after the end";
        if (StreamFormat(kind).ogg) {
            const std::vector<OggPage> pages = pagesOf(ended);
            ASSERT_FALSE(pages.empty());
            EXPECT_TRUE(pages.back().flags & 4) << "the last page ends the stream";
        }
        const Probe heard = probe(ended);
        EXPECT_TRUE(heard.errors.isEmpty()) << heard.errors.toStdString();
        EXPECT_EQ(heard.codec, QString::fromLatin1(kind == ekMP3         ? "mp3"
                                                   : kind == ekOggVorbis ? "vorbis"
                                                                         : StreamFormat(kind).name));
    }
}

} // namespace
