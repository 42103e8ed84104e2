// The Opus encoder over the real libopusenc; ffprobe and opusdec as the listeners that decode.
#include "encoder_test_support.h"
#include "encoders/opusenc.h"
#include "ogg_test_support.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <gtest/gtest.h>
#include <map>
#include <thread>

using namespace kz;
using namespace kz::test;

namespace {

constexpr int kOpusRate = 48000;

QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    QFile file(dir.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return file.fileName();
}

// Stereo 16-bit PCM: a steady tone, 440 Hz left and 660 Hz right (the right one `rightLevel` loud).
QByteArray tone(double seconds, int rightLevel = 12000) {
    const int frames = static_cast<int>(seconds * kRate);
    QByteArray pcm(frames * 4, Qt::Uninitialized);
    for (int i = 0; i < frames; ++i) {
        qToLittleEndian(static_cast<qint16>(12000 * std::sin(2 * M_PI * 440 * i / kRate)),
                        pcm.data() + 4 * i);
        qToLittleEndian(static_cast<qint16>(rightLevel * std::sin(2 * M_PI * 660 * i / kRate)),
                        pcm.data() + 4 * i + 2);
    }
    return pcm;
}

// The sample count of `frames` input frames once resampled to 48 kHz.
qint64 at48k(qint64 frames) {
    return (frames * kOpusRate + kRate - 1) / kRate;
}

// opusdec decodes the whole file, chained streams too, into 48 kHz 16-bit samples (interleaved).
std::vector<qint16> opusdec(const QString& path, QString* errors = nullptr) {
    QProcess process;
    process.start(QStringLiteral("opusdec"),
                  {"--quiet", "--no-dither", "--rate", "48000", path, path + QStringLiteral(".raw")});
    const bool finished = process.waitForFinished(60000);
    if (errors) *errors = QString::fromUtf8(process.readAllStandardError()).trimmed();
    EXPECT_TRUE(finished && process.exitCode() == 0) << "opusdec failed";
    const QByteArray raw = readAll(path + QStringLiteral(".raw"));
    std::vector<qint16> samples(raw.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = qFromLittleEndian<qint16>(raw.constData() + 2 * i);
    return samples;
}

// The comments of an OpusTags packet (the vendor string left out).
QStringList opusTags(const QByteArray& packet) {
    QStringList comments;
    if (!packet.startsWith("OpusTags")) return {QStringLiteral("not OpusTags")};
    const auto* b = reinterpret_cast<const uchar*>(packet.constData());
    qint64 at = 8;
    at += 4 + qFromLittleEndian<quint32>(b + at);
    const quint32 count = qFromLittleEndian<quint32>(b + at);
    at += 4;
    for (quint32 i = 0; i < count && at + 4 <= packet.size(); ++i) {
        const quint32 length = qFromLittleEndian<quint32>(b + at);
        comments << QString::fromUtf8(packet.mid(at + 4, length));
        at += 4 + length;
    }
    return comments;
}

// The pages of each logical stream, by serial, in the order the streams begin.
struct Streams {
    std::vector<quint32> serials;
    std::map<quint32, std::vector<OggPage>> pages;
};

Streams streamsOf(const std::vector<OggPage>& pages) {
    Streams streams;
    for (const OggPage& page : pages) {
        if (!streams.pages.count(page.serial)) streams.serials.push_back(page.serial);
        streams.pages[page.serial].push_back(page);
    }
    return streams;
}

// Each logical stream as a demuxer needs it: BOS first, EOS last (when `ended`), no page missing.
void expectWellFormed(const Streams& streams, bool ended) {
    for (const quint32 serial : streams.serials) {
        SCOPED_TRACE(serial);
        const std::vector<OggPage>& pages = streams.pages.at(serial);
        ASSERT_GE(pages.size(), 2u);
        for (size_t i = 0; i < pages.size(); ++i) {
            EXPECT_EQ(pages[i].sequence, i);
            EXPECT_EQ(bool(pages[i].flags & kBos), i == 0);
            EXPECT_EQ(bool(pages[i].flags & kEos), ended && i + 1 == pages.size());
        }
        const std::vector<QByteArray> packets = packetsOf(pages);
        ASSERT_GE(packets.size(), 2u);
        EXPECT_TRUE(packets[0].startsWith("OpusHead"));
        EXPECT_TRUE(packets[1].startsWith("OpusTags"));
    }
}

// A stream's header as streamHeader() gives it: the BOS page with OpusHead and the pages of
// OpusTags, all at granule 0, nothing else. Returns the comments.
QStringList expectHeader(const QByteArray& header) {
    const std::vector<OggPage> pages = pagesOf(header);
    EXPECT_FALSE(pages.empty());
    if (pages.empty()) return {};
    for (size_t i = 0; i < pages.size(); ++i) {
        EXPECT_EQ(pages[i].serial, pages[0].serial);
        EXPECT_EQ(pages[i].flags, i == 0 ? kBos : 0);
        EXPECT_EQ(pages[i].granule, i == 0 || i + 1 == pages.size() ? 0 : -1);
    }
    bool unfinished = true;
    const std::vector<QByteArray> packets = packetsOf(pages, &unfinished);
    EXPECT_FALSE(unfinished);
    EXPECT_EQ(packets.size(), 2u);
    if (packets.size() != 2) return {};
    EXPECT_TRUE(packets[0].startsWith("OpusHead"));
    return opusTags(packets[1]);
}

std::vector<QByteArray> encode(const TOpusSettings& settings, const QByteArray& pcm,
                               qint64 blockBytes = kBlockBytes) {
    TOpusEnc encoder;
    Recorder out(encoder);
    encoder.configure(settings);
    encoder.Prepare();
    encoder.Start();
    feed(encoder, pcm, blockBytes);
    encoder.Finish();
    return out.chunks;
}

QByteArray joined(const std::vector<QByteArray>& chunks, size_t from = 0) {
    QByteArray bytes;
    for (size_t i = from; i < chunks.size(); ++i)
        bytes += chunks[i];
    return bytes;
}

} // namespace

// What a listener gets from the start, and from halfway (the header, then the chunks from there).
TEST(OpusEnc, StereoAndMonoStreamsAreWholePagesThatDecodeFromTheStartOrFromHalfway) {
    const struct {
        bool mono;
        int channels;
    } cases[] = {{false, 2}, {true, 1}};
    // The right channel silent: a mono mix is the left one at half its level.
    const QByteArray pcm = tone(6.0, 0);
    QTemporaryDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.channels);
        TOpusEnc encoder;
        Recorder out(encoder);
        encoder.configure(TOpusSettings{.bitrateKbps = 96, .mono = c.mono});
        encoder.Prepare();
        EXPECT_TRUE(out.chunks.empty());
        EXPECT_FALSE(encoder.active());
        encoder.Start();
        EXPECT_TRUE(encoder.active());
        ASSERT_EQ(out.chunks.size(), 1u);
        EXPECT_EQ(encoder.streamHeader(), out.chunks[0]);
        EXPECT_EQ(expectHeader(out.chunks[0]), QStringList{"ENCODER=Kazaguru"});
        const QByteArray head = packetsOf(pagesOf(out.chunks[0]))[0];
        EXPECT_EQ(quint8(head[9]), c.channels);
        EXPECT_EQ(qFromLittleEndian<quint32>(head.constData() + 12), quint32(kRate)); // the input's rate
        EXPECT_EQ(quint8(head[18]), 0);                                               // mapping family

