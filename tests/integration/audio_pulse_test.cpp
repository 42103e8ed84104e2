// The audio layer against a real PulseAudio daemon: a tone played through our playback into the null
// sink comes back through our capture of the sink's monitor at the right pitch and level; the device
// list is the server's list of sources; capture blocks are whole, one at a time, from one thread, and
// a restart or a missing device never leaves a second or a stray capture behind.
#include "audio/devices/playback.h"
#include "audio/devices/pulsecapture.h"
#include "audio/devices/pulsedevices.h"
#include "audio/streams/pushstream.h"
#include "support/peers.h"
#include "support/pulse_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace kz {
namespace {

using test::PulseServer;
using test::waitUntil;
using ::testing::HasSubstr;

constexpr double kToneHz = 1000.0;
constexpr double kToneAmplitude = 0.25; // -12 dBFS
const double kToneDb = 20 * std::log10(kToneAmplitude);
constexpr int kCaptureRate = TPulseCapture::kRate;
constexpr qint64 kFrameBytes = 4;

std::string str(const QString& text) {
    return text.toStdString();
}

// A sine of any rate and channel count, the same on every channel, as long as it is pulled.
class ToneStream : public TAudioStream {
public:
    ToneStream(TAudioFormat format, double hz = kToneHz, double amplitude = kToneAmplitude)
        : m_format(format), m_step(2 * M_PI * hz / format.rate), m_amplitude(amplitude * 32767) {}
    TAudioFormat format() const override { return m_format; }
    qint64 read(char* dst, qint64 bytes) override {
        const qint64 frames = bytes / m_format.bytesPerFrame();
        auto* out = reinterpret_cast<int16_t*>(dst);
        for (qint64 i = 0; i < frames; ++i, ++m_frame) {
            const auto s =
                int16_t(std::lround(m_amplitude * std::sin(std::fmod(m_frame * m_step, 2 * M_PI))));
            for (int c = 0; c < m_format.channels; ++c)
                *out++ = s;
        }
        return frames * m_format.bytesPerFrame();
    }

private:
    TAudioFormat m_format;
    double m_step;
    double m_amplitude;
    qint64 m_frame = 0;
};

// The capture callback of the tests: keeps up to a minute of audio (allocated before the capture
// starts) and watches every call: its length, its thread, whether another call was still inside.
class Recorder {
public:
    Recorder() : m_audio(size_t(60 * kCaptureRate * kFrameBytes)) {}

    ICaptureSource::BlockCallback callback() {
        return [this](char* block, qint64 length) { onBlock(block, length); };
    }
    // Runs inside a call (after the block is kept), with the call's number from 1.
    std::function<void(qint64 call)> during;

    qint64 calls() const { return m_calls.load(); }
    int inside() const { return m_inside.load(); }
    bool overlapped() const { return m_overlapped.load(); }
    bool allWhole() const { return m_otherLength.load() == 0; }
    qint64 otherLength() const { return m_otherLength.load(); }
    std::set<std::thread::id> threads() const {
        std::lock_guard guard(m_mutex);
        return m_threads;
    }
    qint64 bytes() const { return m_bytes.load(); }
    // The stereo frames of the last `seconds` received.
    QByteArray last(double seconds) const {
        const qint64 end = m_bytes.load();
        const qint64 n = std::min<qint64>(end, qint64(seconds * kCaptureRate) * kFrameBytes);
        return QByteArray(m_audio.data() + (end - n), n);
    }

private:
    void onBlock(char* block, qint64 length) {
        if (m_inside.fetch_add(1) != 0) m_overlapped = true;
        if (length != TPulseCapture::kBlockBytes) m_otherLength = length;
        {
            std::lock_guard guard(m_mutex);
            m_threads.insert(std::this_thread::get_id());
        }
        const qint64 at = m_bytes.load();
        if (length > 0 && at + length <= qint64(m_audio.size())) {
            std::memcpy(m_audio.data() + at, block, size_t(length));
            m_bytes.store(at + length);
        }
        const qint64 call = ++m_calls;
        if (during) during(call);
        m_inside.fetch_sub(1);
    }

