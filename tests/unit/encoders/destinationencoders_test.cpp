// The destinations' own encoders: equal streams share one, each queue gets the whole stream of its
// own format, a queue that joins later gets the header first (Ogg), and an encoder left without
// queues ends.
#include "encoder_test_support.h"

#include "broadcast/chunkqueue.h"
#include "broadcast/streamchoice.h"
#include "encoders/destinationencoders.h"
#include "settings/controlmodel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

using namespace kz;
using namespace kz::test;

namespace {

class DestinationEncodersTest : public ::testing::Test {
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

    TControlModel model;
    TDestinationEncoders encoders{[] {}};
};

TEST_F(DestinationEncodersTest, EqualStreamsShareAnEncoderAndEachQueueGetsItsWholeFormat) {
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
    feedFromAnotherThread(1);
    settle();
    EXPECT_TRUE(drain(*oggB).isEmpty());
    EXPECT_FALSE(drain(*mp3Q).isEmpty());
}

} // namespace
