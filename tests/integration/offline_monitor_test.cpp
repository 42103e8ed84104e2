// The offline monitor end to end with real encoded audio: a source sends an MP3 or Ogg Vorbis
// stream at real-time pace through the monitor, as a broadcast does, and what a listener gets on
// the stream port must decode. Real timers and the real 100 ms gathering; loopback only.
#include "../unit/offline/offline_test_support.h"
#include "support/peers.h"

#include "broadcast/handshake.h"
#include "offline/formoffline.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

using namespace kz;
using namespace kz::test;
using kz::offlinetest::FetchingPlayer;
using kz::offlinetest::PacedSender;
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
struct Heard {
    explicit Heard(const QByteArray& bytes, const QString& extension)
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

Decoded decode(const Heard& heard) {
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

    const Heard file(heard, QStringLiteral(".mp3"));
    ASSERT_TRUE(file.written);
    const StreamInfo info = ffprobeFile(file.path);
    ASSERT_TRUE(info.ok()) << info.error.toStdString();
    EXPECT_EQ(info.codecName, "mp3");
    EXPECT_EQ(info.sampleRate, 44100);
    EXPECT_EQ(info.channels, 2);
    const Decoded d = decode(file);
    // Joining mid-stream, the first frames may point back into bit-reservoir bytes the listener
    // never got; the decoder says so and goes on. Anything else is a fault.
    QList<QByteArray> errors = d.errors.trimmed().split('\n');
    errors.removeIf([](const QByteArray& line) {
        return line.isEmpty() || line.contains("backstep") || line.contains("Header missing");
    });
    EXPECT_TRUE(errors.isEmpty()) << d.errors.constData();
    EXPECT_GT(d.seconds, 4.0); // four seconds live, plus the second held between source and listener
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
    const Heard withoutHeader(heard.mid(header.size()), QStringLiteral(".ogg"));
    EXPECT_FALSE(ffprobeFile(withoutHeader.path).ok());
    const Heard heardFile(heard, QStringLiteral(".ogg"));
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
