// The offline monitor end to end with real encoded audio: a source sends an MP3 or Ogg Vorbis
// stream at real-time pace through the monitor, as a broadcast does, and what a listener gets on
// the stream port must decode. Real timers and the real 100 ms gathering; loopback only.
#include "../unit/offline/offline_test_support.h"
#include "support/peers.h"

#include "broadcast/handshake.h"
#include "offline/formoffline.h"

#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

using namespace kz;
using namespace kz::test;
using kz::offlinetest::FetchingPlayer;
using kz::offlinetest::PacedSender;
using kz::offlinetest::StreamListener;
using kz::offlinetest::TestSocket;

namespace {

QByteArray ladio(const QString& contentType, const QString& bitrate) {
    THandshakeValues v;
    v.MountPoint = QStringLiteral("/live");
    v.ContentType = contentType;
    v.BitrateText = bitrate;
    v.SampleRateText = QStringLiteral("44100");
    v.ChannelsText = QStringLiteral("2");
    v.Password = QStringLiteral("hackme");
    return BuildLadioHandshake(v);
}

// What a listener heard, in a file named after the stream's content type: a player knows the type
// from the response header, and a stream joined in the middle of an MP3 frame needs that hint.
struct HeardFile {
    explicit HeardFile(const QByteArray& bytes, const QString& extension)
        : path(dir.filePath(QStringLiteral("heard") + extension)) {
        QFile file(path);
        written = file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }
    QTemporaryDir dir;
    QString path;
    bool written = false;
};

// Seconds of 44.1 kHz stereo audio that ffmpeg decodes from the file, and whether it complained.
struct Decoded {
    double seconds = 0;
    bool audible = false;
    QByteArray errors;
};

Decoded decode(const HeardFile& heard) {
    Decoded d;
    const ProcessResult r =
        runProcess(QStringLiteral("ffmpeg"),
                   {"-v", "error", "-i", heard.path, "-f", "s16le", "-ac", "2", "-ar", "44100", "-"}, 60000);
    d.errors = r.err + r.error.toUtf8();
    if (r.exitCode != 0) d.errors += " exit " + QByteArray::number(r.exitCode);
    d.seconds = r.out.size() / 176400.0;
    for (qsizetype i = 0; i + 1 < r.out.size() && !d.audible; i += 2)
        d.audible = std::abs(qFromLittleEndian<qint16>(r.out.constData() + i)) > 1000;
    return d;
}

// The leading pages of an Ogg stream whose granule position is 0: the Vorbis stream header.
qsizetype oggHeaderLength(const QByteArray& ogg) {
    qsizetype at = 0;
    while (at + 27 <= ogg.size() && ogg.mid(at, 4) == "OggS") {
        const qint64 granule = qFromLittleEndian<qint64>(ogg.constData() + at + 6);
        if (granule != 0) break;
        const int segments = static_cast<uchar>(ogg[at + 26]);
        qsizetype size = 27 + segments;
        for (int i = 0; i < segments; ++i)
            size += static_cast<uchar>(ogg[at + 27 + i]);
        at += size;
    }
    return at;
}

// The start of the first Ogg page at or after `from`.
qsizetype nextOggPage(const QByteArray& ogg, qsizetype from) {
    return ogg.indexOf("OggS", from);
}

QByteArray shoutcastOffline(const QString& contentType) {
    THandshakeValues v;
    v.ContentType = contentType;
    v.BitrateText = QStringLiteral("128");
    return BuildShoutcastHandshake(v, true);
}

// Ten seconds of pink noise encoded by ffmpeg into a file in `dir`, read back whole.
QByteArray encodeNoise(const QTemporaryDir& dir, const QString& name, const QStringList& codecArgs) {
    const QString path = dir.filePath(name);
    QStringList args{"-v",  "error", "-f",  "lavfi", "-i", "anoisesrc=d=10:c=pink:a=0.2",
                     "-ac", "2",     "-ar", "44100"};
    const ProcessResult made =
        runProcess(QStringLiteral("ffmpeg"), args + codecArgs + QStringList{path}, 60000);
    EXPECT_TRUE(made.ok()) << made.err.constData();
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Where ffprobe sees the frames (packets) of a file begin.
QSet<qint64> framePositions(const QString& path) {
    const ProcessResult r =
        runProcess(QStringLiteral("ffprobe"),
                   {"-v", "error", "-show_entries", "packet=pos", "-of", "csv=p=0", path}, 60000);
    QSet<qint64> positions;
    for (const QByteArray& line : r.out.split('\n'))
        if (!line.trimmed().isEmpty()) positions.insert(line.trimmed().toLongLong());
    return positions;
}

// An encoded stream as a file, with where ffprobe sees its frames begin.
struct SourceFile {
    explicit SourceFile(const QByteArray& stream, const QString& extension)
        : bytes(stream), path(dir.filePath(QStringLiteral("source") + extension)) {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size()) {
            file.close();
            frames = framePositions(path);
        }
    }
    // What a listener heard, up to the end of its last whole frame: a capture stops wherever the
    // test stopped listening, and a decoder rightly complains of a frame cut short there.
    QByteArray wholeFrames(const QByteArray& heard) const {
        const qsizetype at = bytes.indexOf(heard.left(4096));
        qint64 end = at;
        for (const qint64 p : frames)
            if (p <= at + heard.size()) end = std::max(end, p);
        return at < 0 ? heard : heard.left(end - at);
    }
    QTemporaryDir dir;
    QByteArray bytes;
    QString path;
    QSet<qint64> frames;
};

// A source streaming `bytes` at `bytesPerSecond` into a monitor, as a broadcast does.
struct LiveSource {
    LiveSource(TFormOffline& monitor, const QByteArray& handshake, const QByteArray& bytes,
               qint64 bytesPerSecond)
        : socket(monitor.sourcePort()) {
        answered = socket.send(handshake) && socket.read(8) == "hahaha\r\n";
        if (answered) sender = std::make_unique<PacedSender>(socket, bytes, bytesPerSecond, 50);
    }
    TestSocket socket;
    bool answered = false;
    std::unique_ptr<PacedSender> sender;
};

} // namespace

