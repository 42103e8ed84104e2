// The FLAC-in-Ogg encoder over the real libFLAC; ffmpeg, ffprobe and flac as the listeners that
// decode. FLAC is lossless, so every check of the sound is an exact comparison of samples.
#include "encoder_test_support.h"
#include "encoders/flacoggenc.h"
#include "ogg_test_support.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <algorithm>
#include <atomic>
#include <gtest/gtest.h>
#include <map>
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

// What a decoder makes of the file: 16-bit little-endian PCM, empty with the errors on failure.
struct Decoded {
    QByteArray pcm;
    QString errors;
};

Decoded run(const QString& program, const QStringList& arguments, const QByteArray& input = {}) {
    QProcess process;
    process.start(program, arguments);
    if (!input.isEmpty()) {
        process.write(input);
        process.closeWriteChannel();
    }
    Decoded d;
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        d.errors = program + QStringLiteral(" did not finish");
        return d;
    }
    d.pcm = process.readAllStandardOutput();
    d.errors = QString::fromUtf8(process.readAllStandardError()).trimmed();
    if (process.exitCode() != 0 && d.errors.isEmpty()) d.errors = program + QStringLiteral(" failed");
    return d;
}

Decoded ffmpegDecode(const QString& path) {
    return run(QStringLiteral("ffmpeg"),
               {"-v", "error", "-nostdin", "-i", path, "-f", "s16le", "-acodec", "pcm_s16le", "-"});
}

// ffmpeg as a listener's player: the stream comes through a pipe, with no end to seek to.
Decoded ffmpegListen(const QByteArray& stream) {
    return run(
        QStringLiteral("ffmpeg"),
        {"-v", "error", "-nostdin", "-f", "ogg", "-i", "pipe:0", "-f", "s16le", "-acodec", "pcm_s16le", "-"},
        stream);
}

// The reference decoder: flac itself, to raw samples on stdout. A live stream cannot go back to
// write its MD5 into STREAMINFO, and flac warns that it has none to check.
Decoded flacDecode(const QString& path) {
    Decoded d = run(QStringLiteral("flac"), {"-d", "--ogg", "--silent", "--force-raw-format",
                                             "--endian=little", "--sign=signed", "-c", path});
    QStringList lines = d.errors.split(u'\n', Qt::SkipEmptyParts);
    lines.removeIf([](const QString& line) { return line.contains(QLatin1String("cannot check MD5")); });
    d.errors = lines.join(u'\n');
    return d;
}

TFlacOggEnc& configured(TFlacOggEnc& encoder, int level, bool mono = false) {
    encoder.configure(TFlacSettings{level, mono});
    return encoder;
}

// Both channels mixed into one, as the mono stream carries them.
QByteArray mixedToMono(const QByteArray& stereo) {
    QByteArray mono(stereo.size() / 2, Qt::Uninitialized);
    for (qint64 i = 0; i < stereo.size() / 4; ++i) {
        const int left = qFromLittleEndian<qint16>(stereo.constData() + 4 * i);
        const int right = qFromLittleEndian<qint16>(stereo.constData() + 4 * i + 2);
        qToLittleEndian(static_cast<qint16>((left + right) >> 1), mono.data() + 2 * i);
    }
    return mono;
}

// Full-scale extremes in both channels, where a mix in 16 bits would wrap round.
QByteArray fullScale(int frames) {
    QByteArray pcm(frames * 4, Qt::Uninitialized);
    for (int i = 0; i < frames; ++i) {
        const qint16 v = (i / 50) % 2 ? qint16(32767) : qint16(-32768);
        qToLittleEndian(v, pcm.data() + 4 * i);
        qToLittleEndian(static_cast<qint16>(i % 7 == 0 ? -v - 1 : v), pcm.data() + 4 * i + 2);
    }
    return pcm;
}

// One logical stream of a (chained) Ogg file: its pages in order.
struct LogicalStream {
    quint32 serial = 0;
    std::vector<OggPage> pages;
    QByteArray bytes; // its pages as they were sent
};

