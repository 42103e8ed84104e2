// The program itself, headless, as a DJ would run it on a server: settings in its folder, a tone as
// the live input, on air to a real icecast2 for a few seconds; a listener hears the tone.
#include "support/peers.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kz::test;

TEST(HeadlessProgram, BroadcastsTheToneInputAndStopsAfterItsDuration) {
    IcecastServer server;
    ASSERT_TRUE(server.start()) << server.errorText().toStdString();
    QTemporaryDir home;
    QFile::copy(QStringLiteral(KAZAGURU_BIN_DIR "/Empty.ini"), home.filePath(QStringLiteral("Empty.ini")));
    QFile settings(home.filePath(QStringLiteral("setting.ini")));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write(QStringLiteral("[Server]\r\nServer=127.0.0.1\r\nPort=%1\r\nPassword=hackme\r\n"
                                  "[Information]\r\nTitle=Tone\r\nMountpoint=/tone\r\n"
                                  "[Encode]\r\nSamplingRate=0\r\nBitrate=8\r\nChannel=1\r\n")
                       .arg(server.port())
                       .toUtf8());
    settings.close();

    QProcess program;
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QStringLiteral(KAZAGURU_BIN_DIR "/kazaguru"),
                  {QStringLiteral("--headless"), QStringLiteral("--home"), home.path(), QStringLiteral("--input"),
                   QStringLiteral("tone:440"), QStringLiteral("--start"), QStringLiteral("--duration"),
                   QStringLiteral("7")});
    ASSERT_TRUE(program.waitForStarted(5000));
    spinEventLoop(2500);
    QString error;
    const QByteArray heard = captureStream(server.url(QStringLiteral("/tone")), 3.0, 4 << 20, &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString() << "\n" << program.readAll().constData();
    const StreamInfo info = ffprobeStreams(heard);
    EXPECT_EQ(info.codecName, QStringLiteral("mp3")) << info.error.toStdString();
    EXPECT_EQ(info.sampleRate, 44100);
    EXPECT_EQ(info.channels, 2);

    // The level of what the listener hears: the tone's -12 dBFS peak.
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
    EXPECT_NEAR(maxVolume, -12.0, 1.5);

    ASSERT_TRUE(waitUntil([&] { return program.state() == QProcess::NotRunning; }, 15000));
    EXPECT_EQ(program.exitCode(), 0);
    const QString output = QString::fromUtf8(program.readAll());
    EXPECT_TRUE(output.contains(QStringLiteral("on air: 127.0.0.1:%1 /tone audio/mpeg").arg(server.port())))
        << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("duration reached"))) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("status: Disconnected."))) << output.toStdString();
}