TEST(OfflineMonitorAudio, Mp3SentInRealTimeReachesAListenerByteForByteAndDecodes) {
    const QByteArray mp3 = makeMp3(10.0); // 128 kbps: 16000 bytes a second
    ASSERT_FALSE(mp3.isEmpty());
    TFormOffline monitor(0, 0, {}, nullptr);
    TestSocket source(monitor.sourcePort());
    ASSERT_TRUE(source.send(ladio(QStringLiteral("audio/mpeg"), QStringLiteral("128"))));
    ASSERT_EQ(source.read(8), "hahaha\r\n");
    PacedSender sender(source, mp3, 16000, 50);

    spinEventLoop(3500); // the listener joins a running stream, after Timer1 has trimmed it
    QString error;
    const QByteArray heard = captureStream(QUrl(monitor.streamUrl()), 4.0, 8 << 20, &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_FALSE(sender.failed());

    // The monitor relays without touching a byte: what was heard is one piece of the MP3.
    ASSERT_GT(heard.size(), 4096);
    const qsizetype at = mp3.indexOf(heard.left(4096));
    ASSERT_GE(at, 0);
    EXPECT_EQ(mp3.mid(at, heard.size()), heard);
    EXPECT_GT(at, 0); // it joined late: the oldest blocks were trimmed before it came

    const SourceFile sent(mp3, QStringLiteral(".mp3"));
    const HeardFile file(sent.wholeFrames(heard), QStringLiteral(".mp3"));
    ASSERT_TRUE(file.written);
    const StreamInfo info = ffprobeFile(file.path);
    ASSERT_TRUE(info.ok()) << info.error.toStdString();
    EXPECT_EQ(info.codecName, "mp3");
    EXPECT_EQ(info.sampleRate, 44100);
    EXPECT_EQ(info.channels, 2);
    const Decoded d = decode(file);
    // Joining mid-stream, the listener starts on a frame: the decoder has nothing to complain of.
    EXPECT_TRUE(d.errors.isEmpty()) << d.errors.constData();
    EXPECT_GT(d.seconds, 3.9); // four seconds live, plus the second held between source and listener
    EXPECT_TRUE(d.audible);
}

TEST(OfflineMonitorAudio, LateOggListenerGetsTheCapturedHeaderAndDecodes) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("stream.ogg"));
    // Pink noise at a typical quality, in pages of 100 ms as a live encoder writes them.
    const ProcessResult made =
        runProcess(QStringLiteral("ffmpeg"),
                   {"-v", "error", "-f", "lavfi", "-i", "anoisesrc=d=10:c=pink:a=0.2", "-ac", "2", "-ar",
                    "44100", "-c:a", "libvorbis", "-q:a", "3", "-page_duration", "100000", path},
                   60000);
    ASSERT_TRUE(made.ok()) << made.err.constData();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray ogg = file.readAll();
    const qsizetype headerLength = oggHeaderLength(ogg);
    ASSERT_GT(headerLength, 0);
    const QByteArray header = ogg.left(headerLength);

    FetchingPlayer player;
    TFormOffline monitor(
        0, 0, [&header] { return header; }, &player);
    TestSocket source(monitor.sourcePort());
    ASSERT_TRUE(source.send(ladio(QStringLiteral("application/ogg"), QStringLiteral("112"))));
    ASSERT_EQ(source.read(8), "hahaha\r\n");
    // The broadcast started before: the monitor sees the stream from its middle, header gone by.
    const qsizetype start = nextOggPage(ogg, ogg.size() / 4);
    const qint64 bytesPerSecond = (ogg.size() - headerLength) / 10;
    PacedSender sender(source, ogg.mid(start), bytesPerSecond, 50);

    spinEventLoop(2000);
    monitor.BitPlayClick();
    ASSERT_TRUE(waitUntil([&] { return monitor.playing(); }, 10000));
    spinEventLoop(3000);
    monitor.BitStopClick();
    EXPECT_FALSE(sender.failed());

    const QByteArray heard = player.bytes();
    ASSERT_TRUE(heard.startsWith(header));
    // The header makes the difference: the stream alone is no Ogg Vorbis a player can open.
    const HeardFile withoutHeader(heard.mid(header.size()), QStringLiteral(".ogg"));
    EXPECT_FALSE(ffprobeFile(withoutHeader.path).ok());
    const HeardFile heardFile(heard, QStringLiteral(".ogg"));
    ASSERT_TRUE(heardFile.written);
    const StreamInfo info = ffprobeFile(heardFile.path);
    ASSERT_TRUE(info.ok()) << info.error.toStdString();
    EXPECT_EQ(info.codecName, "vorbis");
    EXPECT_EQ(info.sampleRate, 44100);
    EXPECT_EQ(info.channels, 2);
    const Decoded d = decode(heardFile);
    EXPECT_TRUE(d.errors.isEmpty()) << d.errors.constData();
    EXPECT_GT(d.seconds, 3.0);
    EXPECT_TRUE(d.audible);
}

