// The audio engine as the main window drives it, over a real PulseAudio daemon with a null sink:
// the device list, choosing devices (never two captures), a device that is gone, and the monitor
// playing the mix back into the sink.
#include "audio/engine/audioengine.h"
#include "core/errorpath.h"
#include "settings/controlmodel.h"
#include "settings/messages.h"
#include "support/peers.h"
#include "support/pulse_server.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QElapsedTimer>
#include <QMutex>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

using namespace kz;
using namespace kz::test;

namespace {

class AudioEngineOverPulse : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.start()) << server.errorText().toStdString();
        engine.encoderTarget = [this](const char*, qint64 length) { mixedBytes += length; };
        engine.EngineStart(QString());
        engine.Filters.UseAntiNyquistClick();
    }
    void TearDown() override { engine.EngineStop(); }

    int indexOf(const QString& description) const {
        return int(f.SelectInputDevice.items().indexOf(description));
    }
    qsizetype captures() const { return server.listShort(QStringLiteral("source-outputs")).size(); }

    PulseServer server;
    TControlModel model;
    TMainForm& f = model.Form1;
    TMessages messages;
    TAudioEngine engine{model, messages};
    std::atomic<qint64> mixedBytes{0};
};

TEST_F(AudioEngineOverPulse, ListsDefaultDeviceFirstThenTheMonitorAndKeepsOneCapture) {
    const QStringList entries = f.SelectInputDevice.items();
    ASSERT_GE(entries.size(), 2);
    EXPECT_EQ(entries.first(), QStringLiteral("Default Device"));
    const int monitor = int(engine.deviceNames().indexOf(server.monitorName()));
    ASSERT_GT(monitor, 0) << entries.join(u'|').toStdString();
    EXPECT_EQ(f.SelectInputDevice.itemIndex(), 0);

    // The same device chosen twice: capture restarts, one capture runs, blocks keep coming.
    f.SelectInputDevice.setItemIndex(monitor);
    engine.SelectInputDeviceChange();
    engine.SelectInputDeviceChange();
    ASSERT_TRUE(engine.capturing());
    EXPECT_TRUE(waitUntil([&] { return captures() == 1; }, 3000));
    spinEventLoop(300);
    EXPECT_EQ(captures(), 1);
    const qint64 before = mixedBytes;
    EXPECT_TRUE(waitUntil([&] { return mixedBytes >= before + 3 * 17640; }, 5000));

    // A rescan keeps the running capture and its entry.
    engine.ButtonDevRefClick();
    EXPECT_EQ(f.SelectInputDevice.itemIndex(), monitor);
    EXPECT_TRUE(engine.capturing());
}

TEST_F(AudioEngineOverPulse, ASavedDeviceThatIsGoneSelectsDefaultAndAMissingDeviceLeavesNoCapture) {
    TControlModel other;
    TMessages texts;
    TAudioEngine second(other, texts);
    second.EngineStart(QStringLiteral("A device unplugged yesterday"));
    EXPECT_EQ(other.Form1.SelectInputDevice.itemIndex(), 0);
    second.EngineStop();

    // The monitor disappears between listing and choosing: no capture, the engine goes on.
    const int monitor = int(engine.deviceNames().indexOf(server.monitorName()));
    ASSERT_GT(monitor, 0);
    ASSERT_TRUE(server.pactl({QStringLiteral("unload-module"), QStringLiteral("module-null-sink")}).ok());
    f.SelectInputDevice.setItemIndex(monitor);
    engine.SelectInputDeviceChange();
    EXPECT_FALSE(engine.capturing());
    EXPECT_EQ(captures(), 0);
    engine.ButtonDevRefClick();
    EXPECT_EQ(engine.deviceNames().indexOf(server.monitorName()), -1);
}

// --input by a device's name or its description takes that device; a name that is no device takes
// none (never the default microphone in its place) and says which devices there are, until the DJ
// chooses one.
TEST_F(AudioEngineOverPulse, AnInputNameThatIsNoDeviceTakesNoneAndNamesTheDevices) {
    const int monitor = int(engine.deviceNames().indexOf(server.monitorName()));
    ASSERT_GT(monitor, 0);
    const QString description = f.SelectInputDevice.items().value(monitor);
    const struct {
        QString input;
        int selected;
    } cases[] = {
        {server.monitorName(), monitor}, {description, monitor}, {QStringLiteral("no-such-mic"), -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input.toStdString());
        TControlModel other;
        TMessages texts;
        texts.setText("MSG_INPUT_NOT_FOUND", QStringLiteral("no %1; devices: %2"));
        TAudioEngine second(other, texts);
        ASSERT_TRUE(second.setInputOverride(c.input));
        QStringList reported;
        const auto previous =
            ErrorPath::install([&](const std::exception& e) { reported << errorMessage(e); });
        second.EngineStart(QString());
        second.CaptureStart();
        ErrorPath::install(previous);
        EXPECT_EQ(other.Form1.SelectInputDevice.itemIndex(), c.selected);
        EXPECT_EQ(second.capturing(), c.selected >= 0);
        if (c.selected < 0) {
            EXPECT_EQ(second.missingInput(), c.input);
            EXPECT_EQ(captures(), 0) << "no other device in its place";
            ASSERT_EQ(reported.size(), 1);
            EXPECT_TRUE(reported.front().startsWith(QStringLiteral("no no-such-mic; devices: ")));
            EXPECT_TRUE(reported.front().contains(server.monitorName())) << reported.front().toStdString();
            // The DJ's choice is taken.
            other.Form1.SelectInputDevice.setItemIndex(monitor);
            second.SelectInputDeviceChange();
            EXPECT_TRUE(second.capturing());
            EXPECT_TRUE(second.missingInput().isEmpty());
        } else {
            EXPECT_TRUE(reported.isEmpty()) << reported.join(u'|').toStdString();
        }
        second.EngineStop();
    }
}

