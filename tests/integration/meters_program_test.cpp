// The program headless with its tone input: the main meters show the tone's level as the mix
// makes it, and `status` its loudness, read through kazaguru-remote as a DJ's script would. The
// run starts with the live input off, so the program is digital silence and measures nothing.
#include "support/peers.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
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
    settings.write("[Encode]\r\nSamplingRate=0\r\n[SourceMutes]\r\nLiveIn=0\r\n");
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

    const auto remote = [&](const QStringList& args) {
        const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        const ProcessResult r = runProcess(QStringLiteral(KAZAGURU_BIN_DIR "/kazaguru-remote"), args, 5000);
        qputenv("XDG_RUNTIME_DIR", saved);
        return r;
    };
    const auto get = [&](const char* name) {
        const ProcessResult r = remote({QStringLiteral("get"), QString::fromLatin1(name)});
        return r.ok() ? QString::fromUtf8(r.out).trimmed() : QString();
    };
    const auto loudness = [&] {
        return QJsonDocument::fromJson(remote({QStringLiteral("status")}).out)
            .object()
            .value(QStringLiteral("loudness"))
            .toObject();
    };
    const QStringList figures = {QStringLiteral("momentary"), QStringLiteral("short_term"),
                                 QStringLiteral("integrated"), QStringLiteral("range"),
                                 QStringLiteral("true_peak")};

    // Silence: every figure there and null, a second after the program answers.
    ASSERT_TRUE(waitUntil([&] { return remote({QStringLiteral("status")}).ok(); }, 15000, 200));
    QThread::msleep(1000);
    const QJsonObject silent = loudness();
    for (const QString& key : figures) {
        EXPECT_TRUE(silent.contains(key)) << key.toStdString();
        EXPECT_TRUE(silent.value(key).isNull()) << key.toStdString();
    }
    ASSERT_TRUE(remote({QStringLiteral("live-in"), QStringLiteral("on")}).ok());
    QElapsedTimer sinceTone;
    sinceTone.start();
    QString left, right;
    const bool shown = waitUntil(
        [&] {
            left = get("MusicGauge1");
            right = get("MusicGauge2");
            return !left.isEmpty() && left != QStringLiteral("-400") && !right.isEmpty() &&
                   right != QStringLiteral("-400");
        },
        15000, 200);
    // The tone's loudness: a 1 kHz sine on both channels reads as its peak level in LUFS and dBTP.
    const double toneDb = 20 * std::log10(tonePeak * 2.5 / 32768);
    // Short-term is the last 3 s: read once they hold the tone alone.
    QThread::msleep(std::max<qint64>(0, 3500 - sinceTone.elapsed()));
    QJsonObject loud;
    const bool measured = waitUntil(
        [&] {
            loud = loudness();
            return loud.value(QStringLiteral("short_term")).isDouble() &&
                   loud.value(QStringLiteral("integrated")).isDouble();
        },
        15000, 250);
    // loudness-reset: integrated and true peak start over, and come back while the tone goes on.
    const ProcessResult reset = remote({QStringLiteral("loudness-reset")});
    QJsonObject afterReset;
    const bool remeasured = waitUntil(
        [&] {
            afterReset = loudness();
            return afterReset.value(QStringLiteral("integrated")).isDouble();
        },
        10000, 250);
    program.terminate();
    program.waitForFinished(10000);
    ASSERT_TRUE(measured) << QJsonDocument(loud).toJson().constData();
    EXPECT_NEAR(loud.value(QStringLiteral("momentary")).toDouble(), toneDb, 0.5);
    EXPECT_NEAR(loud.value(QStringLiteral("short_term")).toDouble(), toneDb, 0.5);
    EXPECT_NEAR(loud.value(QStringLiteral("integrated")).toDouble(), toneDb, 0.5);
    EXPECT_NEAR(loud.value(QStringLiteral("true_peak")).toDouble(), toneDb, 0.5);
    EXPECT_EQ(reset.exitCode, 0) << reset.err.constData();
    ASSERT_TRUE(remeasured) << QJsonDocument(afterReset).toJson().constData();
    EXPECT_NEAR(afterReset.value(QStringLiteral("integrated")).toDouble(), toneDb, 0.5);
    ASSERT_TRUE(shown) << "meters: " << left.toStdString() << " " << right.toStdString()
                       << "\nprogram output:\n"
                       << program.readAll().constData();
    EXPECT_NEAR(left.toInt(), expected, 1);
    EXPECT_NEAR(right.toInt(), expected, 1);
}

} // namespace