        feed(encoder, pcm);
        encoder.Finish();
        EXPECT_FALSE(encoder.active());
        ASSERT_GT(out.chunks.size(), 20u) << "pages come as the sound comes, not at the end";
        for (size_t i = 0; i < out.chunks.size(); ++i)
            ASSERT_FALSE(pagesOf(out.chunks[i]).empty()) << "chunk " << i << " is not whole pages";
        const Streams streams = streamsOf(pagesOf(out.all()));
        ASSERT_EQ(streams.serials.size(), 1u);
        expectWellFormed(streams, true);

        const QString name = c.mono ? QStringLiteral("mono") : QStringLiteral("stereo");
        const Probe whole = ffprobe(writeFile(dir, name + ".opus", out.all()));
        EXPECT_EQ(whole.errors, QString());
        EXPECT_EQ(whole.codec, QStringLiteral("opus"));
        EXPECT_EQ(whole.sampleRate, kOpusRate);
        EXPECT_EQ(whole.channels, c.channels);
        EXPECT_NEAR(whole.frames, 301, 1); // 6 s in 20 ms packets, and the encoder's look-ahead

        const std::vector<qint16> samples = opusdec(dir.filePath(name + ".opus"));
        ASSERT_EQ(qint64(samples.size()), at48k(pcm.size() / 4) * c.channels);
        int peak = 0;
        for (size_t i = samples.size() / 3; i < samples.size(); i += c.channels)
            peak = std::max(peak, std::abs(int(samples[i])));
        EXPECT_NEAR(peak, c.mono ? 6000 : 12000, 600);