// Splits whole pages into logical streams, in the order they begin; a stream's pages must not be
// interleaved with another's (a chain ends one before the next begins).
std::vector<LogicalStream> logicalStreams(const QByteArray& bytes) {
    std::vector<OggPage> pages;
    EXPECT_TRUE(splitPages(bytes, pages)) << "not whole Ogg pages";
    std::vector<LogicalStream> streams;
    qint64 at = 0;
    for (OggPage& page : pages) {
        const qint64 length = 27 + qint64(page.segments.size()) + page.body.size();
        if (streams.empty() || streams.back().serial != page.serial) {
            for (const LogicalStream& s : streams)
                EXPECT_NE(s.serial, page.serial) << "a stream goes on after another began";
            streams.push_back({page.serial, {}, {}});
        }
        streams.back().bytes += bytes.mid(at, length);
        streams.back().pages.push_back(std::move(page));
        at += length;
    }
    return streams;
}

// The comments of a stream's header: the VORBIS_COMMENT block, the second header packet.
std::map<QByteArray, QByteArray> commentsOf(const std::vector<OggPage>& pages) {
    const std::vector<QByteArray> packets = packetsOf(pages);
    std::map<QByteArray, QByteArray> comments;
    if (packets.size() < 2 || packets[1].isEmpty() || (packets[1][0] & 0x7F) != 4) {
        ADD_FAILURE() << "no VORBIS_COMMENT block second";
        return comments;
    }
    const char* p = packets[1].constData() + 4; // past the block header
    const quint32 vendor = qFromLittleEndian<quint32>(p);
    p += 4 + vendor;
    const quint32 count = qFromLittleEndian<quint32>(p);
    p += 4;
    for (quint32 i = 0; i < count; ++i) {
        const quint32 length = qFromLittleEndian<quint32>(p);
        const QByteArray entry(p + 4, length);
        p += 4 + length;
        const qsizetype eq = entry.indexOf('=');
        EXPECT_FALSE(comments.count(entry.left(eq))) << entry.constData();
        comments[entry.left(eq)] = entry.mid(eq + 1);
    }
    return comments;
}

// The pages of each stream are in sequence from its BOS page to its EOS page; returns the samples
// the stream holds (the granule position of its last page).
qint64 checkFraming(const LogicalStream& s) {
    EXPECT_FALSE(s.pages.empty());
    for (size_t i = 0; i < s.pages.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(s.pages[i].sequence, i);
        const quint8 expected = (i == 0 ? kBos : 0) | (i + 1 == s.pages.size() ? kEos : 0);
        EXPECT_EQ(s.pages[i].flags & (kBos | kEos), expected);
    }
    return s.pages.empty() ? 0 : s.pages.back().granule;
}

// Each logical stream decoded on its own by flac, in order: what a player of the chain plays.
QByteArray decodeEach(const QTemporaryDir& dir, const std::vector<LogicalStream>& streams) {
    QByteArray pcm;
    for (size_t i = 0; i < streams.size(); ++i) {
        const Decoded d = flacDecode(writeFile(dir, QStringLiteral("link%1.oga").arg(i), streams[i].bytes));
        EXPECT_EQ(d.errors.toStdString(), "") << "stream " << i;
        pcm += d.pcm;
    }
    return pcm;
}

} // namespace

