// The AAC encoder and its bridge over the real libavcodec; ffprobe as the listener that decodes.
#include "core/errors.h"
#include "encoder_test_support.h"
#include "encoders/aacbridge.h"
#include "encoders/aacenc.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <cmath>
#include <gtest/gtest.h>
#include <random>

using namespace kz;
using namespace kz::test;

namespace {

// A library name that cannot be loaded, so the HE-AAC library is unavailable while LC still works.
const QString kNoSuchLibrary = QStringLiteral("libkazaguru-no-such-fdk.so.9");

// One LC encode on a fresh TAACEnc from Prepare through Finish, returning every byte the Recorder
// collected.
QByteArray encodeLc(const QByteArray& pcm, int bitRate) {
    TAACEnc encoder;
    Recorder out(encoder);
    encoder.setProfile(TAACEnc::kProfileLC);
    encoder.setBitRate(bitRate);
    encoder.Prepare();
    encoder.Start();
    feed(encoder, pcm);
    encoder.Finish();
    return out.all();
}

// The ADTS header fields the tests check; objectType is the header's two-bit profile field plus
// one.
struct AdtsFrame {
    int objectType = 0;
    int rateIndex = 0;
    int channels = 0;
    int length = 0;
};

// Splits bytes into ADTS frames (MPEG-4, no CRC); false unless the bytes are whole frames and
// nothing else.
bool splitAdts(const QByteArray& bytes, std::vector<AdtsFrame>& frames) {
    const auto* b = reinterpret_cast<const uchar*>(bytes.constData());
    qint64 at = 0;
    while (at < bytes.size()) {
        // Each frame must start with the sync word, the MPEG-4 bit and the no-CRC bit, which make
        // the first two bytes 0xFF 0xF1; fewer than seven bytes left cannot hold a header.
        if (bytes.size() - at < 7 || b[at] != 0xFF || b[at + 1] != 0xF1) return false;
        AdtsFrame f;
        // Byte 2 holds two profile bits, four sampling-rate-index bits, a private bit, then the
        // top bit of the three-bit channel configuration, whose other two bits open byte 3.
        f.objectType = (b[at + 2] >> 6) + 1;
        f.rateIndex = (b[at + 2] >> 2) & 0xF;
        f.channels = ((b[at + 2] & 1) << 2) | (b[at + 3] >> 6);
        // The 13-bit length, header included, spans the low two bits of byte 3, all of byte 4 and
        // the top three bits of byte 5: bytes 0x01, 0x2A, 0x1F give 2048 + 336 + 0 = 2384.
        f.length = ((b[at + 3] & 3) << 11) | (b[at + 4] << 3) | (b[at + 5] >> 5);
        // A length no larger than the header, a frame running past the end, or a nonzero raw-block
        // count in byte 6 rejects the stream, so each frame holds exactly one AAC frame.
        if (f.length <= 7 || bytes.size() - at < f.length || (b[at + 6] & 3) != 0) return false;
        frames.push_back(f);
        at += f.length;
    }
    return true;
}

// ffprobe reads from a file, so the bytes go to a temporary directory that lives until the probe
// returns; a failed open or short write gives a default-constructed Probe.
Probe ffprobeBytes(const QByteArray& bytes) {
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("stream.aac")));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) return {};
    file.close();
    return ffprobe(file.fileName());
}

} // namespace

// Each frame carries 1024 samples, so the duration comes from the frame count: 6 s at 44100 Hz is
// about 258 frames, above the 200 required.
TEST(AACEnc, LcStreamsDecodeAtTheirBitRate) {
    ASSERT_TRUE(TAACEnc().available());
    const QByteArray pcm = toneThenNoise(6.0);
    for (const int bitRate : {48000, 128000}) {
        SCOPED_TRACE(bitRate);
        const QByteArray stream = encodeLc(pcm, bitRate);
        std::vector<AdtsFrame> frames;
        ASSERT_TRUE(splitAdts(stream, frames)) << "not whole ADTS frames";
        ASSERT_GT(frames.size(), 200u);
        for (const AdtsFrame& f : frames) {
            EXPECT_EQ(f.objectType, 2); // AAC-LC
            EXPECT_EQ(f.rateIndex, 4);  // 44100 Hz
            EXPECT_EQ(f.channels, 2);
        }
        const double seconds = frames.size() * 1024.0 / kRate;
        // The bit rate over that duration must lie within 15% of the request; at 48000 bit/s a 6 s
        // stream must hold roughly 30600 to 41400 bytes.
        EXPECT_NEAR(stream.size() * 8 / seconds, bitRate, bitRate * 0.15);

        const Probe probe = ffprobeBytes(stream);
        EXPECT_EQ(probe.errors, QString());
        EXPECT_EQ(probe.codec, QStringLiteral("aac"));
        EXPECT_EQ(probe.profile, QStringLiteral("LC"));
        EXPECT_EQ(probe.sampleRate, kRate);
        EXPECT_EQ(probe.channels, 2);
        // ffprobe must count exactly the frames splitAdts found, so no frame is hidden from a
        // decoder.
        EXPECT_EQ(probe.frames, int(frames.size()));
    }
}

