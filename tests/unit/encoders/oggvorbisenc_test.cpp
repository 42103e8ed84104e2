// The Ogg Vorbis encoder over the real Vorbis libraries; ffprobe and oggdec (which follows chained
// streams) as the listeners that decode.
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
#include <chrono>
#include <cmath>
#include <gtest/gtest.h>
#include <mutex>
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

// The whole stream decoded by oggdec as 16-bit little-endian stereo, every chained stream in turn.
// It reads from a pipe, as a listener's player does: on a file it would seek, and libvorbisfile's
// seeking open drops a chained stream whose audio fits on one page.
QByteArray oggdec(const QTemporaryDir& dir, const QByteArray& ogg) {
    const QString out = dir.filePath(QStringLiteral("out.raw"));
    QProcess process;
    process.start(QStringLiteral("oggdec"), {"-Q", "-R", "-o", out, "-"});
    process.write(ogg);
    process.closeWriteChannel();
    if (!process.waitForFinished(60000) || process.exitCode() != 0) {
        ADD_FAILURE() << "oggdec failed: " << process.readAllStandardError().toStdString();
        return {};
    }
    return readAll(out);
}

// RMS of the difference between decoded and fed samples over frames [from, to), as a fraction of
// the fed samples' RMS: about 0.01 for a good encoding, far more when the two are shifted.
double mismatch(const QByteArray& decoded, const QByteArray& fed, qint64 from, qint64 to) {
    double diff = 0, level = 0;
    for (qint64 i = 2 * from; i < 2 * to; ++i) {
        const double d = qFromLittleEndian<qint16>(decoded.constData() + 2 * i);
        const double f = qFromLittleEndian<qint16>(fed.constData() + 2 * i);
        diff += (d - f) * (d - f);
        level += f * f;
    }
    return level > 0 ? std::sqrt(diff / level) : 1.0;
}

// The comments of a Vorbis comment header packet, vendor string left out.
QList<QByteArray> commentsOf(const QByteArray& packet) {
    QList<QByteArray> comments;
    if (packet.size() < 11 || !packet.startsWith("\x03vorbis")) return comments;
    qint64 at = 11 + qFromLittleEndian<quint32>(packet.constData() + 7);
    const quint32 count = qFromLittleEndian<quint32>(packet.constData() + at);
    at += 4;
    for (quint32 i = 0; i < count && at + 4 <= packet.size(); ++i) {
        const quint32 length = qFromLittleEndian<quint32>(packet.constData() + at);
        comments.append(packet.mid(at + 4, length));
        at += 4 + length;
    }
    return comments;
}

// The logical streams of a chained Ogg file, in order: each one's pages.
std::vector<std::vector<OggPage>> logicalStreams(const std::vector<OggPage>& pages) {
    std::vector<std::vector<OggPage>> streams;
    for (const OggPage& page : pages) {
        if (streams.empty() || streams.back().front().serial != page.serial) streams.emplace_back();
        streams.back().push_back(page);
    }
    return streams;
}

