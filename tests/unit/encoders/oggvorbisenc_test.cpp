// The Ogg Vorbis encoder over the real Vorbis libraries; ffprobe as the listener that decodes.
#include "core/errors.h"
#include "encoder_test_support.h"
#include "encoders/oggvorbisenc.h"
#include "ogg_test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <atomic>
#include <cmath>
#include <gtest/gtest.h>
#include <random>
#include <set>
#include <thread>

using namespace kz;
using namespace kz::test;

namespace {

QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    QFile file(dir.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return file.fileName();
}

} // namespace

TEST(OggVorbisEnc, NotAvailableWhenALibraryDoesNotLoad) {
    const QStringList good = TOggVorbisEnc::defaultLibraries();
    EXPECT_TRUE(TOggVorbisEnc(good).available());
    for (int missing : {0, 2}) {
        QStringList libraries = good;
        libraries[missing] = QStringLiteral("libkazaguru-no-such-library.so.9");
        TOggVorbisEnc encoder(libraries);
        EXPECT_FALSE(encoder.available());
        EXPECT_TRUE(encoder.unavailableReason().contains(libraries[missing]))
            << encoder.unavailableReason().toStdString();
        EXPECT_THROW(encoder.Prepare(), TKazaguruError);
        encoder.Start(); // harmless: nothing was prepared
        EXPECT_FALSE(encoder.active());
    }
}

// −0.2 is the bottom of TrackQuality; libvorbis 1.3 refuses anything below −0.1 at 44100 Hz stereo,
// so the encoder goes up to −0.1 instead of encoding with a refused setup.
TEST(OggVorbisEnc, EveryQualityOfTheTrackGivesAStreamThatDecodes) {
    const struct {
        double quality;
        double accepted;
    } cases[] = {{-0.2, -0.1}, {0.0, 0.0}, {0.3, 0.3}, {1.0, 1.0}};
    const QByteArray pcm = toneThenNoise(4.0);
    QTemporaryDir dir;
    qint32 lowerNominal = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.quality);
        TOggVorbisEnc encoder;
        Recorder out(encoder);
        encoder.setQuality(c.quality);
        encoder.Prepare();
        encoder.Start();
        feed(encoder, pcm);
        encoder.Finish();
        EXPECT_NEAR(encoder.effectiveQuality(), c.accepted, 1e-9);

        const std::vector<OggPage> pages = pagesOf(out.all());
        const std::vector<QByteArray> packets = packetsOf(pages);
        ASSERT_GT(packets.size(), 3u);
        // The identification header's nominal bit rate grows with the quality.
        const qint32 nominal = qFromLittleEndian<qint32>(packets[0].constData() + 20);
        EXPECT_GT(nominal, lowerNominal);
        lowerNominal = nominal;
        // No more samples than were fed; the tail not yet paged out is lost at Finish.
        EXPECT_LE(pages.back().granule, pcm.size() / 4);
        EXPECT_GT(pages.back().granule, pcm.size() / 4 / 2);

        const Probe probe = ffprobe(writeFile(dir, QStringLiteral("q%1.ogg").arg(c.quality), out.all()));
        EXPECT_EQ(probe.errors, QString());
        EXPECT_EQ(probe.codec, QStringLiteral("vorbis"));
        EXPECT_EQ(probe.sampleRate, kRate);
        EXPECT_EQ(probe.channels, 2);
        EXPECT_GT(probe.frames, 0);
    }
}