TEST_F(AudioEngineOverPulse, MonitorPlaysTheMixIntoTheOutputWhileOn) {
    // A tone as the live input; the monitor plays the mix into the null sink, whose monitor a
    // plain PulseAudio recorder hears.
    ASSERT_TRUE(engine.setInputOverride(QStringLiteral("tone:1000")));
    engine.EngineStop();
    engine.EngineStart(QString());
    engine.Filters.UseAntiNyquistClick();
    ASSERT_EQ(f.SelectInputDevice.items().last(), QStringLiteral("tone:1000"));
    EXPECT_EQ(f.SelectInputDevice.itemIndex(), int(f.SelectInputDevice.items().size()) - 1);
    f.SpeedMute.setDown(true);
    engine.CaptureStart();
    ASSERT_TRUE(engine.capturing());
    f.SpeedMute.setDown(true);

    const auto record = [&] {
        return runProcess(QStringLiteral("parec"),
                          {QStringLiteral("-d"), server.monitorName(), QStringLiteral("--raw"),
                           QStringLiteral("--format=s16le"), QStringLiteral("--rate=44100"),
                           QStringLiteral("--channels=2"), QStringLiteral("--latency-msec=50")},
                          2500);
    };
    // Off: the sink hears nothing.
    const QByteArray quiet = record().out;
    // On, at half volume.
    f.TrackMonitor.setValue(-50);
    engine.TrackMonitorChange();
    f.SpeedMonitor.setDown(true);
    engine.SpeedMonitorClick();
    spinEventLoop(500);
    const QByteArray heard = record().out;
    const auto peak = [](const QByteArray& pcm) {
        int p = 0;
        const auto* s = reinterpret_cast<const int16_t*>(pcm.constData());
        for (qsizetype i = 0; i < pcm.size() / 2; ++i)
            p = std::max(p, std::abs(int(s[i])));
        return p;
    };
    EXPECT_LT(peak(quiet), 10);
    // The tone at -12 dBFS through the mix (x 2.5) and half monitor volume: 0.25 x 2.5 x 0.5 of full scale.
    const double expected = 0.25 * 2.5 * 0.5 * 32767;
    ASSERT_GT(heard.size(), 44100 * 4 / 2);
    EXPECT_NEAR(peak(heard.right(44100 * 4)), expected, expected * 0.1);
}

} // namespace

// A minute of real capture through the program bus: a tap read often and the encoders' feed get
// every frame in order, while a tap read only every few seconds falls behind its small ring, loses
// whole blocks and says how many, and still lines up by the frame numbers.
TEST_F(AudioEngineOverPulse, EveryTapGetsEveryFrameWhileASlowTapCountsWhatItLost) {
    struct Reader {
        explicit Reader(qint64 frames) : tap(frames) {}
        TRingTap tap;
        std::uint64_t first = 0, next = 0, read = 0, gaps = 0;
        bool started = false;
        void drain() {
            std::vector<int16_t> buffer(2 * 44100);
            for (TFrameRing::TRead r; (r = tap.ring().read(buffer.data(), 44100)).frames > 0;) {
                if (!started) first = next = r.firstFrame, started = true;
                if (r.firstFrame != next) gaps += r.firstFrame - next;
                next = r.firstFrame + std::uint64_t(r.frames);
                read += std::uint64_t(r.frames);
            }
        }
    };
    Reader fast(2 * 44100), slow(44100);
    ASSERT_TRUE(engine.addTap(fast.tap));
    ASSERT_TRUE(engine.addTap(slow.tap));
    const int monitor = int(engine.deviceNames().indexOf(server.monitorName()));
    ASSERT_GT(monitor, 0);
    f.SelectInputDevice.setItemIndex(monitor);
    engine.SelectInputDeviceChange();
    ASSERT_TRUE(engine.capturing());

    std::atomic<bool> done{false};
    std::thread fastThread([&] {
        while (!done) {
            fast.drain();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 60000) {
        spinEventLoop(3000);
        slow.drain(); // three seconds behind a ring of one: blocks are lost
    }
    engine.EngineStop(); // the capture ends: nothing more is published
    engine.removeTap(fast.tap);
    engine.removeTap(slow.tap);
    const qint64 encodedBytes = mixedBytes;
    done = true;
    fastThread.join();
    fast.drain();
    slow.drain();

    const std::uint64_t published = engine.ProgramBus.framesPublished();
    EXPECT_GE(published, 55u * 44100) << "a minute of capture";
    EXPECT_EQ(fast.gaps, 0u);
    EXPECT_EQ(fast.tap.ring().lostFrames(), 0u);
    EXPECT_EQ(fast.read, published - fast.first) << "from its first block to the last";
    EXPECT_EQ(fast.next, published);
    EXPECT_EQ(std::uint64_t(encodedBytes) / 4, published) << "the encoders' feed got every frame";
    const std::uint64_t lost = slow.tap.ring().lostFrames();
    EXPECT_GT(lost, 10u * 44100) << "about two seconds of every three";
    // What it lost is where its numbers jump (blocks lost after its last kept one show no jump).
    EXPECT_LE(slow.gaps, lost);
    EXPECT_EQ(slow.read + lost, published - slow.first);
    EXPECT_EQ(slow.next - slow.first, slow.read + slow.gaps);
}
