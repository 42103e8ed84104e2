// The encoder of each format as the factory makes it, driven through the contract alone: the
// listener who joins late gets the stream header and then any later chunk, and decodes.
#include "encoder_test_support.h"
#include "encoders/encoderfactory.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <mutex>

using namespace kz;
using namespace kz::test;

namespace {

struct FormatCase {
    TEncoderKind kind;
    const char* codec;
    bool ownThread;
    bool hasHeader;
};

const FormatCase kFormats[] = {
    {ekMP3, "mp3", true, false},   {ekOggVorbis, "vorbis", false, true}, {ekAAC, "aac", false, false},
    {ekOpus, "opus", false, true}, {ekFLAC, "flac", false, true},
};
static_assert(std::size(kFormats) == kEncoderKinds.size(), "every format's encoder is tried");

// Every chunk of the output event; an encoder with its own thread delivers on that thread.
struct LockedRecorder {
    explicit LockedRecorder(TStreamEncoder& encoder) {
        encoder.setOutputEvent([this](const char* data, qint64 length) {
            std::lock_guard guard(lock);
            chunks.emplace_back(data, length);
            bytes += length;
        });
    }
    qint64 total() {
        std::lock_guard guard(lock);
        return bytes;
    }
    std::mutex lock;
    std::vector<QByteArray> chunks;
    qint64 bytes = 0;
};

bool waitFor(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return done();
}

// Ends the run and waits until it has ended: an encoder with its own thread ends on that thread,
// with no event loop running here.
void finishAndSettle(TStreamEncoder& encoder) {
    encoder.Finish();
    QElapsedTimer t;
    t.start();
    while (encoder.active() && t.elapsed() < 5000)
        QThread::msleep(1);
}

} // namespace

TEST(EncoderFactory, EachFormatsEncoderLetsALateListenerDecode) {
    QTemporaryDir dir;
    const QByteArray pcm = toneThenNoise(3);
    for (const FormatCase& c : kFormats) {
        SCOPED_TRACE(c.codec);
        const auto encoder = MakeEncoder(c.kind);
        ASSERT_NE(encoder, nullptr);
        EXPECT_EQ(encoder->kind(), c.kind);
        EXPECT_EQ(encoder->encodesOnOwnThread(), c.ownThread);
        ASSERT_TRUE(encoder->available());
        LockedRecorder out(*encoder);
        encoder->configure(DefaultEncodingSettings(c.kind));
        encoder->Prepare();
        encoder->Start();
        EXPECT_TRUE(encoder->active());
        feed(*encoder, pcm);
        // Finish drops what an encoder with its own thread has not taken yet: let it catch up
        // (128 kbps for 3 s is 48 kB).
        if (c.ownThread) {
            EXPECT_TRUE(waitFor([&] { return out.total() >= 44000; }, 10000));
        }
        finishAndSettle(*encoder);
        ASSERT_FALSE(encoder->active());
        ASSERT_GE(out.chunks.size(), 4u);

        const QByteArray header = encoder->streamHeader();
        if (c.hasHeader) {
            // Exactly the pages Start sent: the stream's first page begins the logical stream.
            EXPECT_EQ(header, out.chunks.front());
            ASSERT_GE(header.size(), 27);
            EXPECT_TRUE(header.startsWith("OggS"));
            EXPECT_TRUE(header.at(5) & 0x02);
        } else {
            EXPECT_TRUE(header.isEmpty());
        }

        // A listener who comes in halfway: the header, then the chunks from there on.
        QByteArray late = header;
        for (size_t i = out.chunks.size() / 2; i < out.chunks.size(); ++i)
            late += out.chunks[i];
        const QString path = dir.filePath(QStringLiteral("late-%1.bin").arg(c.kind));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(late);
        file.close();
        const Probe probe = ffprobe(path);
        EXPECT_EQ(probe.codec, QString::fromLatin1(c.codec)) << probe.errors.toStdString();
        EXPECT_GT(probe.frames, 0);
    }
}

TEST(EncoderFactory, OggHeaderFollowsEachNewStream) {
    const auto encoder = MakeEncoder(ekOggVorbis);
    ASSERT_TRUE(encoder->available());
    Recorder out(*encoder);
    QByteArray previous;
    for (int run = 0; run < 2; ++run) {
        out.chunks.clear();
        encoder->Prepare();
        encoder->Start();
        const QByteArray header = encoder->streamHeader();
        ASSERT_FALSE(out.chunks.empty());
        EXPECT_EQ(header, out.chunks.front());
        // A restarted stream has its own serial number, so the header of the old one would not do.
        if (run > 0) {
            EXPECT_NE(header.mid(14, 4), previous.mid(14, 4));
        }
        previous = header;
        encoder->Finish();
    }
}
