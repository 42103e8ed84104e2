// Talk-over ducking measured from the outside: a voice-like noise burst on the side chain, the
// gains read back frame by frame in the capture thread's block size.
#include "audio/dsp/ducker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

using namespace kz;

namespace {

using Signal = std::vector<float>;

double dB(double ratio) {
    return 20.0 * std::log10(ratio);
}

// Gaussian noise of `rmsDbfs` on both channels over the given frame ranges, silence elsewhere.
Signal noiseBursts(int frames, double rmsDbfs, const std::vector<std::pair<int, int>>& spans) {
    std::mt19937 random(11);
    std::normal_distribution<double> white(0.0, std::pow(10.0, rmsDbfs / 20.0));
    Signal s(2 * size_t(frames), 0.0f);
    for (const auto& [from, to] : spans)
        for (int i = from; i < to; ++i) {
            s[2 * i] = float(white(random));
            s[2 * i + 1] = float(white(random));
        }
    return s;
}

std::vector<float> gainsFor(TDucker& ducker, const Signal& side, int block) {
    const int frames = int(side.size() / 2);
    std::vector<float> gains(frames, -1.0f);
    for (int at = 0; at < frames; at += block)
        ducker.process(side.data() + 2 * at, std::min(block, frames - at), gains.data() + at);
    return gains;
}

int ms(int rate, double milliseconds) {
    return int(std::lround(milliseconds * rate / 1000.0));
}

struct Duck {
    int rate;
    double depthDb, attackMs, releaseMs;
};

void PrintTo(const Duck& d, std::ostream* os) {
    *os << d.rate << " Hz, depth " << d.depthDb << " dB, attack " << d.attackMs << " ms, release "
        << d.releaseMs << " ms";
}

class DuckerBurst : public testing::TestWithParam<Duck> {};

// 300 ms of silence, 500 ms of noise at -20 dBFS, then silence.
TEST_P(DuckerBurst, DucksWithinAttackHoldsAndComesBackWithinRelease) {
    const Duck d = GetParam();
    TDucker ducker(d.rate);
    ducker.setDepthDb(d.depthDb);
    ducker.setAttackMs(d.attackMs);
    ducker.setReleaseMs(d.releaseMs);
    const int start = ms(d.rate, 300), end = ms(d.rate, 800);
    const int hold = ms(d.rate, TDucker::kHoldMs);
    const Signal side =
        noiseBursts(ms(d.rate, 800 + TDucker::kHoldMs + d.releaseMs + 500), -20.0, {{start, end}});
    const std::vector<float> gains = gainsFor(ducker, side, d.rate / 100);

    for (int i = 0; i < start; ++i)
        ASSERT_EQ(gains[i], 1.0f) << "frame " << i;
    // Down to the depth within attack + 20 ms, and held there through the hold.
    const int ducked = start + ms(d.rate, d.attackMs + 20);
    for (int i = ducked; i < end + hold; ++i)
        ASSERT_NEAR(dB(gains[i]), d.depthDb, 1.0) << "frame " << i;
    // Back within 1 dB of unity within release + 100 ms after the hold, and exactly 1.0 in the end.
    const int back = end + hold + ms(d.rate, d.releaseMs + 100);
    for (size_t i = back; i < gains.size(); ++i)
        ASSERT_GE(dB(gains[i]), -1.0) << "frame " << i;
    EXPECT_EQ(gains.back(), 1.0f);
    EXPECT_EQ(ducker.gain(), 1.0f);
    // The way down and back is smooth: no step a listener hears as a click.
    double largest = 0;
    for (size_t i = 1; i < gains.size(); ++i)
        largest = std::max(largest, double(std::abs(gains[i] - gains[i - 1])));
    EXPECT_LT(largest, 0.01);
}

INSTANTIATE_TEST_SUITE_P(Settings, DuckerBurst,
                         testing::Values(Duck{48000, -12.0, 50.0, 600.0}, Duck{44100, -12.0, 50.0, 600.0},
                                         Duck{48000, -6.0, 20.0, 300.0}, Duck{48000, -20.0, 100.0, 1000.0}));

// The state carries across calls: how the capture thread cuts the stream changes no gain.
TEST(Ducker, GainsDoNotDependOnTheBlockSize) {
    constexpr int kRate = 44100;
    const Signal side = noiseBursts(ms(kRate, 1500), -20.0, {{ms(kRate, 100), ms(kRate, 400)}});
    TDucker once(kRate);
    const std::vector<float> whole = gainsFor(once, side, int(side.size() / 2));
    for (int block : {1, 7, 441, 4410}) {
        TDucker ducker(kRate);
        EXPECT_EQ(gainsFor(ducker, side, block), whole) << block;
    }
}

TEST(Ducker, GapsBetweenWordsDoNotPump) {
    constexpr int kRate = 48000;
    TDucker ducker(kRate);
    // Words of 250 ms with pauses of 150 ms, shorter than the hold.
    std::vector<std::pair<int, int>> words;
    for (int w = 0; w < 5; ++w)
        words.emplace_back(ms(kRate, 100 + 400 * w), ms(kRate, 350 + 400 * w));
    const std::vector<float> gains = gainsFor(ducker, noiseBursts(ms(kRate, 2200), -20.0, words), 480);
    for (int i = ms(kRate, 100 + 70); i < words.back().second; ++i)
        ASSERT_NEAR(dB(gains[i]), TDucker::kDefaultDepthDb, 0.01) << "frame " << i;
}

struct Untouched {
    const char* name;
    double rmsDbfs;
    bool enabled;
};

void PrintTo(const Untouched& u, std::ostream* os) {
    *os << u.name;
}

class DuckerUntouched : public testing::TestWithParam<Untouched> {};

TEST_P(DuckerUntouched, GainStaysExactlyOne) {
    const Untouched u = GetParam();
    constexpr int kRate = 48000;
    TDucker ducker(kRate);
    ducker.setEnabled(u.enabled);
    const std::vector<float> gains =
        gainsFor(ducker, noiseBursts(ms(kRate, 1500), u.rmsDbfs, {{ms(kRate, 100), ms(kRate, 1100)}}), 480);
    for (size_t i = 0; i < gains.size(); ++i)
        ASSERT_EQ(gains[i], 1.0f) << "frame " << i;
    EXPECT_EQ(ducker.gain(), 1.0f);
}

INSTANTIATE_TEST_SUITE_P(Cases, DuckerUntouched,
                         testing::Values(Untouched{"noise at -36 dBFS, under the threshold", -36.0, true},
                                         Untouched{"voice at -20 dBFS with ducking off", -20.0, false}));

TEST(Ducker, ThresholdDecidesWhatCountsAsVoice) {
    constexpr int kRate = 48000;
    const Signal side = noiseBursts(ms(kRate, 600), -40.0, {{ms(kRate, 100), ms(kRate, 500)}});
    TDucker ducker(kRate);
    ducker.setThresholdDbfs(-45.0);
    const std::vector<float> gains = gainsFor(ducker, side, 480);
    EXPECT_NEAR(dB(gains[ms(kRate, 450)]), TDucker::kDefaultDepthDb, 0.01);
}

TEST(Ducker, SwitchedOffWhileDuckedReleasesSmoothlyToExactlyOne) {
    constexpr int kRate = 48000;
    TDucker ducker(kRate);
    const Signal voice = noiseBursts(ms(kRate, 300), -20.0, {{0, ms(kRate, 300)}});
    std::vector<float> gains = gainsFor(ducker, voice, 480);
    ASSERT_NEAR(dB(gains.back()), TDucker::kDefaultDepthDb, 0.01);
    ducker.setEnabled(false);
    const Signal more = noiseBursts(ms(kRate, 1000), -20.0, {{0, ms(kRate, 1000)}});
    gains = gainsFor(ducker, more, 480);
    EXPECT_LT(gains.front(), 0.3f) << "a jump to unity would click";
    EXPECT_EQ(gains[ms(kRate, TDucker::kDefaultReleaseMs + 10)], 1.0f);
}

} // namespace
