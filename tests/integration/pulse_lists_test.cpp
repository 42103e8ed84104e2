// Lists and streams that follow the sound server, each case on PulseAudio and on PipeWire's
// PulseAudio service: devices that come and go show in the capture list and the playback mixer
// without a refresh, our own outputs never do, equal descriptions are told apart, "Applications"
// lists a playing program by its name and a slot set to it works, a capture stays on its device when
// the default output changes, and a call program's stream is taken within a second at the level it
// plays at.
#include "audio/devices/pulsecapture.h"
#include "audio/engine/audioengine.h"
#include "audio/inputs/callfeeder.h"
#include "audio/mixer/playbackmixer.h"
#include "audio/streams/mixerstream.h"
#include "audio/streams/pushstream.h"
#include "settings/controlmodel.h"
#include "settings/messages.h"
#include "support/peers.h"
#include "support/sound_server.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cmath>
#include <vector>

inline void PrintTo(const QString& s, std::ostream* os) {
    *os << s.toStdString();
}

// The lists in failure messages.
std::string str(const QStringList& list) {
    return list.join(u'|').toStdString();
}

using namespace kz;
using namespace kz::test;

namespace {

// The server tells of a change at once; a second is the most a DJ should wait to see it.
constexpr int kFollowMs = 1000;

class ListsOnServer : public ::testing::TestWithParam<QString> {
protected:
    void SetUp() override {
        server = makeSoundServer(GetParam());
        if (const QString missing = soundServerMissing(GetParam()); !missing.isEmpty())
            GTEST_SKIP() << missing.toStdString();
        ASSERT_TRUE(server->start()) << server->errorText().toStdString();
        ASSERT_TRUE(QFile(folder.filePath("Empty.ini")).open(QIODevice::WriteOnly));
    }
    void TearDown() override {
        for (auto& player : players)
            stopChild(player, 2000);
    }

    // The new module's index.
    QString load(const QStringList& args) {
        const ProcessResult r = server->pactl(QStringList{"load-module"} + args);
        EXPECT_TRUE(r.ok()) << r.err.toStdString() << r.error.toStdString();
        return QString::fromUtf8(r.out.trimmed());
    }
    void unload(const QString& module) { EXPECT_TRUE(server->pactl({"unload-module", module}).ok()); }

    // paplay of a 440 Hz tone, 16 kHz stereo, the same in both channels, at `amplitude`, for a
    // minute; its stream carries `application` as the program's name.
    void play(const QString& application, int amplitude = 8000) {
        const QString raw = folder.filePath(QStringLiteral("tone.raw"));
        {
            std::vector<int16_t> samples;
            for (int i = 0; i < 16000 * 60; ++i) {
                const auto v = int16_t(std::lround(amplitude * std::sin(2 * M_PI * 440 * i / 16000.0)));
                samples.push_back(v);
                samples.push_back(v);
            }
            QFile file(raw);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(reinterpret_cast<const char*>(samples.data()), qint64(samples.size() * 2));
        }
        auto player = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PULSE_PROP", "application.name=" + application);
        player->setProcessEnvironment(env);
        player->start("paplay", {"--server=" + server->address(), "--raw", "--rate=16000", "--channels=2",
                                 "--format=s16le", "--property=application.name=" + application, raw});
        ASSERT_TRUE(player->waitForStarted(5000));
        players.push_back(std::move(player));
    }