    std::vector<char> m_audio;
    std::atomic<qint64> m_bytes{0};
    std::atomic<qint64> m_calls{0};
    std::atomic<int> m_inside{0};
    std::atomic<bool> m_overlapped{false};
    std::atomic<qint64> m_otherLength{0};
    mutable std::mutex m_mutex;
    std::set<std::thread::id> m_threads;
};

struct Channel {
    double frequency = 0;  // from the upward zero crossings
    double levelDb = -200; // the level of the sine with this RMS, dB below full scale
    double toneShare = 0;  // the share of the energy at the expected frequency
};

Channel analyse(const QByteArray& stereo, int channel, double expectedHz) {
    const auto* s = reinterpret_cast<const int16_t*>(stereo.constData());
    const qint64 frames = stereo.size() / kFrameBytes;
    Channel result;
    if (frames < 2) return result;
    double energy = 0;
    qint64 upward = 0;
    // Goertzel at the expected frequency: for a pure tone |X|² = N·Σx²/2.
    const double w = 2 * M_PI * expectedHz / kCaptureRate;
    double q1 = 0, q2 = 0;
    for (qint64 i = 0; i < frames; ++i) {
        const double x = s[2 * i + channel];
        energy += x * x;
        if (i > 0 && s[2 * (i - 1) + channel] < 0 && x >= 0) ++upward;
        const double q0 = 2 * std::cos(w) * q1 - q2 + x;
        q2 = q1;
        q1 = q0;
    }
    const double power = q1 * q1 + q2 * q2 - 2 * std::cos(w) * q1 * q2;
    result.frequency = double(upward) * kCaptureRate / double(frames);
    const double rms = std::sqrt(energy / double(frames));
    result.levelDb = rms > 0 ? 20 * std::log10(rms * std::sqrt(2.0) / 32767) : -200;
    result.toneShare = energy > 0 ? 2 * power / (double(frames) * energy) : 0;
    return result;
}

QStringList names(const QList<TAudioDevice>& devices) {
    QStringList list;
    for (const TAudioDevice& device : devices)
        list << device.name;
    return list;
}

class PulseTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.start()) << str(server.errorText()); }

    // The source outputs (open captures) the server has right now.
    qsizetype captureCount() const { return server.listShort(QStringLiteral("source-outputs")).size(); }

    PulseServer server;
};

using PulseDevices = PulseTest;

TEST_F(PulseDevices, ListsEverySourceWithItsDescription) {
    // A plain input beside the output's monitor.
    ASSERT_TRUE(server
                    .pactl({QStringLiteral("load-module"), QStringLiteral("module-null-source"),
                            QStringLiteral("source_name=kzmic")})
                    .ok());
    TAudioError error;
    const QList<TAudioDevice> devices = captureDevices(&error);
    EXPECT_FALSE(error.isError()) << str(error.message);
    QStringList expected;
    for (const QStringList& row : server.listShort(QStringLiteral("sources")))
        expected << row.value(1);
    ASSERT_THAT(expected, ::testing::IsSupersetOf({server.monitorName(), QStringLiteral("kzmic")}));
    EXPECT_EQ(names(devices), expected) << "every source, monitors included, and no sink";
    for (const TAudioDevice& device : devices) {
        SCOPED_TRACE(str(device.name));
        EXPECT_FALSE(device.description.isEmpty());
        EXPECT_NE(device.description, device.name) << "the DJ sees the description, not the name";
    }
}