        const QByteArray late = encoder.streamHeader() + joined(out.chunks, out.chunks.size() / 2);
        const Probe joining = ffprobe(writeFile(dir, name + "-late.opus", late));
        EXPECT_EQ(joining.errors, QString());
        EXPECT_EQ(joining.channels, c.channels);
        EXPECT_GT(joining.frames, 100);
        EXPECT_LT(joining.frames, 200);
    }
}

// A listener hears the sound a fifth of a second after it was captured at the latest, not after
// the second (or two) that libopusenc holds back by default.
TEST(OpusEnc, PagesLeaveWithinAFifthOfASecondOfTheSound) {
    TOpusEnc encoder;
    Recorder out(encoder);
    encoder.Prepare();
    encoder.Start();
    const QByteArray pcm = toneThenNoise(5.0);
    qint64 fed = 0;
    qint64 lastGranule = 0;
    int preskip = 0;
    for (qint64 at = 0; at < pcm.size(); at += kBlockBytes) {
        const QByteArray block = pcm.mid(at, kBlockBytes);
        ASSERT_TRUE(encoder.EncodeBlock(block.constData(), block.size()));
        fed += block.size() / 4;
        for (const OggPage& page : pagesOf(joined(out.chunks)))
            if (page.granule > 0) lastGranule = page.granule;
        if (preskip == 0)
            preskip = qFromLittleEndian<quint16>(packetsOf(pagesOf(out.chunks[0]))[0].constData() + 10);
        EXPECT_GE(lastGranule - preskip, at48k(fed) - kOpusRate / 5) << "after " << fed << " frames";
    }
    encoder.Finish();
}

// White noise, the hardest signal, at each rate: the stream (Ogg framing included) carries the set
// rate, within a tenth.
TEST(OpusEnc, NoiseIsEncodedAtTheSetBitRate) {
    const QByteArray noise = toneThenNoise(40.0).mid(20 * kRate * 4); // 20 s of noise
    for (const int kbps : {64, 96, 128}) {
        SCOPED_TRACE(kbps);
        const std::vector<QByteArray> chunks = encode(TOpusSettings{.bitrateKbps = kbps}, noise);
        const double bytesPerSecond = joined(chunks, 1).size() / 20.0;
        EXPECT_NEAR(bytesPerSecond, kbps * 1000 / 8.0, kbps * 1000 / 8.0 / 10);
    }
}