TEST(FlacOggEnc, EveryLevelDecodesToExactlyTheInput) {
    const struct {
        int level;
        bool mono;
        quint16 blockSize; // what the level asks of libFLAC
    } cases[] = {{0, false, 1152}, {5, false, 4096}, {8, false, 4096}, {5, true, 4096}};
    const QByteArray pcm = toneThenNoise(4.0) + fullScale(3000);
    QTemporaryDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "level " << c.level << (c.mono ? " mono" : " stereo"));
        TFlacOggEnc encoder;
        Recorder out(encoder);
        configured(encoder, c.level, c.mono).Prepare();
        encoder.Start();
        feed(encoder, pcm);
        encoder.Finish();
        const QByteArray expected = c.mono ? mixedToMono(pcm) : pcm;

        // STREAMINFO in the first packet: block size, rate, channels, 16 bits.
        const std::vector<QByteArray> packets = packetsOf(pagesOf(out.chunks[0]));
        ASSERT_FALSE(packets.empty());
        const QByteArray& first = packets[0];
        ASSERT_EQ(first.size(), 51);
        EXPECT_EQ(first.left(5), QByteArray("\x7F"
                                            "FLAC"));
        EXPECT_EQ(first.mid(9, 4), QByteArray("fLaC"));
        const auto* info = reinterpret_cast<const uchar*>(first.constData()) + 17;
        EXPECT_EQ(qFromBigEndian<quint16>(info), c.blockSize);
        const quint32 packed = qFromBigEndian<quint32>(info + 10); // rate:20 channels-1:3 bits-1:5 ...
        EXPECT_EQ(packed >> 12, quint32(kRate));
        EXPECT_EQ(((packed >> 9) & 7) + 1, c.mono ? 1u : 2u);
        EXPECT_EQ(((packed >> 4) & 31) + 1, 16u);

        const QString path = writeFile(dir, QStringLiteral("l%1%2.oga").arg(c.level).arg(c.mono), out.all());
        const Probe probe = ffprobe(path);
        EXPECT_EQ(probe.errors.toStdString(), "");
        EXPECT_EQ(probe.codec, QStringLiteral("flac"));
        EXPECT_EQ(probe.sampleRate, kRate);
        EXPECT_EQ(probe.channels, c.mono ? 1 : 2);
        for (const Decoded& d : {ffmpegDecode(path), flacDecode(path)}) {
            EXPECT_EQ(d.errors.toStdString(), "");
            EXPECT_EQ(d.pcm.size(), expected.size());
            EXPECT_TRUE(d.pcm == expected) << "the decoded samples differ from the input";
        }

        // A listener who joins halfway gets the header and the chunks from there: the sound from the
        // first frame that begins in them, sample for sample.
        QByteArray late = encoder.streamHeader();
        EXPECT_EQ(late, out.chunks[0]);
        const size_t half = out.chunks.size() / 2;
        for (size_t i = half; i < out.chunks.size(); ++i)
            late += out.chunks[i];
        const Decoded joined = ffmpegListen(late);
        EXPECT_EQ(joined.errors.toStdString(), "");
        EXPECT_GT(joined.pcm.size(), expected.size() / 4);
        EXPECT_LT(joined.pcm.size(), expected.size());
        EXPECT_TRUE(joined.pcm == expected.right(joined.pcm.size())) << "the late listener's samples differ";
    }
}

TEST(FlacOggEnc, LevelsOutOfRangeAreClampedAndOtherFormatsIgnored) {
    const QByteArray pcm = toneThenNoise(1.0);
    // The pages of a run at a level; what depends on the level is all in them but the serial.
    auto encode = [&](const TEncodingSettings& settings) {
        TFlacOggEnc encoder;
        Recorder out(encoder);
        encoder.configure(settings);
        encoder.Prepare();
        encoder.Start();
        feed(encoder, pcm);
        encoder.Finish();
        QList<QByteArray> contents;
        for (const OggPage& page : pagesOf(out.all()))
            contents.append(page.content());
        return contents;
    };
    const struct {
        int asked;
        int clamped;
    } cases[] = {{12, 8}, {-1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked);
        TFlacOggEnc encoder;
        encoder.configure(TFlacSettings{c.asked, false});
        EXPECT_EQ(encoder.level(), c.clamped);
        EXPECT_EQ(encode(TFlacSettings{c.asked, false}), encode(TFlacSettings{c.clamped, false}));
    }
    EXPECT_NE(encode(TFlacSettings{0, false}), encode(TFlacSettings{8, false}))
        << "the level reaches libFLAC";

    TFlacOggEnc encoder;
    encoder.configure(TFlacSettings{2, true});
    encoder.configure(TVorbisSettings{});
    EXPECT_EQ(encoder.level(), 2);
    EXPECT_TRUE(encoder.mono());
}

