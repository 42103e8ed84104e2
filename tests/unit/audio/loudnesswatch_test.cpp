// The loudness watch as the program uses it: blocks published on a program bus reach the meter on
// the watch's own thread; a reset between two parts of the programme leaves the first out of the
// integrated figure; a reader that falls behind loses whole blocks, counted and told once.
#include "audio/engine/loudnesswatch.h"
#include "audio/engine/programbus.h"

#include <QElapsedTimer>
#include <cmath>
#include <gtest/gtest.h>
#include <numbers>
#include <thread>
#include <vector>

using namespace kz;

namespace {

constexpr int kRate = 44100;
constexpr qint64 kBlock = 4410; // the capture thread's 100 ms

// A 1 kHz sine on both channels at `dbfs` peak: EBU Tech 3341 reads it as `dbfs` LUFS.
std::vector<int16_t> tone(double dbfs, double seconds) {
    const qint64 frames = qint64(std::lround(seconds * kRate));
    std::vector<int16_t> pcm(size_t(2 * frames));
    const double amplitude = std::pow(10.0, dbfs / 20.0) * 32767.0;
    for (qint64 i = 0; i < frames; ++i)
        pcm[size_t(2 * i)] = pcm[size_t(2 * i + 1)] =
            int16_t(std::lrint(amplitude * std::sin(2 * std::numbers::pi * 1000.0 * double(i) / kRate)));
    return pcm;
}

void publish(TProgramBus& bus, const std::vector<int16_t>& pcm) {
    const qint64 frames = qint64(pcm.size() / 2);
    for (qint64 at = 0; at < frames; at += kBlock)
        bus.publish(pcm.data() + 2 * at, std::min(kBlock, frames - at));
}

// Waits until the watch's thread has measured up to frame `upTo` (or 5 s have passed).
bool measuredUpTo(const TLoudnessWatch& watch, std::uint64_t upTo) {
    QElapsedTimer clock;
    clock.start();
    while (watch.measuredUpTo() < upTo) {
        if (clock.elapsed() > 5000) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

bool measuredAll(const TLoudnessWatch& watch, const TProgramBus& bus) {
    return measuredUpTo(watch, bus.framesPublished());
}

TEST(LoudnessWatch, FiguresAreEmptyUntilTheProgrammeIsMeasuredThenReadTheTone) {
    TProgramBus bus;
    TLoudnessWatch watch(kRate);
    bus.add(watch.tap());
    watch.start();
    const TLoudnessSnapshot before = watch.snapshot();
    EXPECT_FALSE(before.momentary || before.shortTerm || before.integrated || before.range ||
                 before.truePeak);

    publish(bus, tone(-23.0, 3.5)); // fits the ring whole: nothing may be lost
    ASSERT_TRUE(measuredAll(watch, bus));
    const TLoudnessSnapshot s = watch.snapshot();
    ASSERT_TRUE(s.momentary && s.shortTerm && s.integrated && s.truePeak);
    EXPECT_NEAR(*s.momentary, -23.0, 0.2);
    EXPECT_NEAR(*s.shortTerm, -23.0, 0.2);
    EXPECT_NEAR(*s.integrated, -23.0, 0.2);
    EXPECT_NEAR(*s.truePeak, -23.0, 0.3);
    EXPECT_EQ(watch.lostFrames(), 0u);
    EXPECT_FALSE(watch.takeLossToTell());
    // The plot's last second is the tone's short-term loudness.
    const auto history = watch.shortTermHistory();
    ASSERT_FALSE(history.empty());
    ASSERT_TRUE(history.back());
    EXPECT_NEAR(*history.back(), -23.0, 0.3);
}

// -23 LUFS, then -13 LUFS for as long: the reset between them leaves only the second in the
// integrated figure; without it both count (their power mean, about -15.6 LUFS).
TEST(LoudnessWatch, ResetStartsTheIntegratedFigureOver) {
    struct Case {
        bool reset;
        double integrated;
    };
    for (const Case c : {Case{false, -15.6}, Case{true, -13.0}}) {
        SCOPED_TRACE(c.reset ? "reset" : "no reset");
        TProgramBus bus;
        TLoudnessWatch watch(kRate);
        bus.add(watch.tap());
        watch.start();
        publish(bus, tone(-23.0, 3.0));
        ASSERT_TRUE(measuredAll(watch, bus));
        if (c.reset) watch.reset();
        publish(bus, tone(-13.0, 3.0));
        ASSERT_TRUE(measuredAll(watch, bus));
        const TLoudnessSnapshot s = watch.snapshot();
        ASSERT_TRUE(s.integrated);
        EXPECT_NEAR(*s.integrated, c.integrated, 0.3);
    }
}

// A reader that is not reading keeps the ring's four seconds of whole blocks; the rest is counted
// lost, told once, and what was kept is still measured once the reader runs.
TEST(LoudnessWatch, ABusAheadOfItsReaderLosesWholeBlocksCountedAndToldOnce) {
    TProgramBus bus;
    TLoudnessWatch watch(kRate);
    bus.add(watch.tap());
    publish(bus, tone(-20.0, 6.0));
    const std::uint64_t kept = std::uint64_t(TLoudnessWatch::kRingSeconds) * kRate;
    EXPECT_EQ(watch.lostFrames(), 6u * kRate - kept);
    EXPECT_NEAR(watch.lostSeconds(), 2.0, 1e-9);
    EXPECT_TRUE(watch.takeLossToTell());
    EXPECT_FALSE(watch.takeLossToTell());

    watch.start();
    ASSERT_TRUE(measuredUpTo(watch, kept));
    const TLoudnessSnapshot s = watch.snapshot();
    ASSERT_TRUE(s.integrated);
    EXPECT_NEAR(*s.integrated, -20.0, 0.2);
    // More loss later is not told again.
    watch.stop();
    publish(bus, tone(-20.0, 5.0));
    EXPECT_GT(watch.lostFrames(), 6u * kRate - kept);
    EXPECT_FALSE(watch.takeLossToTell());
}

// stop() measures what was published before it; a watch restarted after stop() goes on.
TEST(LoudnessWatch, StopMeasuresWhatWasPublishedAndTheWatchCanStartAgain) {
    TProgramBus bus;
    TLoudnessWatch watch(kRate);
    bus.add(watch.tap());
    watch.start();
    publish(bus, tone(-18.0, 1.0));
    watch.stop();
    EXPECT_EQ(watch.measuredUpTo(), bus.framesPublished());
    watch.start();
    publish(bus, tone(-18.0, 1.0));
    ASSERT_TRUE(measuredAll(watch, bus));
    ASSERT_TRUE(watch.snapshot().momentary);
    EXPECT_NEAR(*watch.snapshot().momentary, -18.0, 0.2);
}

TEST(LoudnessWatch, FigureTextIsOneDecimalOrADashUntilMeasured) {
    EXPECT_EQ(LoudnessText(std::nullopt), QStringLiteral("—"));
    EXPECT_EQ(LoudnessText(-16.04), QStringLiteral("-16.0"));
    EXPECT_EQ(LoudnessText(-0.05), QStringLiteral("-0.1"));
}

} // namespace