// Values outside kOpusSettings' ranges encode as the nearest valid one would (libopus refuses them).
TEST(OpusEnc, SettingsOutOfRangeAreClampedToTheNearestValidValue) {
    const struct {
        TOpusSettings given;
        TOpusSettings clamped;
    } cases[] = {
        {{.bitrateKbps = 0}, {.bitrateKbps = 6}},
        {{.bitrateKbps = 100000}, {.bitrateKbps = 256}},
        {{.complexity = 12}, {.complexity = 10}},
        {{.complexity = -1}, {.complexity = 0}},
    };
    const QByteArray pcm = toneThenNoise(2.0);
    auto contents = [&](const TOpusSettings& settings) {
        QList<QByteArray> pages;
        for (const OggPage& page : pagesOf(joined(encode(settings, pcm))))
            pages.append(page.content());
        return pages;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.clamped.bitrateKbps * 100 + c.clamped.complexity);
        const QList<QByteArray> given = contents(c.given);
        ASSERT_GT(given.size(), 5);
        EXPECT_EQ(given, contents(c.clamped));
    }
    // The comparison tells settings apart.
    EXPECT_NE(contents(cases[0].given), contents(cases[1].given));
    EXPECT_NE(contents(cases[2].given), contents(cases[3].given));
}

// A chain in the middle of a steady tone: a second logical stream with the tags, and the sound as
// one: every sample once, in its place, and no click where the streams meet.
TEST(OpusEnc, AChainBeginsANewStreamWithTheTagsAndTheSoundGoesOnUnbroken) {
    const QByteArray pcm = tone(6.0);
    const qint64 chainAt = 3 * kRate * 4 + 7 * 4; // not on a block or packet boundary
    TOpusEnc encoder;
    Recorder out(encoder);
    encoder.Prepare();
    encoder.Start();
    const QByteArray firstHeader = encoder.streamHeader();
    feed(encoder, pcm.left(chainAt));
    const size_t chunksBefore = out.chunks.size();
    const TStreamTags tags{QStringLiteral("夜のニュース — Night"), QStringLiteral("かぜぐる")};
    encoder.beginChain(tags);
    EXPECT_EQ(encoder.streamHeader(), firstHeader) << "nothing changes before the next block";
    feed(encoder, pcm.mid(chainAt, kBlockBytes));
    // The new stream has begun with this block, in a chunk of its own that starts with its header.
    const QByteArray secondHeader = encoder.streamHeader();
    EXPECT_NE(secondHeader, firstHeader);
    EXPECT_EQ(expectHeader(secondHeader),
              (QStringList{"TITLE=夜のニュース — Night", "ARTIST=かぜぐる", "ENCODER=Kazaguru"}));
    const auto starts = std::count_if(out.chunks.begin() + chunksBefore, out.chunks.end(),
                                      [&](const QByteArray& c) { return c.startsWith(secondHeader); });
    EXPECT_EQ(starts, 1);
    feed(encoder, pcm.mid(chainAt + kBlockBytes));
    encoder.Finish();

    const Streams streams = streamsOf(pagesOf(out.all()));
    ASSERT_EQ(streams.serials.size(), 2u);
    EXPECT_NE(streams.serials[0], streams.serials[1]);
    expectWellFormed(streams, true);
    EXPECT_EQ(opusTags(packetsOf(streams.pages.at(streams.serials[0]))[1]), QStringList{"ENCODER=Kazaguru"});
    EXPECT_EQ(pagesOf(secondHeader)[0].serial, streams.serials[1]);

    QTemporaryDir dir;
    const QString file = writeFile(dir, QStringLiteral("chained.opus"), out.all());
    const std::vector<qint16> samples = opusdec(file);
    const qint64 frames = qint64(samples.size()) / 2;
    EXPECT_NEAR(frames, at48k(pcm.size() / 4), 960) << "a gap or a repeat at the chain";

    // The decoded left channel against the tone it was. A sample lost or repeated would shift the
    // tone's phase from the chain on (an error of 690 for one sample); a click would stand out at
    // it. The two frames at the chain are coded without prediction, a little coarser than the rest.
    auto worstError = [&](qint64 from, qint64 to) {
        double worst = 0;
        for (qint64 i = std::max<qint64>(from, 0); i < std::min(to, frames); ++i)
            worst =
                std::max(worst, std::abs(samples[2 * i] - 12000 * std::sin(2 * M_PI * 440 * i / kOpusRate)));
        return worst;
    };
    const qint64 chain48k = at48k(chainAt / 4);
    const double before = worstError(chain48k - kOpusRate, chain48k - kOpusRate / 20);
    const double atChain = worstError(chain48k - kOpusRate / 20, chain48k + kOpusRate / 20);
    const double after = worstError(chain48k + kOpusRate / 20, chain48k + kOpusRate);
    EXPECT_LT(before, 400);
    EXPECT_LT(after, 1.5 * before);
    EXPECT_LT(atChain, 2.5 * before);
}