    std::unique_ptr<SoundServer> server;
    QTemporaryDir folder;
    TControlModel model;
    TMainForm& f = model.Form1;
    TMessages messages;
    std::vector<std::unique_ptr<QProcess>> players;
};

TEST_P(ListsOnServer, DevicesThatComeAndGoShowInTheCaptureListAndTheMixerOutputsButOurOwnNever) {
    TAudioEngine engine(model, messages);
    engine.EngineStart(QString());
    TPlaybackMixer mixer(model, messages, folder.path());
    mixer.FindFile1Find();
    mixer.SelectFirstModule();
    ASSERT_TRUE(mixer.moduleLoaded());
    const auto listed = [&](const QString& sink, const QString& output) {
        return engine.deviceNames().contains(sink + ".monitor") && f.MixerSelect1.items().contains(output);
    };

    const QString module =
        load({"module-null-sink", "sink_name=kznew", "sink_properties=device.description=KzNew"});
    load({"module-null-sink", "sink_name=kazaguru_test", "sink_properties=device.description=KzOwn"});
    EXPECT_TRUE(waitUntil([&] { return listed("kznew", "KzNew"); }, kFollowMs))
        << str(engine.deviceNames()) << " / " << str(f.MixerSelect1.items());
    EXPECT_FALSE(engine.deviceNames().contains("kazaguru_test.monitor"));
    EXPECT_FALSE(f.MixerSelect1.items().contains("KzOwn"));

    // Three outputs of one description: each shows its device name as well.
    for (const char* n : {"kzsame1", "kzsame2"})
        load({"module-null-sink", QStringLiteral("sink_name=%1").arg(n),
              "sink_properties=device.description=Same"});
    EXPECT_TRUE(waitUntil(
        [&] {
            const QStringList outputs = f.MixerSelect1.items();
            return outputs.contains("Same (kzsame1)") && outputs.contains("Same (kzsame2)");
        },
        kFollowMs))
        << str(f.MixerSelect1.items());
    const QStringList entries = f.SelectInputDevice.items();
    EXPECT_EQ(entries.filter(QRegularExpression("\\(kzsame[12]\\.monitor\\)$")).size(), 2) << str(entries);

    unload(module);
    EXPECT_TRUE(waitUntil(
        [&] {
            return !engine.deviceNames().contains("kznew.monitor") &&
                   !f.MixerSelect1.items().contains("KzNew");
        },
        kFollowMs))
        << str(engine.deviceNames()) << " / " << str(f.MixerSelect1.items());
    engine.EngineStop();
}

TEST_P(ListsOnServer, ApplicationsListAPlayingProgramByNameAndASlotSetsItsVolume) {
    TPlaybackMixer mixer(model, messages, folder.path());
    mixer.FindFile1Find();
    mixer.SelectFirstModule();
    f.SelectMixerDevice.setItemIndex(2);
    mixer.SelectMixerDeviceChange();
    EXPECT_TRUE(f.MixerSelect1.items().isEmpty()) << str(f.MixerSelect1.items());

    play("KzJingles");
    ASSERT_TRUE(waitUntil([&] { return f.MixerSelect1.items().contains("KzJingles"); }, 5000))
        << str(f.MixerSelect1.items());
    f.MixerSelect1.setItemIndex(int(f.MixerSelect1.items().indexOf("KzJingles")));
    mixer.MixerSelect1Change(f.MixerSelect1);
    ASSERT_TRUE(f.Mixer1.enabled());
    f.Mixer1.setPosition(50);
    mixer.Mixer1Change(f.Mixer1);
    EXPECT_TRUE(waitUntil(
        [&] {
            return server->pactl({"list", "sink-inputs"}).out.contains("-6.02 dB");
        },
        3000))
        << server->pactl({"list", "sink-inputs"}).out.toStdString();

    // The stream ends: its slot empties rather than pointing at something else.
    stopChild(players.back(), 2000);
    EXPECT_TRUE(waitUntil([&] { return f.MixerSelect1.itemIndex() == -1; }, kFollowMs))
        << str(f.MixerSelect1.items());
}

TEST_P(ListsOnServer, ACaptureStaysOnItsDeviceWhenTheDefaultOutputChanges) {
    TPulseCapture capture(server->monitorName());
    ASSERT_TRUE(capture.start([](char*, qint64) {})) << capture.errorText().toStdString();
    const auto sourceOfCapture = [&] {
        const QList<QStringList> outputs = server->listShort("source-outputs");
        return outputs.size() == 1 && outputs[0].size() > 1 ? outputs[0][1] : QString();
    };
    QString monitorIndex;
    for (const QStringList& row : server->listShort("sources"))
        if (row.value(1) == server->monitorName()) monitorIndex = row.value(0);
    ASSERT_FALSE(monitorIndex.isEmpty());
    // PipeWire lists a new stream a moment after it was made.
    ASSERT_TRUE(waitUntil([&] { return sourceOfCapture() == monitorIndex; }, 2000))
        << sourceOfCapture().toStdString() << ", not " << monitorIndex.toStdString();

    load({"module-null-sink", "sink_name=kzother"});
    ASSERT_TRUE(server->pactl({"set-default-sink", "kzother"}).ok());
    // A server that moves the stream does it within moments; give it time to.
    waitUntil([] { return false; }, 1000);
    EXPECT_EQ(sourceOfCapture(), monitorIndex) << "the capture followed the default output";
    EXPECT_TRUE(capture.running());
    capture.stop();
}

TEST_P(ListsOnServer, ACallProgramsStreamIsTakenWithinASecondAtTheLevelItPlays) {
    auto mixer = std::make_shared<TMixerStream>(TAudioFormat{16000, 1});
    TCallFeeder feeder(mixer);
    TAudioError error;
    ASSERT_TRUE(feeder.start({"KzCaller"}, &error)) << error.message.toStdString();
    const auto onCallSink = [&] {
        QString callSink;
        for (const QStringList& row : server->listShort("sinks"))
            if (row.value(1) == QLatin1String(TCallFeeder::kSinkName)) callSink = row.value(0);
        for (const QStringList& row : server->listShort("sink-inputs"))
            if (row.value(1) == callSink) return true;
        return false;
    };
    play("KzCaller");
    EXPECT_TRUE(waitUntil(onCallSink, kFollowMs)) << "not taken within a second";

    // A second of the call, after the first half second (the move and the buffers settling).
    ASSERT_TRUE(waitUntil(onCallSink, 5000));
    waitUntil([] { return false; }, 500);
    feeder.stream()->clear();
    std::vector<int16_t> mono(16000);
    qint64 got = 0;
    waitUntil(
        [&] {
            got += feeder.stream()->read(reinterpret_cast<char*>(mono.data()) + got,
                                         qint64(mono.size() * 2) - got);
            return got == qint64(mono.size() * 2);
        },
        5000);
    ASSERT_EQ(got, qint64(mono.size() * 2));
    double sum = 0;
    for (int16_t v : mono)
        sum += double(v) * v;
    const double rmsDb = 10 * std::log10(sum / double(mono.size()) / (32768.0 * 32768.0));
    // The tone has 8000 in each channel: the average of the two is the tone itself.
    const double expectedDb = 20 * std::log10(8000 / std::sqrt(2.0) / 32768.0);
    EXPECT_NEAR(rmsDb, expectedDb, 1.0);
    feeder.stop();
}

INSTANTIATE_TEST_SUITE_P(Servers, ListsOnServer, ::testing::ValuesIn(kSoundServers),
                         [](const auto& info) { return info.param.toStdString(); });

} // namespace
