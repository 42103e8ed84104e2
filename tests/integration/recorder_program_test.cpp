// The program itself, headless, with [Stream] SplitSeconds=10: a recording started off air with
// `kazaguru-remote record on` and one started by going on air, both with the WAV and the encoded
// (MP3) boxes checked, both cut into parts on the clock. Every WAV part is a WAV a strict reader
// takes, whose header states what it holds, named by its own start; the parts between the first and
// the last hold exactly 10 s, each part ends where the next one's name says it begins. Beside each
// WAV part lies the encoded part of the same name (MP3 by hand, Ogg Vorbis on air), which decodes
// from its first byte and holds as much as the WAV part: an MP3 part to within a frame, an Ogg part
// to within the lead of the chained stream it begins with; all together as long as the WAV parts. Every part
// is announced once (notify and the headless output). One started by hand (neither box: WAV) goes on past a
// broadcast's start and end.
#include "support/headless_program.h"
#include "support/peers.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace kz::test;

namespace {

constexpr qint64 kRate = 44100;
constexpr qint64 kSplit = 10;

struct TPart {
    QString path;
    QDateTime start; // from the name
    qint64 frames = 0;
};

// The frames of a WAV as Python's wave module reads them, checked against the file's size.
qint64 waveFrames(const QString& path) {
    const ProcessResult r =
        runProcess(QStringLiteral("python3"),
                   {"-c",
                    "import sys, wave\nw = wave.open(sys.argv[1], 'rb')\nn = w.getnframes()\n"
                    "assert (w.getnchannels(), w.getsampwidth(), w.getframerate()) == (2, 2, 44100)\n"
                    "assert len(w.readframes(n)) == n * 4\nprint(n)\n",
                    path},
                   10000);
    EXPECT_TRUE(r.ok()) << path.toStdString() << ": " << r.err.constData() << r.error.toStdString();
    const qint64 frames = r.out.trimmed().toLongLong();
    EXPECT_EQ(QFileInfo(path).size(), 44 + frames * 4) << path.toStdString() << ": header and data differ";
    return frames;
}

std::vector<TPart> partsOf(const QStringList& paths) {
    static const QRegularExpression stamp(QStringLiteral("\\((\\d{8} \\d{6})\\)\\.wav$"));
    std::vector<TPart> parts;
    for (const QString& path : paths) {
        const auto m = stamp.match(path);
        EXPECT_TRUE(m.hasMatch()) << path.toStdString();
        parts.push_back({path, QDateTime::fromString(m.captured(1), QStringLiteral("yyyyMMdd HHmmss")),
                         waveFrames(path)});
    }
    std::sort(parts.begin(), parts.end(), [](const TPart& a, const TPart& b) { return a.start < b.start; });
    return parts;
}

// The parts of one recording that ran `ranMs`: cut on the clock, nothing lost or doubled between
// them.
void checkParts(const std::vector<TPart>& parts, qint64 ranMs) {
    ASSERT_GE(parts.size(), std::size_t(ranMs / 1000 / kSplit + 1)) << "too few parts for " << ranMs << " ms";
    ASSERT_LE(parts.size(), std::size_t(ranMs / 1000 / kSplit + 2))
        << "too many parts for " << ranMs << " ms";
    qint64 total = 0;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        SCOPED_TRACE(parts[i].path.toStdString());
        total += parts[i].frames;
        EXPECT_GT(parts[i].frames, 0);
        if (i == 0) continue;
        // Every later part starts on a ten-second mark of the clock.
        EXPECT_EQ(parts[i].start.time().second() % kSplit, 0);
        // The part before ends where this one begins: the first one to within its start's
        // milliseconds, the middle ones exactly.
        const qint64 gapFrames = parts[i - 1].start.secsTo(parts[i].start) * kRate;
        if (i == 1)
            EXPECT_NEAR(double(parts[0].frames), double(gapFrames), double(kRate));
        else
            EXPECT_EQ(parts[i - 1].frames, gapFrames);
    }
    // All together as long as the recording ran (the start and stop travel through the remote).
    EXPECT_NEAR(double(total) / kRate, ranMs / 1000.0, 1.5);
}