// Each logical stream begins with its beginning-of-stream page, numbers its pages without a gap
// and ends with its end-of-stream page; no two streams in a row share a serial.
void expectWellFormedChain(const std::vector<std::vector<OggPage>>& streams) {
    for (size_t n = 0; n < streams.size(); ++n) {
        SCOPED_TRACE(n);
        const std::vector<OggPage>& pages = streams[n];
        for (size_t i = 0; i < pages.size(); ++i) {
            EXPECT_EQ(pages[i].sequence, i);
            EXPECT_EQ(pages[i].flags & kBos, i == 0 ? kBos : 0);
            EXPECT_EQ(pages[i].flags & kEos, i + 1 == pages.size() ? kEos : 0);
        }
        if (n > 0) {
            EXPECT_NE(pages.front().serial, streams[n - 1].front().serial);
        }
    }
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
        // Finish brings out the tail: the end-of-stream page counts exactly the samples fed.
        EXPECT_EQ(pages.back().granule, pcm.size() / 4);
        EXPECT_EQ(pages.back().flags, kEos);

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
    const size_t beforeFinish = out.chunks.size();
    encoder.Finish();
    EXPECT_FALSE(encoder.active());
    ASSERT_GT(out.chunks.size(), 3u) << "data comes page by page, not once at the end";
    EXPECT_EQ(out.chunks.size(), beforeFinish + 1) << "Finish delivers the tail as one chunk";
    quint32 sequence = header.back().sequence;
    for (size_t c = 1; c < out.chunks.size(); ++c) {
        SCOPED_TRACE(c);
        const std::vector<OggPage> pages = pagesOf(out.chunks[c]); // each chunk is whole pages
        ASSERT_FALSE(pages.empty());
        for (size_t p = 0; p < pages.size(); ++p) {
            EXPECT_EQ(pages[p].serial, header[0].serial);
            EXPECT_EQ(pages[p].sequence, ++sequence);
            const bool last = c + 1 == out.chunks.size() && p + 1 == pages.size();
            EXPECT_EQ(pages[p].flags & (kBos | kEos), last ? kEos : 0)
                << "the end-of-stream page ends it all";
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

// Finish analyses what libvorbis still holds: the decoded stream has exactly the samples fed,
// whatever the length, and nothing follows the end-of-stream page.
TEST(OggVorbisEnc, FinishEndsTheStreamWithEverySampleFed) {
    QTemporaryDir dir;
    for (const qint64 frames : {qint64(0), qint64(1), qint64(1023), qint64(103421)}) {
        SCOPED_TRACE(frames);
        const QByteArray pcm = toneThenNoise(3.0).left(frames * 4);
        TOggVorbisEnc encoder;
        Recorder out(encoder);
        encoder.Prepare();
        encoder.Start();
        feed(encoder, pcm);
        encoder.Finish();
        const std::vector<OggPage> pages = pagesOf(out.all());
        ASSERT_GE(pages.size(), 2u);
        expectWellFormedChain(logicalStreams(pages));
        EXPECT_EQ(pages.back().granule, frames);
        const QByteArray decoded = oggdec(dir, out.all());
        ASSERT_EQ(decoded.size(), pcm.size());
        if (frames > 4096) {
            EXPECT_LT(mismatch(decoded, pcm, 0, frames / 2), 0.05) << "the tone decodes in place";
        }
        const size_t chunks = out.chunks.size();
        encoder.Finish(); // a second Finish has nothing left to end
        EXPECT_EQ(out.chunks.size(), chunks);
    }
}

// beginChain between two blocks: the first stream ends there with its end-of-stream page, the
// second begins with the tags in its comments and its header as its own chunk (streamHeader()),
// and oggdec's decoding of the whole is the input with no sample lost or repeated at the change.
TEST(OggVorbisEnc, BeginChainStartsATaggedStreamWithoutAGap) {
    struct Case {
        const char* name;
        TStreamTags tags;
        QList<QByteArray> comments; // expected in the new stream, in order
    };
    const Case cases[] = {
        {"title and artist",
         {QStringLiteral("Night Drive"), QStringLiteral("The Band")},
         {"ENCODER=TOggVorbisEnc", "TITLE=Night Drive", "ARTIST=The Band"}},
        {"Japanese",
         {QStringLiteral("夜の歌"), QStringLiteral("風見 ひかり")},
         {"ENCODER=TOggVorbisEnc", QStringLiteral("TITLE=夜の歌").toUtf8(),
          QStringLiteral("ARTIST=風見 ひかり").toUtf8()}},
        {"title only", {QStringLiteral("Jingle"), QString()}, {"ENCODER=TOggVorbisEnc", "TITLE=Jingle"}},
        {"no tags", {}, {"ENCODER=TOggVorbisEnc"}},
    };
    const QByteArray pcm = toneThenNoise(4.0);
    constexpr qint64 kChangeBlock = 10;             // 1 s into the tone
    constexpr qint64 kChange = kChangeBlock * 4410; // frames before the change
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TOggVorbisEnc encoder;
        EXPECT_TRUE(encoder.chains());
        Recorder out(encoder);
        encoder.Prepare();
        encoder.Start();
        const QByteArray firstHeader = encoder.streamHeader();
        feed(encoder, pcm.left(kChange * 4));
        encoder.beginChain({QStringLiteral("replaced"), QStringLiteral("before the next block")});
        encoder.beginChain(c.tags); // the later call wins
        EXPECT_EQ(encoder.streamHeader(), firstHeader) << "nothing changes before the next block";
        const size_t beforeChange = out.chunks.size();
        feed(encoder, pcm.mid(kChange * 4));
        encoder.Finish();

        // The first stream's tail, then the new header on its own, then the new stream's audio.
        ASSERT_GT(out.chunks.size(), beforeChange + 2);
        const QByteArray header = out.chunks[beforeChange + 1];
        EXPECT_EQ(encoder.streamHeader(), header);
        const std::vector<OggPage> tail = pagesOf(out.chunks[beforeChange]);
        ASSERT_FALSE(tail.empty());
        EXPECT_EQ(tail.back().flags & kEos, kEos);
        EXPECT_EQ(tail.back().granule, kChange);

        const std::vector<std::vector<OggPage>> streams = logicalStreams(pagesOf(out.all()));
        ASSERT_EQ(streams.size(), 2u);
        expectWellFormedChain(streams);
        EXPECT_EQ(streams[1].back().granule, pcm.size() / 4 - kChange);
        const std::vector<OggPage> headerPages = pagesOf(header);
        ASSERT_FALSE(headerPages.empty());
        EXPECT_EQ(headerPages.front().serial, streams[1].front().serial);
        bool unfinished = true;
        const std::vector<QByteArray> headerPackets = packetsOf(headerPages, &unfinished);
        EXPECT_FALSE(unfinished) << "the header pages hold the three header packets and nothing else";
        ASSERT_EQ(headerPackets.size(), 3u);
        EXPECT_EQ(commentsOf(headerPackets[1]), c.comments);
        EXPECT_EQ(commentsOf(packetsOf(streams[0])[1]), QList<QByteArray>{"ENCODER=TOggVorbisEnc"});

        const QByteArray decoded = oggdec(dir, out.all());
        ASSERT_EQ(decoded.size(), pcm.size()) << "no gap and no repeat";
        // Shifted by a single sample the 660 Hz channel would miss by about 0.09.
        EXPECT_LT(mismatch(decoded, pcm, kChange - 4096, kChange), 0.03);
        EXPECT_LT(mismatch(decoded, pcm, kChange, kChange + 4096), 0.03);
    }
}

// The worker encodes while another thread chains again and again: every chunk is whole pages, each
// stream is whole from its first page to its end-of-stream page, and every sample comes out once.
TEST(OggVorbisEnc, ChainsRacingWithTheWorkerKeepEveryPageWhole) {
    TOggVorbisEnc encoder;
    std::mutex lock;
    std::vector<QByteArray> chunks;
    encoder.setOutputEvent([&](const char* data, qint64 length) {
        std::lock_guard guard(lock);
        chunks.emplace_back(data, length);
    });
    encoder.Prepare();
    encoder.Start();
    const QByteArray pcm = toneThenNoise(6.0);
    std::atomic<bool> done{false};
    std::thread worker([&] {
        feed(encoder, pcm, kBlockBytes / 5); // small blocks: many chances to meet a chain
        done = true;
    });
    int chained = 0;
    while (!done) {
        encoder.beginChain({QStringLiteral("Song %1").arg(chained), QStringLiteral("Artist")});
        ++chained;
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        (void)encoder.streamHeader(); // a listener joining meanwhile
    }
    worker.join();
    encoder.Finish();

    QByteArray all;
    for (const QByteArray& chunk : chunks) {
        std::vector<OggPage> pages;
        EXPECT_TRUE(splitPages(chunk, pages)) << "each chunk is whole pages";
        all += chunk;
    }
    const std::vector<std::vector<OggPage>> streams = logicalStreams(pagesOf(all));
    ASSERT_GE(streams.size(), 2u) << chained << " chains asked for";
    expectWellFormedChain(streams);
    qint64 granules = 0;
    for (const std::vector<OggPage>& stream : streams)
        granules += stream.back().granule;
    EXPECT_EQ(granules, pcm.size() / 4);
    QTemporaryDir dir;
    EXPECT_EQ(oggdec(dir, all).size(), pcm.size());
}