// The rows bound HE to 16000–128000, LC to 16000–320000 and the third profile to 96000–256000
// bit/s.
TEST(AACEnc, BitRateIsClampedToTheProfilesRange) {
    const struct {
        int profile;
        int asked;
        int used;
    } cases[] = {
        {TAACEnc::kProfileHE, 160000, 128000},    {TAACEnc::kProfileHE, 8000, 16000},
        {TAACEnc::kProfileHE, 64000, 64000},      {TAACEnc::kProfileLC, 360000, 320000},
        {TAACEnc::kProfileLC, 8000, 16000},       {TAACEnc::kProfileLC, 320000, 320000},
        {TAACEnc::kProfileThird, 64000, 96000},   {TAACEnc::kProfileThird, 320000, 256000},
        {TAACEnc::kProfileThird, 128000, 128000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TAACEnc::clampBitRate(c.profile, c.asked), c.used) << c.profile << " " << c.asked;

    // LC at "360" reaches the encoder as 320000 bit/s.
    TAACEnc encoder;
    Recorder out(encoder);
    encoder.setProfile(TAACEnc::kProfileLC);
    encoder.setBitRate(360000);
    encoder.Prepare();
    EXPECT_EQ(encoder.bitRate(), 320000);
    encoder.Start();
    feed(encoder, toneThenNoise(6.0));
    encoder.Finish();
    std::vector<AdtsFrame> frames;
    ASSERT_TRUE(splitAdts(out.all(), frames));
    const double seconds = frames.size() * 1024.0 / kRate;
    EXPECT_NEAR(out.all().size() * 8 / seconds, 320000, 320000 * 0.15);
}

TEST(AACEnc, HeWithoutLibfdkAacIsRefusedNotEncodedAsLc) {
    // With the HE library unloadable, LC must still be offered and the reason must name the
    // missing library.
    TAACEnc encoder(kNoSuchLibrary);
    Recorder out(encoder);
    EXPECT_TRUE(encoder.available()); // LC still is
    EXPECT_FALSE(encoder.heAvailable());
    EXPECT_EQ(encoder.heUnavailableReason(),
              QStringLiteral("HE-AAC needs libfdk-aac (%1), which is not installed").arg(kNoSuchLibrary));
    encoder.setProfile(TAACEnc::kProfileHE);
    encoder.setBitRate(160000);
    // Prepare must throw for HE rather than fall back to LC, and the message names the library.
    try {
        encoder.Prepare();
        ADD_FAILURE() << "HE-AAC prepared without libfdk-aac";
    } catch (const TKazaguruError& e) {
        EXPECT_TRUE(e.message().contains(kNoSuchLibrary)) << e.message().toStdString();
    }
    // After the refused Prepare, Start leaves the encoder inactive and fed PCM produces no chunks.
    encoder.Start();
    EXPECT_FALSE(encoder.active());
    feed(encoder, toneThenNoise(1.0));
    EXPECT_TRUE(out.chunks.empty()) << "nothing may go out under the HE content type";

    // The third profile is not offered; it is refused the same way.
    encoder.setProfile(TAACEnc::kProfileThird);
    EXPECT_THROW(encoder.Prepare(), TKazaguruError);

    // The window then switches to LC, which works on the same object.
    encoder.setProfile(TAACEnc::kProfileLC);
    encoder.Prepare();
    encoder.Start();
    feed(encoder, toneThenNoise(1.0));
    encoder.Finish();
    EXPECT_FALSE(out.chunks.empty());
}

// Where the default library is missing, the reason text is checked and the test skips; otherwise
// 160000 is clamped to 128000 and ffprobe must report HE-AAC.
TEST(AACEnc, HeAacWhereLibfdkAacIsInstalled) {
    TAACEnc encoder;
    if (!encoder.heAvailable()) {
        EXPECT_EQ(encoder.heUnavailableReason(),
                  QStringLiteral("HE-AAC needs libfdk-aac (libfdk-aac.so.2), which is not installed"));
        GTEST_SKIP() << encoder.heUnavailableReason().toStdString();
    }
    Recorder out(encoder);
    encoder.setProfile(TAACEnc::kProfileHE);
    encoder.setBitRate(160000);
    encoder.Prepare();
    EXPECT_EQ(encoder.bitRate(), 128000);
    encoder.Start();
    feed(encoder, toneThenNoise(4.0));
    encoder.Finish();
    const Probe probe = ffprobeBytes(out.all());
    EXPECT_EQ(probe.errors, QString());
    EXPECT_EQ(probe.codec, QStringLiteral("aac"));
    EXPECT_EQ(probe.profile, QStringLiteral("HE-AAC"));
    EXPECT_EQ(probe.sampleRate, kRate);
    EXPECT_EQ(probe.channels, 2);
}

// Each EncodeBlock delivers exactly what the bridge returns for that block: nothing when it
// returns 0 (no event with zero bytes), else those bytes.
TEST(AACEnc, EachBlockDeliversWhatTheBridgeReturnsAndNothingForZero) {
    const QByteArray pcm = toneThenNoise(1.0);
    constexpr qint64 kSmallBlock = 1024; // 256 frames: a quarter of an AAC frame
    // A separate bridge with the encoder's LC settings sees the same blocks from a fresh start, so
    // its output for each block is what the encoder must deliver.
    TAACBridge bridge;
    const int handle = bridge.QuerySettings(kRate, 2, 16, 128000, 9, TAACBridge::kProfileLC);
    // A zero handle means the settings were refused; lastError then says why.
    ASSERT_NE(handle, 0) << bridge.lastError().toStdString();

    TAACEnc encoder;
    Recorder out(encoder);
    encoder.setProfile(TAACEnc::kProfileLC);
    encoder.setBitRate(128000);
    encoder.Prepare();
    encoder.Start();
    int emptyBlocks = 0;
    for (qint64 at = 0; at < pcm.size(); at += kSmallBlock) {
        const QByteArray block = pcm.mid(at, kSmallBlock);
        // Twice the block length is the space the bridge may write into; truncate keeps only the
        // bytes it reported.
        QByteArray expected(2 * block.size(), '\0');
        expected.truncate(bridge.encode(expected.data(), handle, block.size(), block.constData(), 0));
        const size_t before = out.chunks.size();
        encoder.EncodeBlock(block.constData(), block.size());
        if (expected.isEmpty()) {
            ++emptyBlocks;
            EXPECT_EQ(out.chunks.size(), before) << "block at " << at;
        } else {
            ASSERT_EQ(out.chunks.size(), before + 1) << "block at " << at;
            EXPECT_EQ(out.chunks.back(), expected);
        }
    }
    encoder.Finish();
    // The first quarter-frame blocks complete no frame, so more than three must deliver nothing.
    EXPECT_GT(emptyBlocks, 3); // at least the blocks before the first whole frame
    EXPECT_GT(out.chunks.size(), 10u);
}

// Whatever the block sizes (odd ones, partial frames, blocks smaller than one frame), the bridge
// writes at most twice the input length and the stream stays the same.
TEST(AACBridge, BlockSizesDoNotChangeTheStreamNorOverrunTheReservedSpace) {
    const QByteArray pcm = toneThenNoise(4.0);
    auto encode = [&](const std::vector<qint64>& sizes, const QByteArray& tail) {
        TAACBridge bridge;
        const int handle = bridge.QuerySettings(kRate, 2, 16, 96000, 9, TAACBridge::kProfileLC);
        EXPECT_NE(handle, 0);
        QByteArray stream;
        for (qint64 at = 0, i = 0; at < pcm.size(); ++i) {
            const qint64 size = sizes[i % sizes.size()];
            const QByteArray block = pcm.mid(at, size) + tail;
            at += size;
            const qint64 room = 2 * block.size();
            // A marker fills the buffer and 16 bytes past the reserved space; those 16 must still
            // hold it after the call.
            QByteArray out(room + 16, '\x5A'); // the 16 bytes past the reserved space must stay
            const int n = bridge.encode(out.data(), handle, block.size(), block.constData(), 0);
            EXPECT_GE(n, 0);
            EXPECT_LE(n, room);
            EXPECT_EQ(out.mid(room), QByteArray(16, '\x5A'));
            stream += out.left(n);
        }
        bridge.Final(handle);
        return stream;
    };
    // Whole kBlockBytes blocks with nothing appended give the reference stream.
    const QByteArray reference = encode({kBlockBytes}, {});
    std::vector<AdtsFrame> frames;
    ASSERT_TRUE(splitAdts(reference, frames));
    ASSERT_GT(frames.size(), 150u);
    // Three other splits: a cycle of sizes from 4 bytes to 17640, whole blocks with two extra
    // bytes, and 4-byte blocks with one extra byte, which makes every block odd-sized.
    for (const auto& [sizes, tail] : std::vector<std::pair<std::vector<qint64>, QByteArray>>{
             {{4, 8, 1000, 4096, 17640}, {}},
             {{kBlockBytes}, QByteArray("\x11\x22", 2)}, // 17642-byte blocks: the half frame is dropped
             {{4}, QByteArray("\x33", 1)},               // room for 10 bytes a call: the rest waits
         }) {
        const QByteArray stream = encode(sizes, tail);
        SCOPED_TRACE(stream.size());
        // The splits may end the stream at a different point, so only the common prefix is
        // compared, and it must cover over 90% of the reference.
        const qint64 common = std::min(stream.size(), reference.size());
        EXPECT_GT(common, reference.size() * 9 / 10);
        EXPECT_EQ(stream.left(common), reference.left(common));
    }
}

TEST(AACBridge, UnknownHandlesAndRefusedSettings) {
    TAACBridge bridge(kNoSuchLibrary);
    bridge.Init();
    // Loaded() reports 1 even though the named HE library is absent.
    EXPECT_EQ(bridge.Loaded(), 1);
    char out[64];
    const char pcm[16] = {};
    // An unknown handle writes nothing and returns 0, and Final on it is accepted.
    EXPECT_EQ(bridge.encode(out, 12345, sizeof pcm, pcm, 0), 0);
    bridge.Final(12345);
    // 24-bit samples, and HE without its library, are both refused with handle 0.
    EXPECT_EQ(bridge.QuerySettings(kRate, 2, 24, 128000, 9, TAACBridge::kProfileLC), 0);
    EXPECT_EQ(bridge.QuerySettings(kRate, 2, 16, 128000, 9, TAACBridge::kProfileHE), 0);
    EXPECT_TRUE(bridge.lastError().contains(kNoSuchLibrary));
    // Two accepted settings get distinct nonzero handles; once the first is finalized it encodes
    // nothing.
    const int first = bridge.QuerySettings(kRate, 2, 16, 128000, 9, TAACBridge::kProfileLC);
    const int second = bridge.QuerySettings(kRate, 2, 16, 128000, 9, TAACBridge::kProfileLC);
    EXPECT_NE(first, 0);
    EXPECT_NE(second, 0);
    EXPECT_NE(first, second);
    bridge.Final(first);
    EXPECT_EQ(bridge.encode(out, first, sizeof pcm, pcm, 0), 0);
}

// Prepare must open a new handle each time, so each of two runs on one object gives the same bytes
// as the fresh encoder in encodeLc.
TEST(AACEnc, EachPrepareStartsAFreshEncoder) {
    const QByteArray pcm = toneThenNoise(3.0);
    const QByteArray first = encodeLc(pcm, 128000);
    ASSERT_FALSE(first.isEmpty());
    // The same encoder again: a new handle, so the same PCM gives the same bytes (nothing left
    // over from the previous run).
    TAACEnc encoder;
    encoder.setProfile(TAACEnc::kProfileLC);
    encoder.setBitRate(128000);
    for (int run = 0; run < 2; ++run) {
        // A new Recorder per run keeps each run's bytes apart.
        Recorder out(encoder);
        encoder.Prepare();
        encoder.Start();
        feed(encoder, pcm);
        encoder.Finish();
        EXPECT_EQ(out.all(), first) << "run " << run;
    }
}