TEST(FlacOggEnc, StartDeliversTheHeaderPagesAsOneChunkThenWholePages) {
    TFlacOggEnc encoder;
    Recorder out(encoder);
    encoder.Prepare();
    EXPECT_TRUE(out.chunks.empty()) << "libFLAC's header waits for Start";
    EXPECT_FALSE(encoder.active());
    encoder.Start();
    EXPECT_TRUE(encoder.active());
    ASSERT_EQ(out.chunks.size(), 1u);
    EXPECT_EQ(encoder.streamHeader(), out.chunks[0]);

    const std::vector<OggPage> header = pagesOf(out.chunks[0]);
    ASSERT_EQ(header.size(), 2u) << "STREAMINFO on the first page, the comments on the next";
    for (size_t i = 0; i < header.size(); ++i) {
        EXPECT_EQ(header[i].serial, header[0].serial);
        EXPECT_EQ(header[i].sequence, i);
        EXPECT_EQ(header[i].granule, 0);
        EXPECT_EQ(header[i].flags, i == 0 ? kBos : 0);
    }
    bool unfinished = true;
    const std::vector<QByteArray> packets = packetsOf(header, &unfinished);
    EXPECT_FALSE(unfinished);
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(qFromBigEndian<quint16>(packets[0].constData() + 7), 1u) << "one header packet follows";
    const std::map<QByteArray, QByteArray> comments = commentsOf(header);
    EXPECT_EQ(comments, (std::map<QByteArray, QByteArray>{{"ENCODER", "Kazaguru"}}));

    // A second of PCM in capture blocks: the data chunks are whole pages that go on the sequence.
    const QByteArray pcm = toneThenNoise(2.0);
    feed(encoder, pcm);
    ASSERT_GT(out.chunks.size(), 3u) << "data comes page by page, not once at the end";
    quint32 sequence = header.back().sequence;
    for (size_t c = 1; c < out.chunks.size(); ++c) {
        SCOPED_TRACE(c);
        for (const OggPage& page : pagesOf(out.chunks[c])) {
            EXPECT_EQ(page.serial, header[0].serial);
            EXPECT_EQ(page.sequence, ++sequence);
            EXPECT_EQ(page.flags & (kBos | kEos), 0);
        }
    }
    EXPECT_EQ(encoder.streamHeader(), out.chunks[0]);
}

// A silent studio still sends pages often enough for a server and a player; any sound stays exact.
TEST(FlacOggEnc, DigitalSilenceStillYieldsAPageEverySecond) {
    TFlacOggEnc encoder;
    Recorder out(encoder);
    encoder.Prepare();
    encoder.Start();
    const QByteArray silence(kBlockBytes, '\0');
    int sinceLastPage = 0, longest = 0;
    for (int block = 0; block < 100; ++block) { // 10 s
        const size_t before = out.chunks.size();
        encoder.EncodeBlock(silence.constData(), silence.size());
        sinceLastPage = out.chunks.size() > before ? 0 : sinceLastPage + 1;
        longest = std::max(longest, sinceLastPage);
    }
    encoder.Finish();
    EXPECT_LE(longest, 10) << "blocks of 100 ms without a page";
    // What goes out is a whisper, not a sound: no sample beyond the last bit.
    QTemporaryDir dir;
    const Decoded decoded = ffmpegDecode(writeFile(dir, QStringLiteral("silence.oga"), out.all()));
    ASSERT_EQ(decoded.pcm.size(), 100 * kBlockBytes);
    for (qsizetype i = 0; i < decoded.pcm.size(); i += 2)
        ASSERT_LE(std::abs(qFromLittleEndian<qint16>(decoded.pcm.constData() + i)), 1) << "sample " << i / 2;
}

