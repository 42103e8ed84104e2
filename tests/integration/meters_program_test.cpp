// The program headless with its tone input: the main meters show the tone's level as the mix
// makes it, read through kazaguru-remote as a DJ's script would.
#include "support/peers.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>

using namespace kz::test;

namespace {

TEST(MetersProgram, ToneShowsItsMixedLevelOnTheMainMeters) {
    QTemporaryDir runtime, home;
    QFile::copy(QStringLiteral(KAZAGURU_BIN_DIR "/Empty.ini"), home.filePath(QStringLiteral("Empty.ini")));
    // MP3 at 44100 Hz: no anti-aliasing filter between the mix and the meters. The mix's gains at
    // their defaults: live input on, balance 0 (x 0.5), boost 1, master 1; the live sample counts
    // five times, so the tone reaches the meters at 2.5 times its level.
    QFile settings(home.filePath(QStringLiteral("setting.ini")));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write("[Encode]\r\nSamplingRate=0\r\n[SourceMutes]\r\nLiveIn=1\r\n");
    settings.close();
    const double tonePeak = std::lround(0.25 * 32767); // the tone input: -12 dBFS
    const int expected = int(std::lround(200 * std::log10(tonePeak * 2.5 / 32768)));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    QProcess program;
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QStringLiteral(KAZAGURU_BIN_DIR "/kazaguru"),
                  {QStringLiteral("--headless"), QStringLiteral("--home"), home.path(),
                   QStringLiteral("--input"), QStringLiteral("tone")});
    ASSERT_TRUE(program.waitForStarted(5000));

    const auto get = [&](const char* name) {
        const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        const ProcessResult r = runProcess(QStringLiteral(KAZAGURU_BIN_DIR "/kazaguru-remote"),
                                           {QStringLiteral("get"), QString::fromLatin1(name)}, 5000);
        qputenv("XDG_RUNTIME_DIR", saved);
        return r.ok() ? QString::fromUtf8(r.out).trimmed() : QString();
    };
    QString left, right;
    const bool shown = waitUntil(
        [&] {
            left = get("MusicGauge1");
            right = get("MusicGauge2");
            return !left.isEmpty() && left != QStringLiteral("-400") && !right.isEmpty() &&
                   right != QStringLiteral("-400");
        },
        15000, 200);
    program.terminate();
    program.waitForFinished(10000);
    ASSERT_TRUE(shown) << "meters: " << left.toStdString() << " " << right.toStdString()
                       << "\nprogram output:\n"
                       << program.readAll().constData();
    EXPECT_NEAR(left.toInt(), expected, 1);
    EXPECT_NEAR(right.toInt(), expected, 1);
}

} // namespace