// ---- several listeners ---------------------------------------------------------------------------

TEST(OfflineMonitorListeners, ThreeAtOnceEachGetTheWholeStreamAndDecodeIt) {
    const QByteArray mp3 = makeMp3(20.0); // 128 kbps: 16000 bytes a second
    ASSERT_FALSE(mp3.isEmpty());
    const SourceFile file(mp3, QStringLiteral(".mp3"));
    TFormOffline monitor(0, 0, {}, nullptr);
    LiveSource source(monitor, ladio(QStringLiteral("audio/mpeg"), QStringLiteral("128")), mp3, 16000);
    ASSERT_TRUE(source.answered);
    spinEventLoop(3000);

    std::vector<std::unique_ptr<StreamListener>> listeners;
    for (int i = 0; i < 3; ++i)
        listeners.push_back(std::make_unique<StreamListener>(monitor.streamPort()));
    spinEventLoop(6000);
    for (auto& l : listeners)
        l->stop();
    EXPECT_FALSE(source.sender->failed());

    for (size_t i = 0; i < listeners.size(); ++i) {
        const QByteArray heard = listeners[i]->body();
        SCOPED_TRACE(testing::Message() << "listener " << i << ": " << heard.size() << " bytes");
        // Six seconds live, plus what was held back for it when it came, less the second it is held
        // behind the source: a listener that shared the stream with two others got a third.
        EXPECT_GE(heard.size(), 6 * 16000 * 95 / 100);
        EXPECT_LE(heard.size(), 9 * 16000);
        // One unbroken piece of the stream, from a frame on.
        ASSERT_GT(heard.size(), 4096);
        const qsizetype at = mp3.indexOf(heard.left(4096));
        ASSERT_GE(at, 0);
        EXPECT_EQ(mp3.mid(at, heard.size()), heard);
        EXPECT_TRUE(file.frames.contains(at)) << "starts at byte " << at;
        const HeardFile capture(file.wholeFrames(heard), QStringLiteral(".mp3"));
        ASSERT_TRUE(capture.written);
        const Decoded d = decode(capture);
        EXPECT_TRUE(d.errors.isEmpty()) << d.errors.constData();
        EXPECT_GE(d.seconds, 5.8);
        EXPECT_TRUE(d.audible);
    }
}

