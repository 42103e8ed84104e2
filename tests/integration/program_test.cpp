// The program itself, headless, as a DJ would run it on a server: settings in its folder, a tone as
// the live input, on air to a real icecast2 for a few seconds; a listener hears the tone.
#include "support/peers.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>

using namespace kz::test;

namespace {

// A program folder for one run: the probe file and the given setting.ini.
void fillHome(const QTemporaryDir& home, const QByteArray& settings) {
    QFile::copy(QStringLiteral(KAZAGURU_BIN_DIR "/Empty.ini"), home.filePath(QStringLiteral("Empty.ini")));
    QFile file(home.filePath(QStringLiteral("setting.ini")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(settings);
}

// The environment of a program under test: a runtime folder of its own, so that its control socket
// never meets another test's program or a DJ's real one.
QProcessEnvironment programEnvironment() {
    static QTemporaryDir runtime;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    return env;
}

// The program, headless, with its output merged for the test to read.
void startProgram(QProcess& program, const QTemporaryDir& home, const QStringList& options) {
    program.setProcessEnvironment(programEnvironment());
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QStringLiteral(KAZAGURU_BIN_DIR "/kazaguru"),
                  QStringList{QStringLiteral("--headless"), QStringLiteral("--home"), home.path()} + options);
    ASSERT_TRUE(program.waitForStarted(5000));
}

} // namespace

TEST(HeadlessProgram, BroadcastsTheToneInputAndStopsAfterItsDuration) {
    IcecastServer server;
    ASSERT_TRUE(server.start()) << server.errorText().toStdString();
    QTemporaryDir home;
    fillHome(home, QStringLiteral("[Server]\r\nServer=127.0.0.1\r\nPort=%1\r\nPassword=hackme\r\n"
                                  "[Information]\r\nTitle=Tone\r\nMountpoint=/tone\r\n"
                                  "[Encode]\r\nSamplingRate=0\r\nBitrate=8\r\nChannel=1\r\n")
                       .arg(server.port())
                       .toUtf8());

    QProcess program;
    startProgram(program, home,
                 {QStringLiteral("--input"), QStringLiteral("tone:440"), QStringLiteral("--start"),
                  QStringLiteral("--duration"), QStringLiteral("7")});
    spinEventLoop(2500);
    QString error;
    const QByteArray heard = captureStream(server.url(QStringLiteral("/tone")), 3.0, 4 << 20, &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString() << "\n" << program.readAll().constData();
    const StreamInfo info = ffprobeStreams(heard);
    EXPECT_EQ(info.codecName, QStringLiteral("mp3")) << info.error.toStdString();
    EXPECT_EQ(info.sampleRate, 44100);
    EXPECT_EQ(info.channels, 2);

    // The level of what the listener hears: the tone's -12 dBFS peak through the mix at its start
    // gains (the live input counts five times, at balance 0.5: x 2.5, +7.96 dB).
    QTemporaryDir work;
    QFile capture(work.filePath(QStringLiteral("heard.mp3")));
    ASSERT_TRUE(capture.open(QIODevice::WriteOnly));
    capture.write(heard);
    capture.close();
    const ProcessResult level = runProcess(
        QStringLiteral("ffmpeg"),
        {QStringLiteral("-hide_banner"), QStringLiteral("-i"), capture.fileName(), QStringLiteral("-af"),
         QStringLiteral("volumedetect"), QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")},
        20000);
    const QString report = QString::fromUtf8(level.err);
    const qsizetype at = report.indexOf(QStringLiteral("max_volume: "));
    ASSERT_GE(at, 0) << report.toStdString();
    const double maxVolume = report.mid(at + 12).section(u' ', 0, 0).toDouble();
    EXPECT_NEAR(maxVolume, -12.0 + 20 * std::log10(2.5), 1.5);

    ASSERT_TRUE(waitUntil([&] { return program.state() == QProcess::NotRunning; }, 15000));
    EXPECT_EQ(program.exitCode(), 0);
    const QString output = QString::fromUtf8(program.readAll());
    EXPECT_TRUE(output.contains(QStringLiteral("on air: 127.0.0.1:%1 /tone audio/mpeg").arg(server.port())))
        << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("duration reached"))) << output.toStdString();
    // A folder begun with a setting.ini alone gets the shipped language files and speaks its language.
    EXPECT_TRUE(QFile::exists(home.filePath(QStringLiteral("Japanese.lng"))));
    EXPECT_TRUE(output.contains(QStringLiteral("status: 切断しました。"))) << output.toStdString();
    EXPECT_FALSE(output.contains(QStringLiteral("speed: 速度"))) << "the label's own name is no figure";
}

namespace {

// A WAVE file of constant 16-bit stereo samples at 44100 Hz.
QByteArray constantWave(int frames, int16_t left, int16_t right) {
    QByteArray data;
    for (int i = 0; i < frames; ++i) {
        data.append(reinterpret_cast<const char*>(&left), 2);
        data.append(reinterpret_cast<const char*>(&right), 2);
    }
    const auto u32 = [](quint32 v) { return QByteArray(reinterpret_cast<const char*>(&v), 4); };
    const auto u16 = [](quint16 v) { return QByteArray(reinterpret_cast<const char*>(&v), 2); };
    return "RIFF" + u32(36 + data.size()) + "WAVEfmt " + u32(16) + u16(1) + u16(2) + u32(44100) +
           u32(44100 * 4) + u16(4) + u16(16) + "data" + u32(data.size()) + data;
}

} // namespace

TEST(HeadlessProgram, RecordsTheMixOfAFileInputSampleForSample) {
    IcecastServer server;
    ASSERT_TRUE(server.start()) << server.errorText().toStdString();
    QTemporaryDir home;
    QFile input(home.filePath(QStringLiteral("level.wav")));
    ASSERT_TRUE(input.open(QIODevice::WriteOnly));
    input.write(constantWave(44100 / 3, 1000, -2000)); // shorter than the broadcast: it loops
    input.close();
    const QString recordings = home.filePath(QStringLiteral("rec"));
    ASSERT_TRUE(QDir().mkpath(recordings));
    fillHome(home, QStringLiteral(
                       "[Server]\r\nServer=127.0.0.1\r\nPort=%1\r\nPassword=hackme\r\n"
                       "[Information]\r\nTitle=Level\r\nMountpoint=/level\r\n"
                       "[Encode]\r\nSamplingRate=0\r\nLPF=0\r\n[Stream]\r\nSaveWave=1\r\nSaveFolder=%2\r\n")
                       .arg(server.port())
                       .arg(recordings)
                       .toUtf8());

    QProcess program;
    startProgram(program, home,
                 {QStringLiteral("--input"), QStringLiteral("file:") + input.fileName(),
                  QStringLiteral("--start"), QStringLiteral("--duration"), QStringLiteral("4")});
    ASSERT_TRUE(waitUntil([&] { return program.state() == QProcess::NotRunning; }, 20000));
    const QString output = QString::fromUtf8(program.readAll());
    EXPECT_EQ(program.exitCode(), 0) << output.toStdString();

    const QStringList waves = QDir(recordings).entryList({QStringLiteral("*.wav")}, QDir::Files);
    ASSERT_EQ(waves.size(), 1) << output.toStdString();
    QFile wave(QDir(recordings).filePath(waves.first()));
    ASSERT_TRUE(wave.open(QIODevice::ReadOnly));
    const QByteArray bytes = wave.readAll();
    ASSERT_GT(bytes.size(), 44 + 2 * 44100 * 4) << "less than two seconds recorded";
    // MP3 at 44100 Hz (no anti-Nyquist filter), compression-noise filter off. At the start gains the
    // live sample counts 5 x 1.0 x 0.5 = 2.5 times; master 1.0 on both sides.
    const auto* samples = reinterpret_cast<const int16_t*>(bytes.constData() + 44);
    const qsizetype frames = (bytes.size() - 44) / 4;
    qsizetype wrong = 0;
    for (qsizetype i = 0; i < frames; ++i)
        if (samples[2 * i] != 2500 || samples[2 * i + 1] != -5000) ++wrong;
    EXPECT_EQ(wrong, 0) << "of " << frames << " frames; first: " << samples[0] << ", " << samples[1];
}

// `make run` without a display: scripts/run starts the program headless in offline mode with a
// tone, and a listener of the built-in monitor gets a stream that decodes.
TEST(MakeRun, WithoutADisplayPutsADecodableStreamOnTheOfflineMonitor) {
    QProcess run;
    run.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = programEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"})
        env.remove(QString::fromLatin1(name));
    run.setProcessEnvironment(env);
    run.start(QStringLiteral("bash"),
              {QStringLiteral(KAZAGURU_SOURCE_DIR "/scripts/run"), QStringLiteral(KAZAGURU_BIN_DIR "/..")});
    ASSERT_TRUE(run.waitForStarted(5000));
    QByteArray printed;
    const bool announced = waitUntil(
        [&] {
            printed += run.readAll();
            return printed.contains("offline monitor: listen at http://127.0.0.1:28998/") &&
                   printed.contains("on air: 127.0.0.1:28996");
        },
        15000);
    ASSERT_TRUE(announced) << printed.constData();

    QString error;
    const QByteArray heard =
        captureStream(QUrl(QStringLiteral("http://127.0.0.1:28998/")), 4.0, 4 << 20, &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    QTemporaryDir work;
    QFile capture(work.filePath(QStringLiteral("heard.mp3")));
    ASSERT_TRUE(capture.open(QIODevice::WriteOnly));
    capture.write(heard);
    capture.close();
    const StreamInfo info = ffprobeFile(capture.fileName());
    EXPECT_EQ(info.codecName, QStringLiteral("mp3")) << info.error.toStdString();
    EXPECT_GT(info.sampleRate, 0);
    EXPECT_GT(heard.size(), 16000) << "about 4 s of the stream";

    run.terminate(); // SIGTERM closes the program as its window would
    ASSERT_TRUE(waitUntil([&] { return run.state() == QProcess::NotRunning; }, 15000));
    printed += run.readAll();
    EXPECT_EQ(run.exitCode(), 0) << printed.constData();
}

// Offline broadcasts of the headless program: the monitor takes either handshake, and a listener
// who joins late still gets a stream that decodes (for Ogg: the captured header first).
struct OfflineCase {
    const char* name;
    const char* settings;
    const char* codec;
    bool noise; // pink noise as the input (dense Ogg pages) instead of a tone
    friend void PrintTo(const OfflineCase& c, std::ostream* os) { *os << c.name; }
};

class OfflineProgram : public ::testing::TestWithParam<OfflineCase> {};

TEST_P(OfflineProgram, ALateListenerGetsADecodableStream) {
    QTemporaryDir home;
    fillHome(home,
             QByteArray("[Information]\r\nTitle=Offline\r\nMountpoint=/offline\r\n") + GetParam().settings);
    QString input = QStringLiteral("tone:440");
    if (GetParam().noise) {
        const QString noise = home.filePath(QStringLiteral("noise.wav"));
        ASSERT_TRUE(runProcess(QStringLiteral("ffmpeg"),
                               {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"),
                                QStringLiteral("lavfi"), QStringLiteral("-i"),
                                QStringLiteral("anoisesrc=d=3:c=pink:a=0.5"), QStringLiteral("-ac"),
                                QStringLiteral("2"), QStringLiteral("-ar"), QStringLiteral("44100"), noise},
                               20000)
                        .ok());
        input = QStringLiteral("file:") + noise;
    }

    QProcess program;
    startProgram(program, home,
                 {QStringLiteral("--offline"), QStringLiteral("--input"), input, QStringLiteral("--start")});
    QByteArray printed;
    ASSERT_TRUE(waitUntil(
        [&] {
            printed += program.readAll();
            return printed.contains("on air: ");
        },
        15000))
        << printed.constData();
    // The listener comes late: the monitor has trimmed the stream's first blocks (the Ogg header
    // pages among them) away.
    spinEventLoop(4000);

    QString error;
    const QByteArray heard =
        captureStream(QUrl(QStringLiteral("http://127.0.0.1:28998/")), 5.0, 4 << 20, &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    const StreamInfo info = ffprobeStreams(heard);
    EXPECT_EQ(info.codecName, QString::fromLatin1(GetParam().codec)) << info.error.toStdString();

    program.terminate();
    ASSERT_TRUE(waitUntil([&] { return program.state() == QProcess::NotRunning; }, 15000));
    printed += program.readAll();
    EXPECT_EQ(program.exitCode(), 0) << printed.constData();
    EXPECT_FALSE(printed.contains("error:")) << printed.constData();
}

INSTANTIATE_TEST_SUITE_P(
    Streams, OfflineProgram,
    ::testing::Values(OfflineCase{"OggOnMemory",
                                  "[Stream]\r\nUseMP3=0\r\nUseOgg=1\r\nBufferType=0\r\nOggQuality=100\r\n",
                                  "vorbis", true},
                      OfflineCase{"ShoutcastAac",
                                  "[Server]\r\nShoutCast=1\r\n[Stream]\r\nUseMP3=0\r\nUseAAC=1\r\n", "aac",
                                  false}),
    [](const ::testing::TestParamInfo<OfflineCase>& info) { return std::string(info.param.name); });