TEST(OggVorbisEnc, StartDeliversExactlyTheHeaderPagesThenDataComesInWholePages) {
    TOggVorbisEnc encoder;
    Recorder out(encoder);
    encoder.setQuality(0.3);
    encoder.Prepare();
    EXPECT_TRUE(out.chunks.empty());
    EXPECT_FALSE(encoder.active());
    encoder.Start();
    EXPECT_TRUE(encoder.active());
    ASSERT_EQ(out.chunks.size(), 1u);

    const std::vector<OggPage> header = pagesOf(out.chunks[0]);
    ASSERT_FALSE(header.empty());
    for (size_t i = 0; i < header.size(); ++i) {
        EXPECT_EQ(header[i].serial, header[0].serial);
        EXPECT_EQ(header[i].sequence, i);
        EXPECT_EQ(header[i].granule, 0);
        EXPECT_EQ(header[i].flags, i == 0 ? kBos : 0);
    }
    bool unfinished = true;
    const std::vector<QByteArray> packets = packetsOf(header, &unfinished);
    EXPECT_FALSE(unfinished);
    ASSERT_EQ(packets.size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(packets[i].left(7), char(2 * i + 1) + QByteArray("vorbis"));

    // The comment header: the library's vendor string and exactly one comment.
    const QByteArray& comment = packets[1];
    const quint32 vendorLength = qFromLittleEndian<quint32>(comment.constData() + 7);
    EXPECT_GT(vendorLength, 0u);
    const char* list = comment.constData() + 11 + vendorLength;
    ASSERT_EQ(qFromLittleEndian<quint32>(list), 1u);
    const quint32 length = qFromLittleEndian<quint32>(list + 4);
    EXPECT_EQ(QByteArray(list + 8, length), QByteArray("ENCODER=TOggVorbisEnc"));

    feed(encoder, toneThenNoise(3.0));
    encoder.Finish();
    EXPECT_FALSE(encoder.active());
    ASSERT_GT(out.chunks.size(), 3u) << "data comes page by page, not once at the end";
    quint32 sequence = header.back().sequence;
    for (size_t c = 1; c < out.chunks.size(); ++c) {
        SCOPED_TRACE(c);
        const std::vector<OggPage> pages = pagesOf(out.chunks[c]); // each chunk is whole pages
        ASSERT_FALSE(pages.empty());
        for (const OggPage& page : pages) {
            EXPECT_EQ(page.serial, header[0].serial);
            EXPECT_EQ(page.sequence, ++sequence);
            EXPECT_EQ(page.flags & (kBos | kEos), 0) << "no end-of-stream page at Finish either";
        }
        if (c == 1) {
            EXPECT_GT(pages[0].granule, 0);
        }
    }
    const size_t delivered = out.chunks.size();
    feed(encoder, toneThenNoise(1.0)); // after Finish: dropped
    EXPECT_EQ(out.chunks.size(), delivered);
}

TEST(OggVorbisEnc, EveryPrepareStartsANewStreamWithItsOwnSerial) {
    TOggVorbisEnc encoder;
    Recorder out(encoder);
    const QByteArray pcm = toneThenNoise(1.0);
    constexpr int kStreams = 20;
    std::set<quint32> serials;
    for (int i = 0; i < kStreams; ++i) {
        SCOPED_TRACE(i);
        out.chunks.clear();
        encoder.Prepare();
        encoder.Start();
        feed(encoder, pcm);
        encoder.Finish();
        const std::vector<OggPage> pages = pagesOf(out.all());
        ASSERT_GT(pages.size(), 3u);
        EXPECT_EQ(pages[0].flags, kBos);
        EXPECT_EQ(pages[0].sequence, 0u);
        EXPECT_LE(pages[0].serial, 1000u);
        for (const OggPage& page : pages)
            EXPECT_EQ(page.serial, pages[0].serial);
        serials.insert(pages[0].serial);
    }
    // A fresh draw from 0..1000 each time: twenty draws almost never collide more than once or twice.
    EXPECT_GE(serials.size(), size_t(kStreams - 3));
}

// Pure digital silence still makes pages, but few: silent packets are tiny, so a page fills up only
// after 255 of them (the dummy signal that keeps a silent broadcast audible lies outside the encoder).
TEST(OggVorbisEnc, SilenceStillYieldsPages) {
    TOggVorbisEnc encoder;
    Recorder out(encoder);
    encoder.setQuality(0.0);
    encoder.Prepare();
    encoder.Start();
    feed(encoder, QByteArray(20 * kRate * 4, '\0'));
    encoder.Finish();
    ASSERT_GE(out.chunks.size(), 3u); // the header and at least two data chunks
    const std::vector<OggPage> pages = pagesOf(out.all());
    EXPECT_GT(pages.back().granule, 10 * kRate);
    QTemporaryDir dir;
    const Probe probe = ffprobe(writeFile(dir, QStringLiteral("silence.ogg"), out.all()));
    EXPECT_EQ(probe.errors, QString());
    EXPECT_EQ(probe.codec, QStringLiteral("vorbis"));
    EXPECT_GT(probe.frames, 0);
}

TEST(OggVorbisEnc, ABlockWithAPartialFrameDropsItsTrailingBytes) {
    const QByteArray pcm = toneThenNoise(3.0);
    // Feeds the PCM in capture blocks, each followed by `tail`, and after each block `extra` as a
    // block of its own.
    auto encode = [&](const QByteArray& tail, const QByteArray& extra) {
        TOggVorbisEnc encoder;
        Recorder out(encoder);
        encoder.Prepare();
        encoder.Start();
        for (qint64 at = 0; at < pcm.size(); at += kBlockBytes) {
            const QByteArray block = pcm.mid(at, kBlockBytes) + tail;
            encoder.EncodeBlock(block.constData(), block.size());
            if (!extra.isEmpty()) encoder.EncodeBlock(extra.constData(), extra.size());
        }
        encoder.Finish();
        QList<QByteArray> contents;
        for (const OggPage& page : pagesOf(out.all()))
            contents.append(page.content());
        return contents;
    };
    const QList<QByteArray> whole = encode({}, {});
    ASSERT_GT(whole.size(), 5);
    // 17642-byte blocks: the last two bytes of each are half a frame and must not shift the samples.
    EXPECT_EQ(encode(QByteArray("\x55\x7F", 2), {}), whole);
    // A block shorter than one frame is nothing to encode (and must not end the stream).
    EXPECT_EQ(encode({}, QByteArray("\x01\x02\x03", 3)), whole);
}