QJsonObject status(const HeadlessProgram& program) {
    const ProcessResult r = program.remote({"status"});
    EXPECT_TRUE(r.ok()) << r.err.constData();
    return QJsonDocument::fromJson(r.out).object();
}

// The encoded parts of a recording: the same names as its WAV parts, each decoding cleanly from
// its first byte and as long as its WAV part to within a frame or two; all together as long as the
// WAV parts to within the encoder's priming and last frames.
QStringList checkEncodedParts(const std::vector<TPart>& parts, const QString& extension, double partSlack) {
    QStringList paths;
    double waveSeconds = 0, encodedSeconds = 0;
    for (const TPart& part : parts) {
        const QString path = part.path.left(part.path.size() - 4) + extension;
        SCOPED_TRACE(path.toStdString());
        paths << path;
        const DecodeResult d = decodeFile(path);
        EXPECT_TRUE(d.ok()) << d.error.toStdString();
        EXPECT_TRUE(d.complaints.isEmpty()) << d.complaints.toStdString();
        EXPECT_NEAR(d.seconds, double(part.frames) / kRate, partSlack);
        waveSeconds += double(part.frames) / kRate;
        encodedSeconds += d.seconds;
    }
    EXPECT_NEAR(encodedSeconds, waveSeconds, 0.15);
    return paths;
}

QStringList waves(const QString& folder, const QStringList& except = {},
                  const QString& pattern = QStringLiteral("*.wav")) {
    QStringList found;
    for (const QString& name : QDir(folder).entryList({pattern}, QDir::Files))
        if (!except.contains(QDir(folder).filePath(name))) found << QDir(folder).filePath(name);
    return found;
}

} // namespace