TEST(OfflineMonitorListeners, OneThatNeverReadsIsDroppedAloneWhileTheOthersGoOnAtFullRate) {
    const QByteArray mp3 = makeMp3(30.0, 44100, 320); // 40000 bytes a second fill a stalled socket soon
    ASSERT_FALSE(mp3.isEmpty());
    const SourceFile file(mp3, QStringLiteral(".mp3"));
    TFormOffline monitor(0, 0, {}, nullptr);
    LiveSource source(monitor, ladio(QStringLiteral("audio/mpeg"), QStringLiteral("320")), mp3, 40000);
    ASSERT_TRUE(source.answered);
    spinEventLoop(1500);

    StreamListener stalled(monitor.streamPort(), false);
    StreamListener first(monitor.streamPort());
    StreamListener second(monitor.streamPort());
    ASSERT_TRUE(waitUntil([&] { return monitor.listeners() == 3; }, 3000));
    QElapsedTimer clock;
    clock.start();
    // Its socket buffers fill in a few seconds; then it takes nothing for stuckClientMs and goes.
    ASSERT_TRUE(waitUntil([&] { return monitor.listeners() == 2; }, 20000));
    const qint64 droppedAfter = clock.elapsed();
    spinEventLoop(1000);
    const qint64 listened = clock.elapsed();
    first.stop();
    second.stop();
    EXPECT_FALSE(source.sender->failed());

    for (StreamListener* l : {&first, &second}) {
        // Full rate all along: never a pause longer than a few gatherings, every second's bytes.
        EXPECT_LT(l->longestGapMs(), 500) << "dropped after " << droppedAfter << " ms";
        EXPECT_GE(l->bodySize(), listened * 40 * 95 / 100) << listened << " ms";
        const HeardFile capture(file.wholeFrames(l->body()), QStringLiteral(".mp3"));
        const Decoded d = decode(capture);
        EXPECT_TRUE(d.errors.isEmpty()) << d.errors.constData();
    }
    stalled.stop();
}

struct LateFramesCase {
    const char* name;
    const char* contentType;
    const char* extension;
    QStringList codecArgs;
    qint64 bytesPerSecond;
    friend void PrintTo(const LateFramesCase& c, std::ostream* os) { *os << c.name; }
};