TEST(FlacOggEnc, FinishEndsWithTheEndOfStreamPageAndEveryRunHasItsOwnSerial) {
    TFlacOggEnc encoder;
    Recorder out(encoder);
    QTemporaryDir dir;
    const QByteArray pcm = toneThenNoise(1.0);
    std::set<quint32> serials;
    // A run without a single sample still ends its stream properly.
    for (const qint64 bytes : {pcm.size(), pcm.size() - 4 * 100, qint64(0)}) {
        SCOPED_TRACE(bytes);
        out.chunks.clear();
        encoder.Prepare();
        encoder.Start();
        feed(encoder, pcm.left(bytes));
        const size_t beforeFinish = out.chunks.size();
        encoder.Finish();
        EXPECT_FALSE(encoder.active());
        EXPECT_EQ(out.chunks.size(), beforeFinish + 1) << "Finish delivers one chunk";
        const std::vector<LogicalStream> streams = logicalStreams(out.all());
        ASSERT_EQ(streams.size(), 1u);
        EXPECT_EQ(checkFraming(streams[0]), bytes / 4);
        serials.insert(streams[0].serial);

        const Decoded d = flacDecode(writeFile(dir, QStringLiteral("run%1.oga").arg(bytes), out.all()));
        EXPECT_EQ(d.errors.toStdString(), "");
        EXPECT_TRUE(d.pcm == pcm.left(bytes));

        const size_t delivered = out.chunks.size();
        EXPECT_FALSE(encoder.EncodeBlock(pcm.constData(), kBlockBytes)) << "after Finish: not taken";
        encoder.Finish();
        EXPECT_EQ(out.chunks.size(), delivered);
    }
    EXPECT_EQ(serials.size(), 3u);
}