TEST(RecorderProgram, RecordsInPartsOffAirByHandAndOnAirByItself) {
    QTemporaryDir work;
    IcecastServer server;
    ASSERT_TRUE(server.start()) << server.errorText().toStdString();
    HeadlessProgram program(QStringLiteral(KAZAGURU_BIN_DIR));
    ASSERT_TRUE(program.writeSettings(HeadlessProgram::serverSettings(
        server.port(), QStringLiteral("/rec"),
        QStringLiteral(
            "[Server]\nReconnect=0\n[Stream]\nSaveWave=0\nSaveMP3=0\nSplitSeconds=%1\nSaveFolder=%2\n")
            .arg(kSplit)
            .arg(work.path()))));
    ASSERT_TRUE(program.start({"--input", "tone:440"}));
    ASSERT_TRUE(program.waitForOutput(QStringLiteral("program folder"))) << program.output().toStdString();
    QProcess notify;
    ASSERT_TRUE(program.startNotify(notify));

    // Off air, by hand: WAV and MP3.
    EXPECT_FALSE(status(program).value(u"recording").toBool());
    ASSERT_TRUE(program.remote({"set", "CheckSaveStreamWave", "1"}).ok());
    ASSERT_TRUE(program.remote({"set", "CheckSaveStreamMP3", "1"}).ok());
    const ProcessResult on = program.remote({"record", "on"});
    ASSERT_TRUE(on.ok()) << on.err.constData() << on.out.constData();
    QElapsedTimer ran;
    ran.start();
    const QJsonObject recording = status(program);
    EXPECT_TRUE(recording.value(u"recording").toBool());
    EXPECT_FALSE(recording.value(u"on_air").toBool());
    EXPECT_TRUE(QFileInfo::exists(recording.value(u"recording_file").toString()))
        << QJsonDocument(recording).toJson().constData();
    std::this_thread::sleep_for(std::chrono::seconds(35));
    ASSERT_TRUE(program.remote({"record", "off"}).ok());
    const qint64 byHandMs = ran.elapsed();
    EXPECT_FALSE(status(program).value(u"recording").toBool());
    const QStringList byHand = waves(work.path());
    QStringList encoded;
    {
        SCOPED_TRACE("by hand");
        const std::vector<TPart> parts = partsOf(byHand);
        checkParts(parts, byHandMs);
        encoded += checkEncodedParts(parts, QStringLiteral(".mp3"), 0.1);
        EXPECT_EQ(waves(work.path(), {}, QStringLiteral("*.mp3")).size(), byHand.size());
    }

    // On air in Ogg Vorbis with both boxes checked: the broadcast starts the recording and ends it.
    ASSERT_TRUE(program.remote({"set", "EncType2", "1"}).ok());
    ASSERT_TRUE(program.remote({"start"}).ok());
    ASSERT_TRUE(program.waitForOutput(QStringLiteral("on air:"))) << program.output().toStdString();
    ran.restart();
    EXPECT_TRUE(status(program).value(u"recording").toBool());
    std::this_thread::sleep_for(std::chrono::seconds(22));
    ASSERT_TRUE(program.remote({"stop"}).ok());
    const qint64 onAirMs = ran.elapsed();
    ASSERT_TRUE(waitUntil([&] { return !status(program).value(u"recording").toBool(); }, 5000));
    const QStringList onAir = waves(work.path(), byHand);
    {
        SCOPED_TRACE("on air");
        // The recording starts with the broadcast's start, a moment before it is on air.
        const std::vector<TPart> parts = partsOf(onAir);
        checkParts(parts, onAirMs);
        // A part's chained stream begins a little before its cut (a fifth of a second and the trip through
        // the main thread).
        encoded += checkEncodedParts(parts, QStringLiteral(".ogg"), 0.4);
        EXPECT_EQ(waves(work.path(), {}, QStringLiteral("*.ogg")).size(), onAir.size());
    }

    // One started by hand goes on past a broadcast's start and end, in the same file; with neither
    // box checked, Record records WAV.
    ASSERT_TRUE(program.remote({"set", "CheckSaveStreamWave", "0"}).ok());
    ASSERT_TRUE(program.remote({"set", "CheckSaveStreamMP3", "0"}).ok());
    const QStringList before = waves(work.path());
    ASSERT_TRUE(program.remote({"set", "SpinSplitSeconds", "0"}).ok()); // one file, whatever the clock
    ASSERT_TRUE(program.remote({"record", "on"}).ok());
    const QString handFile = status(program).value(u"recording_file").toString();
    ASSERT_TRUE(program.remote({"start"}).ok());
    ASSERT_TRUE(waitUntil([&] { return status(program).value(u"on_air").toBool(); }, 10000));
    ASSERT_TRUE(program.remote({"stop"}).ok());
    ASSERT_TRUE(waitUntil([&] { return !status(program).value(u"on_air").toBool(); }, 10000));
    const QJsonObject afterAir = status(program);
    EXPECT_TRUE(afterAir.value(u"recording").toBool());
    EXPECT_EQ(afterAir.value(u"recording_file").toString(), handFile);
    ASSERT_TRUE(program.remote({"record", "off"}).ok());
    EXPECT_EQ(waves(work.path(), before), QStringList{handFile}) << "no file of the broadcast's own";
    EXPECT_EQ(waves(work.path(), encoded, QStringLiteral("*.mp3")), QStringList{}) << "no encoded file";
    EXPECT_EQ(waves(work.path(), encoded, QStringLiteral("*.ogg")), QStringList{}) << "no encoded file";

    ASSERT_TRUE(program.remote({"quit"}).ok());
    EXPECT_EQ(program.waitForExit(), 0);
    notify.terminate();
    notify.waitForFinished(3000);
    const QString events = QString::fromUtf8(notify.readAllStandardOutput());
    const QString output = program.output();
    for (const QString& path : byHand + onAir + encoded + QStringList{handFile}) {
        // A path with blanks is quoted on the event line.
        EXPECT_EQ(events.count(QStringLiteral("recording-part file=\"%1\"\n").arg(path)), 1)
            << path.toStdString() << "\n"
            << events.toStdString();
        EXPECT_EQ(output.count(QStringLiteral("recording part: %1\n").arg(path)), 1) << path.toStdString();
    }
}
