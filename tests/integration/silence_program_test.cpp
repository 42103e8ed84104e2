// Silence detection in the program itself, headless and on air to a real icecast2: the live input
// (a looped file) falls silent for a while, the backup programme takes the place of the mix in the
// WAV recording and in what a listener hears, and comes off again once the input is back; the
// status, the remote control's notify listeners and the printed lines say so.
#include "support/peers.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>

using namespace kz::test;

namespace {

const QString kMount = QStringLiteral("/quiet");
constexpr int kInputHz = 440;
constexpr int kBackupHz = 1500;
constexpr int kWindow = 4410; // 100 ms

// A 16-bit mono WAV at 44100 Hz: each part is (frequency, seconds), 0 Hz being silence.
void writeWav(const QString& path, const std::vector<std::pair<int, double>>& parts) {
    QByteArray pcm;
    for (const auto& [hz, seconds] : parts)
        for (int i = 0; i < int(seconds * 44100); ++i) {
            const auto s = int16_t(hz ? std::lround(6000 * std::sin(2 * M_PI * hz * i / 44100.0)) : 0);
            pcm.append(reinterpret_cast<const char*>(&s), 2);
        }
    QByteArray wav("RIFF");
    const auto u32 = [&wav](quint32 v) { wav.append(reinterpret_cast<const char*>(&v), 4); };
    const auto u16 = [&wav](quint16 v) { wav.append(reinterpret_cast<const char*>(&v), 2); };
    u32(36 + pcm.size());
    wav += "WAVEfmt ";
    u32(16), u16(1), u16(1), u32(44100), u32(88200), u16(2), u16(16);
    wav += "data";
    u32(pcm.size());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(wav + pcm);
}

// The dominant tone of each 100 ms of 16-bit stereo PCM at 44100 Hz, as one character: 'i' the
// input's, 'b' the backup's, '.' quiet.
std::string toneMap(const QByteArray& pcm) {
    const auto* s = reinterpret_cast<const int16_t*>(pcm.constData());
    std::string map;
    for (qint64 at = 0; at + kWindow <= pcm.size() / 4; at += kWindow) {
        const int hz = dominantTone(s + 2 * at, kWindow, {kInputHz, kBackupHz});
        map += hz == kInputHz ? 'i' : hz == kBackupHz ? 'b' : '.';
    }
    return map;
}

// The longest run of `c` in the map, and where it starts.
std::pair<size_t, size_t> longestRun(const std::string& map, char c) {
    size_t best = 0, bestAt = 0;
    for (size_t i = 0; i < map.size();) {
        size_t j = i;
        while (j < map.size() && map[j] == c)
            ++j;
        if (j - i > best) best = j - i, bestAt = i;
        i = j == i ? i + 1 : j;
    }
    return {best, bestAt};
}

class SilenceProgram : public ::testing::Test {
protected:
    void SetUp() override {
        server = std::make_unique<IcecastServer>();
        ASSERT_TRUE(server->start()) << server->errorText().toStdString();
        env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        ASSERT_TRUE(QDir().mkpath(recordings()));
    }
    void TearDown() override {
        for (QProcess* p : {&program, &listener})
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(3000);
            }
    }
    QString recordings() const { return work.filePath(QStringLiteral("rec")); }
    void startProgram(const QString& input, const QString& backup) {
        for (const char* name : {"Empty.ini", "Japanese.lng"})
            QFile::copy(QStringLiteral(KAZAGURU_BIN_DIR "/") + QLatin1String(name),
                        home.filePath(QLatin1String(name)));
        QFile settings(home.filePath(QStringLiteral("setting.ini")));
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly | QIODevice::Truncate));
        settings.write(QStringLiteral("[Server]\r\nServer=127.0.0.1\r\nPort=%1\r\nPassword=hackme\r\n"
                                      "[Information]\r\nTitle=Quiet\r\nMountpoint=%2\r\n"
                                      "[Encode]\r\nSamplingRate=0\r\nBitrate=8\r\nChannel=1\r\n"
                                      "[Stream]\r\nSaveWave=1\r\nSaveFolder=%3\r\n"
                                      "[Silence]\r\nEnabled=1\r\nThreshold=-50\r\nSeconds=2\r\n"
                                      "Action=backup\r\nBackupFile=%4\r\n")
                           .arg(server->port())
                           .arg(kMount, recordings(), backup)
                           .toUtf8());
        settings.close();
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(QStringLiteral(KAZAGURU_BIN_DIR "/kazaguru"),
                      {QStringLiteral("--headless"), QStringLiteral("--home"), home.path(),
                       QStringLiteral("--input"), QStringLiteral("file:") + input,
                       QStringLiteral("--start")});
        ASSERT_TRUE(program.waitForStarted(5000));
    }
    QString output() { return programOut += QString::fromUtf8(program.readAll()); }
    QJsonObject status() {
        const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        const ProcessResult r = runProcess(QStringLiteral(KAZAGURU_BIN_DIR "/kazaguru-remote"),
                                           {QStringLiteral("status")}, 10000);
        qputenv("XDG_RUNTIME_DIR", saved);
        return QJsonDocument::fromJson(r.out).object();
    }

    std::unique_ptr<IcecastServer> server;
    QProcessEnvironment env;
    QTemporaryDir runtime, home, work;
    QProcess program, listener;
    QString programOut;
};

