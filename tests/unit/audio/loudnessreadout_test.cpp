// What the meters show of the loudness and the limiter: the held gain reduction over a run of
// ticks, and the readout made from a real watch and a real limiter.
#include "audio/dsp/limiter.h"
#include "audio/engine/loudnessreadout.h"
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

TEST(ReductionHold, ANewPeakShowsAtOnceHoldsThenFallsTowardsTheLimiter) {
    struct Case {
        const char* what;
        std::vector<double> peaks; // the limiter's peak reduction at each tick
        double shown;              // after the last of them
    };
    const int hold = TReductionHold::kHoldTicks;
    const double fall = TReductionHold::kFallDbPerTick;
    std::vector<double> heldThrough(size_t(1 + hold), 0.0);
    heldThrough[0] = 6.0;
    std::vector<double> twoFalls = heldThrough;
    twoFalls.insert(twoFalls.end(), {0.0, 0.0});
    std::vector<double> fallsToTheLimiter = heldThrough;
    fallsToTheLimiter.insert(fallsToTheLimiter.end(), {5.9, 5.9});
    std::vector<double> newPeakInTheHold = {6.0, 0.0, 0.0, 4.0};
    newPeakInTheHold.insert(newPeakInTheHold.end(), size_t(hold), 0.0);
    const Case cases[] = {
        {"nothing limited", {0.0, 0.0, 0.0}, 0.0},
        {"a peak shows at once", {0.0, 3.5}, 3.5},
        {"held for the hold time", heldThrough, 6.0},
        {"then falls a step a tick", twoFalls, 6.0 - 2 * fall},
        {"but not below what the limiter does now", fallsToTheLimiter, 5.9},
        // 6 dB held from the first tick: 27 ticks later the hold is over and three falls are done.
        {"a lower peak in the hold does not restart it", newPeakInTheHold, 6.0 - 3 * fall},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TReductionHold h;
        for (double peak : c.peaks)
            h.tick(peak);
        EXPECT_NEAR(h.value(), c.shown, 1e-9);
    }
}

TEST(LoudnessReadout, FiguresTargetHistoryAndTheLimitersReduction) {
    constexpr int kRate = 44100;
    TProgramBus bus;
    TLoudnessWatch watch(kRate);
    bus.add(watch.tap());
    TLimiter limiter(kRate);
    TLoudnessReadoutMaker maker(watch, limiter);

    const TLoudnessReadout& empty = maker.tick(-16);
    EXPECT_EQ(empty.momentary, QStringLiteral("—"));
    EXPECT_EQ(empty.integrated, QStringLiteral("—"));
    EXPECT_EQ(empty.targetLufs, -16);
    EXPECT_EQ(empty.reductionDb, 0.0);

    // 2 s of a -20 dBFS sine, measured; a full-scale one through the limiter.
    std::vector<int16_t> pcm(size_t(2 * 2 * kRate));
    std::vector<double> loud(size_t(2 * 4410));
    for (size_t i = 0; i < pcm.size() / 2; ++i)
        pcm[2 * i] = pcm[2 * i + 1] =
            int16_t(std::lrint(3276.7 * std::sin(2 * std::numbers::pi * 1000.0 * double(i) / kRate)));
    for (size_t i = 0; i < loud.size() / 2; ++i)
        loud[2 * i] = loud[2 * i + 1] = std::sin(2 * std::numbers::pi * 1000.0 * double(i) / kRate);
    for (size_t at = 0; at < pcm.size() / 2; at += 4410)
        bus.publish(pcm.data() + 2 * at, 4410);
    watch.start();
    QElapsedTimer clock;
    clock.start();
    while (watch.measuredUpTo() < bus.framesPublished() && clock.elapsed() < 5000)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    limiter.process(loud.data(), 4410);

    for (int i = 0; i < TLoudnessReadoutMaker::kHistoryTicks; ++i)
        maker.tick(-23);
    const TLoudnessReadout& r = maker.tick(-23);
    EXPECT_NEAR(r.momentary.toDouble(), -20.0, 0.2) << r.momentary.toStdString();
    EXPECT_NEAR(r.integrated.toDouble(), -20.0, 0.2) << r.integrated.toStdString();
    EXPECT_EQ(r.shortTerm, QStringLiteral("—")) << "3 s are not there yet";
    EXPECT_EQ(r.targetLufs, -23);
    ASSERT_EQ(r.history.size(), size_t(TLoudnessMeter::kHistorySeconds));
    // The limiter took a full-scale sine down to its ceiling: about 1 dB, held over the ticks.
    EXPECT_GT(r.reductionDb, 0.5);
    EXPECT_LT(r.reductionDb, 3.0);
}

} // namespace
