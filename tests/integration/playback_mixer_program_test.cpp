// The program itself, headless, over a real PulseAudio daemon: kazaguru-remote moves a playback-mixer
// slot and the master faders as the DJ would, the volume buttons report a missing pavucontrol, and
// the slots are saved when the program closes; "Applications" offers a program that starts playing
// afterwards, and a slot set to it works.
#include "support/peers.h"
#include "support/pulse_server.h"

#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kz::test;

namespace {

TEST(PlaybackMixerProgram, RemoteMovesASlotAndTheMastersAndTheSlotsAreSavedAtClose) {
    PulseServer pulse;
    ASSERT_TRUE(pulse.start()) << pulse.errorText().toStdString();
    ASSERT_TRUE(pulse
                    .pactl({"load-module", "module-null-sink", "sink_name=kzmix",
                            "sink_properties=device.description=KzMix"})
                    .ok());
    QTemporaryDir home, runtime, emptyBin;
    for (const char* file : {"Empty.ini", "Japanese.lng"})
        ASSERT_TRUE(QFile::copy(QStringLiteral(KAZAGURU_BIN_DIR "/") + QString::fromLatin1(file),
                                home.filePath(file)));

    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment(); // PULSE_SERVER: the test daemon
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    env.insert(QStringLiteral("PATH"), emptyBin.path()); // no pavucontrol
    env.remove(QStringLiteral("DISPLAY"));
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QStringLiteral(KAZAGURU_BIN_DIR "/kazaguru"),
                  {"--headless", "--home", home.path(), "--input", "silence"});
    ASSERT_TRUE(program.waitForStarted(5000));
    const auto stop = qScopeGuard([&program] {
        if (program.state() == QProcess::NotRunning) return;
        program.kill();
        program.waitForFinished(3000);
    });
    const auto remote = [&runtime](const QStringList& args) {
        const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        ProcessResult result = runProcess(QStringLiteral(KAZAGURU_BIN_DIR "/kazaguru-remote"), args, 15000);
        qputenv("XDG_RUNTIME_DIR", saved);
        return result;
    };
    ASSERT_TRUE(waitUntil(
        [&] {
            return remote({"get", "SelectMixerModule"}).out.trimmed() == "PulseAudio";
        },
        15000))
        << program.readAll().constData();

    // Slot 2 shows the second output; 50 sets it to -6.02 dB, as pactl reads it.
    EXPECT_EQ(remote({"get", "MixerSelect2"}).out.trimmed(), "KzMix");
    EXPECT_EQ(remote({"set", "Mixer2", "50"}).exitCode, 0);
    EXPECT_TRUE(pulse.pactl({"get-sink-volume", "kzmix"}).out.contains("-6.02 dB"));
    EXPECT_EQ(remote({"get", "MixerLevel2"}).out.trimmed(), "-6dB");
    EXPECT_EQ(remote({"set", "MixerLoad", "1"}).exitCode, 0);

    // A program that starts playing after "Applications" was chosen is offered by its name.
    EXPECT_EQ(remote({"set", "SelectMixerDevice", "Applications"}).exitCode, 0);
    QProcess player;
    player.start(QStringLiteral("paplay"), {"--raw", "--property=application.name=KzJingles", "/dev/zero"});
    ASSERT_TRUE(player.waitForStarted(5000));
    const auto stopPlayer = qScopeGuard([&player] {
        player.kill();
        player.waitForFinished(3000);
    });
    EXPECT_TRUE(waitUntil([&] { return remote({"set", "MixerSelect1", "KzJingles"}).exitCode == 0; }, 5000));
    EXPECT_EQ(remote({"set", "Mixer1", "50"}).exitCode, 0);
    EXPECT_TRUE(pulse.pactl({"list", "sink-inputs"}).out.contains("-6.02 dB"));
    EXPECT_EQ(remote({"set", "SelectMixerDevice", "Outputs"}).exitCode, 0);

    // The master faders: the linked right bar follows the left one.
    EXPECT_EQ(remote({"set", "MasterL", "800"}).exitCode, 0);
    EXPECT_EQ(remote({"get", "MasterR"}).out.trimmed(), "800");
    EXPECT_EQ(remote({"get", "MasterRValue"}).out.trimmed(), "2");

    const ProcessResult missing = remote({"press", "BitVolumeControl"});
    EXPECT_EQ(missing.exitCode, 1);
    for (const char* program :
         {"pavucontrol", "pavucontrol-qt", "pwvucontrol", "gnome-control-center", "systemsettings"})
        EXPECT_TRUE(QString::fromUtf8(missing.err).contains(QString::fromLatin1(program)))
            << missing.err.constData();

    program.terminate();
    ASSERT_TRUE(program.waitForFinished(15000));
    QFile saved(home.filePath("playbackmixer.ini"));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray ini = saved.readAll().replace("\r", "");
    EXPECT_TRUE(ini.contains("Enable=1")) << ini.constData();
    EXPECT_TRUE(ini.contains("[B]\nName=KzMix\nValue=50\nMute=0")) << ini.constData();
}

} // namespace