// Chains asked for from another thread while the worker encodes: every chunk stays whole pages,
// every stream is complete, the header read meanwhile is always a whole header, and no sample is
// lost or doubled.
TEST(OpusEnc, ChainsRacingWithTheWorkerKeepEveryPageWhole) {
    TOpusEnc encoder;
    Recorder out(encoder); // written by the worker only, then read after it ended
    encoder.Prepare();
    encoder.Start();
    const QByteArray pcm = toneThenNoise(8.0);
    std::atomic<bool> done{false};
    std::thread worker([&] {
        // Odd block sizes, so chains fall anywhere in a packet.
        for (qint64 at = 0, n = 0; at < pcm.size(); at += 4 * (331 + 97 * (n++ % 13))) {
            const QByteArray block = pcm.mid(at, 4 * (331 + 97 * (n % 13)));
            encoder.EncodeBlock(block.constData(), block.size());
        }
        done = true;
    });
    int chains = 0;
    std::vector<QByteArray> headers;
    while (!done) {
        encoder.beginChain({QStringLiteral("Title %1").arg(chains), QString()});
        ++chains;
        headers.push_back(encoder.streamHeader());
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    worker.join();
    encoder.Finish();

    for (const QByteArray& header : headers) {
        const QStringList tags = expectHeader(header);
        ASSERT_FALSE(tags.isEmpty());
        EXPECT_EQ(tags.last(), QStringLiteral("ENCODER=Kazaguru"));
    }
    for (size_t i = 0; i < out.chunks.size(); ++i) {
        std::vector<OggPage> pages;
        ASSERT_TRUE(splitPages(out.chunks[i], pages)) << "chunk " << i << " is not whole pages";
        // A chunk holds one stream's pages: a new stream begins a chunk, with its header.
        for (const OggPage& page : pages)
            EXPECT_EQ(page.serial, pages[0].serial) << "chunk " << i;
    }
    const Streams streams = streamsOf(pagesOf(out.all()));
    EXPECT_GT(streams.serials.size(), 3u);
    EXPECT_LE(streams.serials.size(), size_t(chains) + 1);
    expectWellFormed(streams, true);

    QTemporaryDir dir;
    const std::vector<qint16> samples = opusdec(writeFile(dir, QStringLiteral("raced.opus"), out.all()));
    EXPECT_NEAR(qint64(samples.size()) / 2, at48k(pcm.size() / 4), 960);
}

TEST(OpusEnc, FinishEndsTheStreamAndTheNextPrepareBeginsANewOne) {
    TOpusEnc encoder;
    Recorder out(encoder);
    const QByteArray pcm = toneThenNoise(2.0);
    std::vector<quint32> serials;
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        out.chunks.clear();
        encoder.Prepare();
        encoder.Start();
        feed(encoder, pcm);
        // Asked for with no sound after it: no stream is begun for it.
        encoder.beginChain({QStringLiteral("too late"), QString()});
        encoder.Finish();
        EXPECT_FALSE(encoder.active());
        const std::vector<OggPage> pages = pagesOf(out.all());
        const Streams streams = streamsOf(pages);
        ASSERT_EQ(streams.serials.size(), 1u);
        expectWellFormed(streams, true);
        EXPECT_EQ(pages.back().flags & kEos, kEos);
        serials.push_back(streams.serials[0]);

        // Nothing is taken after Finish.
        const size_t delivered = out.chunks.size();
        EXPECT_FALSE(encoder.EncodeBlock(pcm.constData(), kBlockBytes));
        encoder.Finish();
        EXPECT_EQ(out.chunks.size(), delivered);

        QTemporaryDir dir;
        const std::vector<qint16> samples = opusdec(writeFile(dir, QStringLiteral("run.opus"), out.all()));
        EXPECT_EQ(qint64(samples.size()) / 2, at48k(pcm.size() / 4)) << "the drain gives all the sound";
    }
    EXPECT_NE(serials[0], serials[1]);
    EXPECT_NE(serials[1], serials[2]);
}

