// The headless program in offline mode with three listeners on the monitor's port at once, as
// several players (or a player and a recorder) would listen: each hears the whole stream.
#include "../unit/offline/offline_test_support.h"
#include "support/peers.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

using namespace kz::test;
using kz::offlinetest::StreamListener;

TEST(OfflineProgramListeners, ThreeAtOnceEachDecodeSixSecondsOfCleanAudio) {
    QTemporaryDir home, runtime;
    ASSERT_TRUE(QFile::copy(QStringLiteral(KAZAGURU_BIN_DIR "/Empty.ini"),
                            home.filePath(QStringLiteral("Empty.ini"))));
    QFile settings(home.filePath(QStringLiteral("setting.ini")));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write("[Information]\r\nTitle=Offline\r\nMountpoint=/offline\r\n");
    settings.close();
    const QString noise = home.filePath(QStringLiteral("noise.wav")); // music-like: dense frames
    ASSERT_TRUE(runProcess(QStringLiteral("ffmpeg"),
                           {"-v", "error", "-f", "lavfi", "-i", "anoisesrc=d=5:c=pink:a=0.3", "-ac", "2",
                            "-ar", "44100", noise},
                           20000)
                    .ok());

    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path()); // its own control socket
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QStringLiteral(KAZAGURU_BIN_DIR "/kazaguru"),
                  {"--headless", "--home", home.path(), "--offline", "--input", "file:" + noise, "--start"});
    ASSERT_TRUE(program.waitForStarted(5000));
    QByteArray printed;
    ASSERT_TRUE(waitUntil(
        [&] {
            printed += program.readAll();
            return printed.contains("on air: 127.0.0.1:28996");
        },
        15000))
        << printed.constData();
    spinEventLoop(3000); // the listeners come to a running stream

    std::vector<std::unique_ptr<StreamListener>> listeners;
    for (int i = 0; i < 3; ++i)
        listeners.push_back(std::make_unique<StreamListener>(28998));
    spinEventLoop(6000);
    for (auto& l : listeners)
        l->stop();

    QTemporaryDir work;
    for (size_t i = 0; i < listeners.size(); ++i) {
        const QByteArray heard = listeners[i]->body();
        SCOPED_TRACE(testing::Message() << "listener " << i << ": " << heard.size() << " bytes");
        // Only the frames the listener got whole: it stopped listening in the middle of one.
        const QString path = work.filePath(QStringLiteral("heard%1.mp3").arg(i));
        QFile capture(path);
        ASSERT_TRUE(capture.open(QIODevice::WriteOnly));
        capture.write(heard);
        capture.close();
        const ProcessResult packets =
            runProcess(QStringLiteral("ffprobe"),
                       {"-v", "error", "-show_entries", "packet=pos", "-of", "csv=p=0", path}, 20000);
        qint64 lastFrame = 0;
        for (const QByteArray& line : packets.out.split('\n'))
            if (!line.trimmed().isEmpty()) lastFrame = std::max(lastFrame, line.trimmed().toLongLong());
        ASSERT_TRUE(capture.open(QIODevice::WriteOnly | QIODevice::Truncate));
        capture.write(heard.left(lastFrame));
        capture.close();

        const ProcessResult decoded =
            runProcess(QStringLiteral("ffmpeg"),
                       {"-v", "error", "-i", path, "-ac", "2", "-ar", "44100", "-f", "s16le", "-"}, 30000);
        EXPECT_TRUE(decoded.ok());
        EXPECT_TRUE(decoded.err.isEmpty()) << decoded.err.constData(); // not one broken frame
        // A listener sharing the stream with two others would hear about two seconds of it.
        EXPECT_GE(decoded.out.size() / 176400.0, 5.8);
    }

    program.terminate();
    ASSERT_TRUE(waitUntil([&] { return program.state() == QProcess::NotRunning; }, 15000));
    printed += program.readAll();
    EXPECT_EQ(program.exitCode(), 0) << printed.constData();
}