TEST_F(SilenceProgram, BackupFillsTheSilenceOnAirAndInTheRecording) {
    // The input: 3 s of tone, 6 s of silence, 3 s of tone, looped. The backup: another tone, in a
    // playlist, as a DJ would give it.
    const QString input = work.filePath(QStringLiteral("input.wav"));
    const QString backup = work.filePath(QStringLiteral("backup.wav"));
    const QString playlist = work.filePath(QStringLiteral("backup.m3u8"));
    writeWav(input, {{kInputHz, 3}, {0, 6}, {kInputHz, 3}});
    writeWav(backup, {{kBackupHz, 4}});
    {
        QFile list(playlist);
        ASSERT_TRUE(list.open(QIODevice::WriteOnly));
        list.write("#EXTM3U\nbackup.wav\n");
    }
    startProgram(input, playlist);
    ASSERT_TRUE(waitUntil([&] { return output().contains(QStringLiteral("on air: ")); }, 10000))
        << output().toStdString();
    listener.setProcessEnvironment(env);
    listener.start(QStringLiteral(KAZAGURU_BIN_DIR "/kazaguru-remote"), {QStringLiteral("notify")});
    ASSERT_TRUE(listener.waitForStarted(5000));

    // Within one loop of the input the silence is acted on; the status says so while it lasts.
    QJsonObject silence;
    ASSERT_TRUE(waitUntil(
        [&] {
            silence = status().value(QStringLiteral("silence")).toObject();
            return silence.value(QStringLiteral("active")).toBool();
        },
        15000, 200))
        << output().toStdString();
    EXPECT_GE(silence.value(QStringLiteral("seconds")).toInt(), 2);
    // A listener during the backup and the input's return: the stream decodes throughout and
    // carries the backup's tone, then the input's.
    QString error;
    const QByteArray heard = captureStream(server->url(kMount), 7, 8 << 20, &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    const QString mp3 = work.filePath(QStringLiteral("heard.mp3"));
    {
        QFile file(mp3);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(heard);
    }
    const ProcessResult decoded =
        runProcess(QStringLiteral("ffmpeg"),
                   {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), mp3,
                    QStringLiteral("-f"), QStringLiteral("s16le"), QStringLiteral("-ac"), QStringLiteral("2"),
                    QStringLiteral("-ar"), QStringLiteral("44100"), QStringLiteral("-")},
                   20000);
    ASSERT_TRUE(decoded.ok()) << decoded.error.toStdString() << decoded.err.constData();
    EXPECT_TRUE(decoded.err.trimmed().isEmpty()) << decoded.err.constData();
    EXPECT_GE(decoded.out.size(), 5 * 44100 * 4) << "at least 5 s of the 7 s listened to";
    const std::string listened = toneMap(decoded.out);
    EXPECT_NE(listened.find('b'), std::string::npos) << listened;

    // Once the input has been back for 2 s the silence is over.
    EXPECT_TRUE(waitUntil(
        [&] {
            return !status()
                        .value(QStringLiteral("silence"))
                        .toObject()
                        .value(QStringLiteral("active"))
                        .toBool();
        },
        8000, 200));
    // The error display's message comes as an event of its own between the two.
    QByteArray events;
    EXPECT_TRUE(waitUntil(
        [&] {
            events += listener.readAllStandardOutput();
            // Other news (a listener count) may come between; only the silence's own lines count.
            QStringList own;
            for (const QString& line : QString::fromUtf8(events).split(u'\n'))
                if (line.startsWith(QStringLiteral("silence")) || line.startsWith(QStringLiteral("error ")))
                    own << line;
            static const QRegularExpression order(QStringLiteral("^silence\n(error text=.*\n)?silence-end\n"),
                                                  QRegularExpression::MultilineOption);
            return order.match(own.join(u'\n') + u'\n').hasMatch();
        },
        5000))
        << events.constData() << listener.readAllStandardError().constData();
    spinEventLoop(1500);
    EXPECT_TRUE(output().contains(QStringLiteral("silence: 2 s"))) << output().toStdString();
    EXPECT_TRUE(output().contains(QStringLiteral("error: 放送が2秒間無音です。"))) << output().toStdString();

    program.terminate();
    ASSERT_TRUE(program.waitForFinished(15000));
    const QStringList waves =
        QDir(recordings()).entryList({QStringLiteral("*.wav")}, QDir::Files, QDir::Time);
    ASSERT_FALSE(waves.isEmpty());
    QFile wave(QDir(recordings()).filePath(waves.first()));
    ASSERT_TRUE(wave.open(QIODevice::ReadOnly));
    const std::string recorded = toneMap(wave.readAll().mid(44));
    // The recording: the input's tone, a short quiet while the silence is counted, the backup for
    // the rest of the silence and the 2 s after, then the input's tone again.
    const auto [run, at] = longestRun(recorded, 'b');
    EXPECT_GE(run, 40u) << recorded;
    EXPECT_LE(run, 75u) << recorded;
    EXPECT_GE(std::count(recorded.begin(), recorded.begin() + at, 'i'), 10) << recorded;
    EXPECT_GE(std::count(recorded.begin() + at + run, recorded.end(), 'i'), 10) << recorded;
    // On a slow machine the input may loop into its silence once more before the program ends: each
    // quiet stretch is only the time the silence takes to be noticed.
    EXPECT_LE(longestRun(recorded, '.').first, 30u) << "the silence was filled: " << recorded;
}

} // namespace