// The signal type reaches libopus: at a low rate, voice is coded with SILK (TOC configurations
// 0..15), music with CELT (16..31).
TEST(OpusEnc, TheSignalTypeChoosesTheCodingMode) {
    const struct {
        TOpusSignal signal;
        bool celt;
    } cases[] = {{TOpusSignal::Voice, false}, {TOpusSignal::Music, true}};
    const QByteArray pcm = toneThenNoise(2.0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.celt);
        const std::vector<QByteArray> packets = packetsOf(
            pagesOf(joined(encode(TOpusSettings{.bitrateKbps = 16, .signal = c.signal, .mono = true}, pcm))));
        ASSERT_GT(packets.size(), 50u);
        int celt = 0;
        for (size_t i = 2; i < packets.size(); ++i)
            celt += (quint8(packets[i][0]) >> 3) >= 16;
        EXPECT_EQ(celt, c.celt ? int(packets.size()) - 2 : 0);
    }
}

// A chain asked for before any sound, and one on the last block before Finish: each stream holds
// what it was given, the first the 100 ms before a chain may end it.
TEST(OpusEnc, ChainsAtTheEdgesOfARunKeepEverySample) {
    const QByteArray pcm = toneThenNoise(1.0).left(4 * 4410); // 100 ms
    for (const int lastFrames : {1, 331, 1000}) {
        SCOPED_TRACE(lastFrames);
        TOpusEnc encoder;
        Recorder out(encoder);
        encoder.Prepare();
        encoder.Start();
        const QByteArray firstHeader = encoder.streamHeader();
        encoder.beginChain({QStringLiteral("first"), QString()});
        feed(encoder, pcm, 4 * 1470);
        EXPECT_EQ(encoder.streamHeader(), firstHeader) << "the first 100 ms are not ended yet";
        feed(encoder, pcm, 4 * 1470);
        encoder.beginChain({QStringLiteral("last"), QString()});
        encoder.EncodeBlock(pcm.constData(), 4 * lastFrames);
        encoder.Finish();

        const Streams streams = streamsOf(pagesOf(out.all()));
        ASSERT_EQ(streams.serials.size(), 3u);
        expectWellFormed(streams, true);
        std::vector<qint64> ends; // where each stream ends in the sound, at 48 kHz
        for (const quint32 serial : streams.serials) {
            const std::vector<OggPage>& pages = streams.pages.at(serial);
            const int preskip = qFromLittleEndian<quint16>(packetsOf(pages)[0].constData() + 10);
            ends.push_back((ends.empty() ? 0 : ends.back()) + pages.back().granule - preskip);
        }
        EXPECT_EQ(ends, (std::vector<qint64>{at48k(4410), at48k(8820), at48k(8820 + lastFrames)}));

        QTemporaryDir dir;
        const std::vector<qint16> samples = opusdec(writeFile(dir, QStringLiteral("edges.opus"), out.all()));
        EXPECT_NEAR(qint64(samples.size()) / 2, at48k(8820 + lastFrames), 2);
    }
}
