// The encoder of each format as the factory makes it, driven through the contract alone: the
// listener who joins late gets the stream header and then any later chunk, and decodes.
#include "encoder_test_support.h"
#include "encoders/encoderfactory.h"
#include "ogg_test_support.h"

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

namespace {

struct PartialFrameCase {
    TEncoderKind kind;
    const char* name;
    int minPieces; // the stream's pages (frames for AAC) without which the comparison says little
    friend void PrintTo(const PartialFrameCase& c, std::ostream* os) { *os << c.name; }
};

// ADTS frames by the length each header states; bytes that do not make a whole frame stay one
// piece of their own, so that they show in a comparison.
QList<QByteArray> adtsFrames(const QByteArray& bytes) {
    const auto* b = reinterpret_cast<const uchar*>(bytes.constData());
    QList<QByteArray> frames;
    qint64 at = 0;
    while (bytes.size() - at >= 7) {
        const qint64 length = (b[at + 3] & 3) << 11 | b[at + 4] << 3 | b[at + 5] >> 5;
        if (length < 7 || bytes.size() - at < length) break;
        frames.append(bytes.mid(at, length));
        at += length;
    }
    if (at < bytes.size()) frames.append(bytes.mid(at));
    return frames;
}

// The stream the format's encoder makes of the PCM in capture blocks, each followed by `tail`, and
// after each block `extra` as a block of its own: Ogg pages without their serial and checksum (each
// run has a serial of its own), or ADTS frames.
QList<QByteArray> encodeInBlocks(TEncoderKind kind, const QByteArray& pcm, const QByteArray& tail,
                                 const QByteArray& extra) {
    const auto encoder = MakeEncoder(kind);
    Recorder out(*encoder);
    encoder->configure(DefaultEncodingSettings(kind));
    encoder->Prepare();
    encoder->Start();
    for (qint64 at = 0; at < pcm.size(); at += kBlockBytes) {
        const QByteArray block = pcm.mid(at, kBlockBytes) + tail;
        encoder->EncodeBlock(block.constData(), block.size());
        if (!extra.isEmpty()) encoder->EncodeBlock(extra.constData(), extra.size());
    }
    encoder->Finish();
    if (kind == ekAAC) return adtsFrames(out.all());
    QList<QByteArray> contents;
    for (const OggPage& page : pagesOf(out.all()))
        contents.append(page.content());
    return contents;
}

class PartialFrames : public testing::TestWithParam<PartialFrameCase> {};

} // namespace

// A block is taken in whole frames: a trailing partial frame is dropped, so it cannot shift the
// samples after it, and a block shorter than one frame is nothing to encode (nor does it end the
// stream). MP3 is not here: its input is a byte ring that carries a partial frame on into the
// next block.
TEST_P(PartialFrames, ABlockWithAPartialFrameDropsItsTrailingBytes) {
    const PartialFrameCase& c = GetParam();
    const QByteArray pcm = toneThenNoise(3.0);
    const QList<QByteArray> whole = encodeInBlocks(c.kind, pcm, {}, {});
    ASSERT_GT(whole.size(), c.minPieces);
    // 17642- and 17643-byte blocks: half a frame and three quarters of one.
    EXPECT_EQ(encodeInBlocks(c.kind, pcm, QByteArray("\x55\x7F", 2), {}), whole) << "half a frame";
    EXPECT_EQ(encodeInBlocks(c.kind, pcm, QByteArray("\x55\x7F\x01", 3), {}), whole) << "three quarters";
    EXPECT_EQ(encodeInBlocks(c.kind, pcm, {}, QByteArray("\x01\x02\x03", 3)), whole) << "a block of 3 bytes";
}

INSTANTIATE_TEST_SUITE_P(
    EncoderFactory, PartialFrames,
    testing::Values(PartialFrameCase{ekOggVorbis, "vorbis", 5}, PartialFrameCase{ekAAC, "aac", 100},
                    PartialFrameCase{ekOpus, "opus", 20}, PartialFrameCase{ekFLAC, "flac", 5}),
    [](const testing::TestParamInfo<PartialFrameCase>& info) { return std::string(info.param.name); });