class OfflineMonitorLateFrames : public testing::TestWithParam<LateFramesCase> {};

TEST_P(OfflineMonitorLateFrames, ALateListenerStartsOnAFrame) {
    const LateFramesCase& c = GetParam();
    QTemporaryDir dir;
    const QByteArray stream = encodeNoise(dir, QStringLiteral("source") + c.extension, c.codecArgs);
    ASSERT_FALSE(stream.isEmpty());
    const SourceFile file(stream, QString::fromLatin1(c.extension));
    ASSERT_GT(file.frames.size(), 100);

    TFormOffline monitor(0, 0, {}, nullptr);
    LiveSource source(monitor, ladio(QString::fromLatin1(c.contentType), QStringLiteral("128")), stream,
                      c.bytesPerSecond);
    ASSERT_TRUE(source.answered);
    spinEventLoop(3500); // Timer1 has trimmed the first blocks: the oldest one left starts anywhere
    QString error;
    const QByteArray heard = captureStream(QUrl(monitor.streamUrl()), 3.0, 8 << 20, &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();

    ASSERT_GT(heard.size(), 4096);
    const qsizetype at = stream.indexOf(heard.left(4096));
    ASSERT_GT(at, 0);
    EXPECT_TRUE(file.frames.contains(at)) << "starts at byte " << at;
    EXPECT_EQ(stream.mid(at, heard.size()), heard);
    const HeardFile capture(file.wholeFrames(heard), QString::fromLatin1(c.extension));
    const Decoded d = decode(capture);
    EXPECT_TRUE(d.errors.isEmpty()) << d.errors.constData();
    EXPECT_GT(d.seconds, 3.0);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, OfflineMonitorLateFrames,
    testing::Values(
        LateFramesCase{"Mp3",
                       "audio/mpeg",
                       ".mp3",
                       {"-c:a", "libmp3lame", "-b:a", "128k", "-write_xing", "0", "-id3v2_version", "0"},
                       16000},
        LateFramesCase{"Aac", "audio/aac", ".aac", {"-c:a", "aac", "-b:a", "128k", "-f", "adts"}, 16000}),
    [](const testing::TestParamInfo<LateFramesCase>& info) { return std::string(info.param.name); });

TEST(OfflineMonitorListeners, AnEarlyOggListenerGetsTheStreamOnceWithoutStrayBytes) {
    QTemporaryDir dir;
    const QByteArray ogg = encodeNoise(dir, QStringLiteral("stream.ogg"),
                                       {"-c:a", "libvorbis", "-q:a", "3", "-page_duration", "100000"});
    const qsizetype headerLength = oggHeaderLength(ogg);
    ASSERT_GT(headerLength, 0);
    const QByteArray header = ogg.left(headerLength);

    TFormOffline monitor(
        0, 0, [&header] { return header; }, nullptr);
    // A SHOUTcast handshake leaves its last CR LF in front of the stream's first page.
    LiveSource source(monitor, shoutcastOffline(QStringLiteral("application/ogg")), ogg,
                      (ogg.size() - headerLength) / 10);
    ASSERT_TRUE(source.answered);
    spinEventLoop(300); // the listener comes while the stream's first page is still held
    QString error;
    const QByteArray heard = captureStream(QUrl(monitor.streamUrl()), 3.0, 8 << 20, &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();

    // The stream as the source sent it, from its first page: no CR LF, no second header copy.
    ASSERT_GT(heard.size(), headerLength);
    EXPECT_EQ(heard, ogg.left(heard.size()));
    const HeardFile file(heard, QStringLiteral(".ogg"));
    const Decoded d = decode(file);
    EXPECT_TRUE(d.errors.isEmpty()) << d.errors.constData();
    // Three seconds less the second held between source and listener; a busy machine hears less.
    EXPECT_GT(d.seconds, 1.0);
}