// Two chains in the middle of the show (the second asked twice: the later tags win), one before
// the first block: whole pages of four streams, each from its BOS page to its EOS page, each new
// one's comments carrying the tags, and the sound going on sample for sample.
TEST(FlacOggEnc, ChainsEndOneStreamAndBeginTheNextWithoutLosingASample) {
    const QByteArray pcm = toneThenNoise(6.0) + fullScale(1000);
    const qint64 blocks = (pcm.size() + kBlockBytes - 1) / kBlockBytes;
    const TStreamTags first{QStringLiteral("Morning Tune"), QStringLiteral("The Band")};
    const TStreamTags replaced{QStringLiteral("never on air"), QStringLiteral("nobody")};
    const TStreamTags second{QStringLiteral("風の歌 ♪"), QString()};
    const TStreamTags third{QStringLiteral("夜明け"), QStringLiteral("カザグル楽団")};
    const std::map<qint64, std::vector<TStreamTags>> chainsBefore{
        {0, {first}}, {blocks / 3, {replaced, second}}, {2 * blocks / 3 + 1, {third}}};

    TFlacOggEnc encoder;
    Recorder out(encoder);
    configured(encoder, 5).Prepare();
    encoder.Start();
    EXPECT_TRUE(encoder.chains());
    std::vector<qint64> framesPerStream{0};
    std::vector<QByteArray> headers{encoder.streamHeader()};
    qint64 block = 0;
    for (qint64 at = 0; at < pcm.size(); at += kBlockBytes, ++block) {
        const auto chain = chainsBefore.find(block);
        if (chain != chainsBefore.end()) {
            for (const TStreamTags& tags : chain->second)
                encoder.beginChain(tags);
            EXPECT_EQ(encoder.streamHeader(), headers.back()) << "nothing changes before the next block";
        }
        const size_t delivered = out.chunks.size();
        const QByteArray data = pcm.mid(at, kBlockBytes);
        ASSERT_TRUE(encoder.EncodeBlock(data.constData(), data.size()));
        if (chain != chainsBefore.end()) {
            // The old stream's tail, then the new header as a chunk of its own, kept for late joiners.
            ASSERT_GE(out.chunks.size(), delivered + 2);
            EXPECT_EQ(out.chunks[delivered + 1], encoder.streamHeader());
            EXPECT_EQ(pagesOf(encoder.streamHeader()).front().flags, kBos);
            headers.push_back(encoder.streamHeader());
            framesPerStream.push_back(0);
        }
        framesPerStream.back() += data.size() / 4;
    }
    encoder.Finish();

    const std::vector<LogicalStream> streams = logicalStreams(out.all());
    ASSERT_EQ(streams.size(), 4u);
    const std::vector<std::map<QByteArray, QByteArray>> expectedComments{
        {{"ENCODER", "Kazaguru"}},
        {{"TITLE", "Morning Tune"}, {"ARTIST", "The Band"}, {"ENCODER", "Kazaguru"}},
        {{"TITLE", "風の歌 ♪"}, {"ENCODER", "Kazaguru"}},
        {{"TITLE", "夜明け"}, {"ARTIST", "カザグル楽団"}, {"ENCODER", "Kazaguru"}}};
    for (size_t i = 0; i < streams.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(checkFraming(streams[i]), framesPerStream[i]);
        EXPECT_EQ(commentsOf(streams[i].pages), expectedComments[i]);
        EXPECT_TRUE(streams[i].bytes.startsWith(headers[i]));
    }
    EXPECT_EQ(framesPerStream[0], 0) << "the first stream holds no sound, only its end";

    QTemporaryDir dir;
    const QByteArray decoded = decodeEach(dir, streams);
    EXPECT_EQ(decoded.size(), pcm.size());
    EXPECT_TRUE(decoded == pcm) << "no gap and no repeat at the chains";
    // ogginfo checks the framing of every link, the hand-made end of the empty first one too, and
    // finds nothing to say but that this link holds no sound.
    const Decoded info =
        run(QStringLiteral("ogginfo"), {writeFile(dir, QStringLiteral("chain.oga"), out.all())});
    QList<QByteArray> remarks;
    for (const QByteArray& line : info.pcm.split('\n'))
        if (line.contains("WARNING") || line.contains("ERROR")) remarks.append(line.trimmed());
    EXPECT_EQ(remarks, QList<QByteArray>{"WARNING: stream (1) did not contain data packets"});
    EXPECT_EQ(info.pcm.count("New logical stream"), 4);
    // A player that takes the chain as one stream plays it through.
    const Decoded whole = ffmpegListen(out.all());
    EXPECT_EQ(whole.errors.toStdString(), "");
    EXPECT_TRUE(whole.pcm == pcm);
}

// The worker encodes at full speed while another thread asks for chains: every page stays whole,
// every stream is framed, and no sample is lost or repeated.
TEST(FlacOggEnc, ChainsRacingWithTheWorkerKeepEveryPageWhole) {
    const QByteArray pcm = toneThenNoise(8.0);
    TFlacOggEnc encoder;
    Recorder out(encoder);
    configured(encoder, 0).Prepare();
    encoder.Start();
    std::atomic<bool> done{false};
    std::thread worker([&] {
        // Small blocks, so chains land between many of them.
        feed(encoder, pcm, 1764);
        done = true;
    });
    int asked = 0;
    while (!done) {
        encoder.beginChain({QStringLiteral("title %1").arg(asked), QStringLiteral("artist")});
        ++asked;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    worker.join();
    encoder.Finish();

    const std::vector<LogicalStream> streams = logicalStreams(out.all());
    ASSERT_GE(streams.size(), 3u) << "the chains must land while the worker encodes";
    EXPECT_LE(streams.size(), size_t(asked) + 1);
    qint64 frames = 0;
    for (size_t i = 0; i < streams.size(); ++i) {
        SCOPED_TRACE(i);
        frames += checkFraming(streams[i]);
    }
    EXPECT_EQ(frames, pcm.size() / 4);
    QTemporaryDir dir;
    EXPECT_TRUE(decodeEach(dir, streams) == pcm);
}