TEST_F(PulseDevices, AServerThatIsGoneOrSilentGivesAnErrorAndNoList) {
    struct Case {
        const char* what;
        std::function<void()> breakIt, mendIt;
    };
    const QByteArray address = qgetenv("PULSE_SERVER");
    const Case cases[] = {
        {"no server at the address", [] { qputenv("PULSE_SERVER", "unix:/nonexistent/kz/pulse/native"); },
         [&] { qputenv("PULSE_SERVER", address); }},
        {"a server that does not answer", [&] { server.pause(); }, [&] { server.resume(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.breakIt();
        TAudioError error;
        QElapsedTimer clock;
        clock.start();
        const QList<TAudioDevice> devices = captureDevices(&error);
        const qint64 waited = clock.elapsed();
        c.mendIt();
        EXPECT_TRUE(devices.isEmpty());
        EXPECT_THAT(str(error.message), HasSubstr("sound server"));
        EXPECT_LT(waited, 10000) << "the wait for the server is bounded";
        // The next call connects afresh and gets the list.
        TAudioError again;
        EXPECT_THAT(names(captureDevices(&again)), ::testing::Contains(server.monitorName()));
        EXPECT_FALSE(again.isError()) << str(again.message);
    }
}

// A tone through our playback into the null sink, captured from its monitor through our capture.
struct LoopCase {
    const char* what;
    TAudioFormat played;
    bool defaultDevice; // capture the server's default source (the monitor here) by an empty name
};

void PrintTo(const LoopCase& c, std::ostream* os) {
    *os << c.what;
}

class PulseLoop : public PulseTest, public ::testing::WithParamInterface<LoopCase> {};

TEST_P(PulseLoop, ToneComesBackAtItsPitchAndLevel) {
    const LoopCase& c = GetParam();
    Recorder recorder;
    TPulseCapture capture(c.defaultDevice ? QString() : server.monitorName());
    ASSERT_TRUE(capture.start(recorder.callback())) << str(capture.errorText());
    ToneStream tone(c.played);
    TPlayback playback(&tone, server.sinkName());
    TAudioError error;
    ASSERT_TRUE(playback.play(&error)) << str(error.message);
    EXPECT_TRUE(playback.isActive());
    const qint64 from = recorder.bytes();
    // A second after the tone has surely arrived (the playback runs ~150 ms ahead).
    ASSERT_TRUE(waitUntil([&] { return recorder.bytes() - from >= 2 * kCaptureRate * kFrameBytes; }, 8000));
    const QByteArray heard = recorder.last(1.0);
    for (int channel : {0, 1}) {
        SCOPED_TRACE(channel == 0 ? "left" : "right");
        const Channel measured = analyse(heard, channel, kToneHz);
        EXPECT_NEAR(measured.frequency, kToneHz, 10);
        EXPECT_NEAR(measured.levelDb, kToneDb, 1.5);
        EXPECT_GT(measured.toneShare, 0.95) << "a clean tone, not noise at the right level";
    }
    playback.stop();
    capture.stop();
    EXPECT_TRUE(recorder.allWhole()) << "a block of " << recorder.otherLength() << " bytes";
    EXPECT_FALSE(recorder.overlapped());
    EXPECT_EQ(recorder.threads().size(), 1u);
    EXPECT_EQ(capture.droppedBytes(), 0);
}

INSTANTIATE_TEST_SUITE_P(Formats, PulseLoop,
                         ::testing::Values(LoopCase{"CdStereo", {44100, 2}, false},
                                           LoopCase{"Mono48k", {48000, 1}, false},
                                           LoopCase{"Stereo22k", {22050, 2}, false},
                                           LoopCase{"DefaultSource", {44100, 2}, true}),
                         [](const auto& info) { return std::string(info.param.what); });

using PulsePlayback = PulseTest;

TEST_F(PulsePlayback, HalfVolumeIsSixDecibelsDown) {
    Recorder recorder;
    TPulseCapture capture(server.monitorName());
    ASSERT_TRUE(capture.start(recorder.callback())) << str(capture.errorText());
    ToneStream tone({44100, 2});
    TPlayback playback(&tone, server.sinkName());
    ASSERT_TRUE(playback.play());
    auto secondsLater = [&](double seconds) {
        const qint64 from = recorder.bytes();
        return waitUntil(
            [&] { return recorder.bytes() - from >= qint64(seconds * kCaptureRate) * kFrameBytes; }, 8000);
    };
    ASSERT_TRUE(secondsLater(1.5));
    const Channel full = analyse(recorder.last(1.0), 0, kToneHz);
    playback.setVolume(0.5); // while playing: from the next pull on
    EXPECT_EQ(playback.volume(), 0.5);
    ASSERT_TRUE(secondsLater(1.5));
    const Channel half = analyse(recorder.last(1.0), 0, kToneHz);
    EXPECT_NEAR(full.levelDb, kToneDb, 1.5);
    EXPECT_NEAR(half.levelDb - full.levelDb, 20 * std::log10(0.5), 0.3);
    EXPECT_GT(half.toneShare, 0.95);
    playback.setVolume(7);
    EXPECT_EQ(playback.volume(), 1.0);
    playback.setVolume(-1);
    EXPECT_EQ(playback.volume(), 0.0);
}

TEST_F(PulsePlayback, ADryPushStreamKeepsTheOutputRunningAndPlaysOnWhenFed) {
    Recorder recorder;
    TPulseCapture capture(server.monitorName());
    ASSERT_TRUE(capture.start(recorder.callback())) << str(capture.errorText());
    TPushStream monitor({44100, 2});
    TPlayback playback(&monitor, server.sinkName());
    ASSERT_TRUE(playback.play());
    EXPECT_TRUE(playback.play()) << "play while playing changes nothing";
    test::spinEventLoop(1000);
    EXPECT_TRUE(playback.isActive());
    EXPECT_EQ(server.listShort(QStringLiteral("sink-inputs")).size(), 1);
    EXPECT_LT(analyse(recorder.last(0.5), 0, kToneHz).levelDb, -90) << "silence while dry";

    // Fed as the capture callback feeds the monitor: 100 ms at a time, in real time.
    ToneStream tone({44100, 2});
    QByteArray block(TPulseCapture::kBlockBytes, Qt::Uninitialized);
    for (int i = 0; i < 15; ++i) {
        tone.read(block.data(), block.size());
        EXPECT_EQ(monitor.put(block.constData(), block.size()), block.size());
        test::spinEventLoop(100);
    }
    const Channel fed = analyse(recorder.last(1.0), 0, kToneHz);
    EXPECT_NEAR(fed.levelDb, kToneDb, 1.5);
    EXPECT_NEAR(fed.frequency, kToneHz, 10);
    EXPECT_GT(fed.toneShare, 0.95) << "the blocks play gapless";
    EXPECT_EQ(monitor.droppedBytes(), 0);
    playback.stop();
    EXPECT_FALSE(playback.isActive());
    EXPECT_TRUE(waitUntil([&] { return server.listShort(QStringLiteral("sink-inputs")).isEmpty(); }, 3000));
}

TEST_F(PulsePlayback, AnOutputThatCannotBeOpenedIsAnError) {
    struct Case {
        const char* what;
        TAudioFormat format;
        QString sink;
    };
    const Case cases[] = {
        {"no such sink", {44100, 2}, QStringLiteral("no.such.sink")},
        {"no channels", {44100, 0}, QString()},
        {"no rate", {0, 2}, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TPushStream stream(c.format);
        TPlayback playback(&stream, c.sink);
        TAudioError error;
        EXPECT_FALSE(playback.play(&error));
        EXPECT_TRUE(error.isError());
        EXPECT_EQ(playback.errorText(), error.message);
        EXPECT_FALSE(playback.isActive());
    }
    TPlayback nothing(nullptr);
    EXPECT_FALSE(nothing.play());
    EXPECT_TRUE(server.listShort(QStringLiteral("sink-inputs")).isEmpty());
}

using PulseCapture = PulseTest;

TEST_F(PulseCapture, ASlowCallbackHoldsUpNeitherTheServerNorTheAudio) {
    // The first call takes a second and a half; meanwhile the server must go on answering and the
    // audio must queue up, to be delivered afterwards, whole and one call at a time.
    QElapsedTimer clock;
    std::atomic<qint64> firstCallAt{-1};
    std::atomic<bool> release{false};
    Recorder recorder;
    recorder.during = [&](qint64 call) {
        if (call == 1) {
            firstCallAt = clock.elapsed();
            for (int i = 0; i < 300 && !release; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        } else if (call % 3 == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(120)); // longer than a block
        }
    };
    TPulseCapture capture(server.monitorName());
    clock.start();
    ASSERT_TRUE(capture.start(recorder.callback())) << str(capture.errorText());
    EXPECT_TRUE(capture.running());
    // An idle null sink hands its monitor the first audio up to two seconds late.
    ASSERT_TRUE(waitUntil([&] { return firstCallAt >= 0; }, 5000));
    TAudioError error;
    EXPECT_THAT(names(captureDevices(&error)), ::testing::Contains(server.monitorName()))
        << "the server answers while the callback is busy: " << str(error.message);
    test::spinEventLoop(int(firstCallAt + 1500 - clock.elapsed()));
    release = true;
    test::spinEventLoop(3000);
    // Everything the device captured since the first block came out, but for the blocks in flight.
    const qint64 capturedBytes =
        (clock.elapsed() - firstCallAt) * kCaptureRate / 1000 * kFrameBytes + TPulseCapture::kBlockBytes;
    EXPECT_GT(recorder.bytes(), capturedBytes - 4 * TPulseCapture::kBlockBytes) << "audio went missing";
    EXPECT_EQ(capture.droppedBytes(), 0);
    capture.stop();
    EXPECT_FALSE(capture.running());
    EXPECT_FALSE(recorder.overlapped());
    EXPECT_TRUE(recorder.allWhole()) << "a block of " << recorder.otherLength() << " bytes";
    EXPECT_EQ(recorder.threads().size(), 1u);
}

TEST_F(PulseCapture, StopWaitsForTheLastCallAndNothingComesAfter) {
    std::atomic<bool> busy{false};
    Recorder recorder;
    recorder.during = [&](qint64) {
        busy = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    };
    TPulseCapture capture(server.monitorName());
    ASSERT_TRUE(capture.start(recorder.callback())) << str(capture.errorText());
    ASSERT_TRUE(waitUntil([&] { return busy.load(); }, 5000));
    capture.stop(); // called while a call sleeps
    EXPECT_EQ(recorder.inside(), 0) << "stop() returned before the last call did";
    const qint64 calls = recorder.calls();
    test::spinEventLoop(500);
    EXPECT_EQ(recorder.calls(), calls);
    EXPECT_FALSE(capture.running());
    EXPECT_TRUE(waitUntil([&] { return captureCount() == 0; }, 3000));
}

TEST_F(PulseCapture, RestartingTheSameDeviceLeavesOneCapture) {
    TPulseCapture capture(server.monitorName());
    Recorder first;
    ASSERT_TRUE(capture.start(first.callback())) << str(capture.errorText());
    ASSERT_TRUE(waitUntil([&] { return first.calls() >= 3; }, 5000));

    // Chosen again without a stop, as a device choice does, then stopped and started once more.
    Recorder second;
    ASSERT_TRUE(capture.start(second.callback())) << str(capture.errorText());
    const qint64 firstCalls = first.calls();
    Recorder third;
    ASSERT_TRUE(waitUntil([&] { return second.calls() >= 3; }, 5000));
    capture.stop();
    ASSERT_TRUE(capture.start(third.callback())) << str(capture.errorText());
    ASSERT_TRUE(waitUntil([&] { return third.calls() >= 5; }, 5000));
    EXPECT_EQ(captureCount(), 1) << "the server sees one capture";

    EXPECT_EQ(first.calls(), firstCalls) << "the replaced capture still delivers";
    for (const Recorder* r : {&first, &second, &third}) {
        EXPECT_FALSE(r->overlapped());
        EXPECT_EQ(r->threads().size(), 1u);
        EXPECT_TRUE(r->allWhole());
    }
    EXPECT_TRUE(capture.running());
    capture.stop();
    EXPECT_TRUE(waitUntil([&] { return captureCount() == 0; }, 3000));
}

TEST_F(PulseCapture, AMissingDeviceStartsNothing) {
    Recorder recorder;
    TPulseCapture missing(QStringLiteral("no.such.source"));
    EXPECT_FALSE(missing.start(recorder.callback()));
    EXPECT_FALSE(missing.running());
    EXPECT_THAT(str(missing.errorText()), HasSubstr("no.such.source"));
    test::spinEventLoop(500);
    EXPECT_EQ(recorder.calls(), 0);
    EXPECT_EQ(captureCount(), 0);
    missing.stop(); // harmless after a failed start

    // The program goes on: the next device opens.
    TPulseCapture present(server.monitorName());
    ASSERT_TRUE(present.start(recorder.callback())) << str(present.errorText());
    EXPECT_TRUE(waitUntil([&] { return recorder.calls() >= 2; }, 5000));
}

TEST_F(PulseCapture, AServerThatGoesAwayEndsCaptureAndPlaybackAndComesBackFresh) {
    Recorder recorder;
    TPulseCapture capture(server.monitorName());
    ASSERT_TRUE(capture.start(recorder.callback())) << str(capture.errorText());
    ToneStream tone({44100, 2});
    TPlayback playback(&tone, server.sinkName());
    ASSERT_TRUE(playback.play());
    server.stop();
    EXPECT_TRUE(waitUntil([&] { return !capture.running() && !playback.isActive(); }, 5000));
    EXPECT_THAT(str(capture.errorText()), HasSubstr("capture ended"));
    EXPECT_THAT(str(playback.errorText()), HasSubstr("playback ended"));
    capture.stop();
    playback.stop();

    // A new server at the same address: the next start connects afresh.
    ASSERT_TRUE(server.start()) << str(server.errorText());
    const qint64 calls = recorder.calls();
    ASSERT_TRUE(capture.start(recorder.callback())) << str(capture.errorText());
    EXPECT_TRUE(waitUntil([&] { return recorder.calls() >= calls + 2; }, 5000));
    EXPECT_TRUE(playback.play()) << str(playback.errorText());
    EXPECT_FALSE(recorder.overlapped());
}

TEST(PulseCaptureWithoutServer, StartFailsAtOnceWithAReason) {
    const QByteArray before = qgetenv("PULSE_SERVER");
    const bool had = qEnvironmentVariableIsSet("PULSE_SERVER");
    qputenv("PULSE_SERVER", "unix:/nonexistent/kz/pulse/native");
    Recorder recorder;
    TPulseCapture capture;
    EXPECT_FALSE(capture.start(recorder.callback()));
    EXPECT_FALSE(capture.running());
    EXPECT_THAT(str(capture.errorText()), HasSubstr("sound server"));
    ToneStream tone({44100, 2});
    TPlayback playback(&tone);
    EXPECT_FALSE(playback.play());
    EXPECT_THAT(str(playback.errorText()), HasSubstr("sound server"));
    if (had)
        qputenv("PULSE_SERVER", before);
    else
        qunsetenv("PULSE_SERVER");
    EXPECT_EQ(recorder.calls(), 0);
}

} // namespace
} // namespace kz
