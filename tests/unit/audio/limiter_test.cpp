// The program bus's limiter measured from the outside: loud and quiet signals go through it in
// blocks, the output is converted to 16 bits, and its true peak is measured by an oversampling
// meter of the test's own (8x, 64-tap Blackman-windowed sinc per phase: not the limiter's filter).
#include "audio/dsp/limiter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
#include <vector>

using namespace kz;

namespace {

using Signal = std::vector<double>; // left, right, left, right, ...

constexpr int kBlock = 480;

double dB(double ratio) {
    return 20.0 * std::log10(ratio);
}

double fromDb(double dB) {
    return std::pow(10.0, dB / 20.0);
}

// A sine of `peak` (the true peak of the continuous wave) on both channels.
Signal sine(double hz, double peak, int rate, int frames, double phase = 0.0) {
    Signal s(2 * size_t(frames));
    for (int i = 0; i < frames; ++i)
        s[2 * i] = s[2 * i + 1] = (peak * std::sin(2 * std::numbers::pi * hz * i / rate + phase));
    return s;
}

// Pink noise (white noise through a sum of first-order low-passes) scaled to a sample peak of
// `peak`, different on the two channels, between 100 ms of silence before and 300 ms after.
Signal pinkBurst(double peak, int rate, int frames) {
    std::mt19937 random(7);
    std::normal_distribution<double> white;
    const int lead = rate / 10, tail = 3 * rate / 10;
    Signal s(2 * size_t(lead + frames + tail), 0.0f);
    for (int c = 0; c < 2; ++c) {
        double b0 = 0, b1 = 0, b2 = 0;
        for (int i = 0; i < frames; ++i) {
            const double w = white(random);
            b0 = 0.99765 * b0 + w * 0.0990460;
            b1 = 0.96300 * b1 + w * 0.2965164;
            b2 = 0.57000 * b2 + w * 1.0526913;
            s[2 * (lead + i) + c] = (b0 + b1 + b2 + w * 0.1848);
        }
    }
    const double highest = std::abs(
        *std::max_element(s.begin(), s.end(), [](double a, double b) { return std::abs(a) < std::abs(b); }));
    for (double& v : s)
        v = v * peak / highest;
    return s;
}

// Runs the signal through in blocks, then feeds latency() frames of silence so everything comes
// out; returns the output aligned with the input (the latency taken off).
Signal limit(TLimiter& limiter, const Signal& in) {
    Signal buffer = in;
    buffer.resize(in.size() + 2 * size_t(limiter.latency()), 0.0f);
    const qint64 frames = qint64(buffer.size() / 2);
    for (qint64 at = 0; at < frames; at += kBlock)
        limiter.process(buffer.data() + 2 * at, std::min<qint64>(kBlock, frames - at));
    return Signal(buffer.begin() + 2 * limiter.latency(), buffer.end());
}

struct Sixteen {
    std::vector<int16_t> samples;
    bool clipped = false; // a value that would not fit and was clamped
};

Sixteen toSixteen(const Signal& s) {
    Sixteen out;
    out.samples.reserve(s.size());
    for (double v : s) {
        const long x = std::lrint(double(v) * 32768.0);
        out.clipped = out.clipped || x > 32767 || x < -32768;
        out.samples.push_back(int16_t(std::clamp(x, -32768L, 32767L)));
    }
    return out;
}

// The true peak (full scale 1.0) of 16-bit stereo by 8x oversampling.
double truePeak(const std::vector<int16_t>& pcm) {
    constexpr int kOver = 8, kHalf = 32;
    std::vector<std::vector<double>> phases(kOver, std::vector<double>(2 * kHalf));
    for (int p = 0; p < kOver; ++p) {
        double sum = 0;
        for (int k = 0; k < 2 * kHalf; ++k) {
            const double t = double(p) / kOver - (k - (kHalf - 1));
            const double sinc = t == 0 ? 1.0 : std::sin(std::numbers::pi * t) / (std::numbers::pi * t);
            const double x = (t + kHalf) / (2.0 * kHalf); // 0..1 across the window
            const double w =
                0.42 - 0.5 * std::cos(2 * std::numbers::pi * x) + 0.08 * std::cos(4 * std::numbers::pi * x);
            phases[p][k] = sinc * w;
            sum += phases[p][k];
        }
        for (double& c : phases[p])
            c /= sum;
    }
    const int frames = int(pcm.size() / 2);
    double peak = 0;
    for (int c = 0; c < 2; ++c)
        for (int n = 0; n < frames; ++n)
            for (int p = 0; p < kOver; ++p) {
                double acc = 0;
                for (int k = 0; k < 2 * kHalf; ++k) {
                    const int at = n + k - (kHalf - 1);
                    if (at >= 0 && at < frames) acc += phases[p][k] * pcm[2 * size_t(at) + c];
                }
                peak = std::max(peak, std::abs(acc) / 32768.0);
            }
    return peak;
}

double truePeakOf(const Signal& s) {
    return truePeak(toSixteen(s).samples);
}

// The gain the limiter applied to each frame: output over input, where the input is loud enough
// for the ratio to be exact; -1 where it is not.
std::vector<double> appliedGain(const Signal& in, const Signal& out) {
    std::vector<double> gain(in.size() / 2, -1.0);
    for (size_t i = 0; i < gain.size(); ++i) {
        const size_t c = std::abs(in[2 * i]) >= std::abs(in[2 * i + 1]) ? 2 * i : 2 * i + 1;
        if (std::abs(in[c]) > 0.02f) gain[i] = double(out[c]) / double(in[c]);
    }
    return gain;
}

// The largest change of gain between neighbouring measured frames (gaps of a few frames included).
double largestGainStep(const std::vector<double>& gain) {
    double largest = 0, previous = -1;
    int previousAt = -100;
    for (int i = 0; i < int(gain.size()); ++i) {
        if (gain[i] < 0) continue;
        if (previous >= 0 && i - previousAt <= 4)
            largest = std::max(largest, std::abs(gain[i] - previous) / (i - previousAt));
        previous = gain[i];
        previousAt = i;
    }
    return largest;
}

struct Loud {
    const char* name;
    int rate;
    double ceilingDb;
    Signal (*make)(int rate);
};

void PrintTo(const Loud& l, std::ostream* os) {
    *os << l.name << " at " << l.rate << " Hz, ceiling " << l.ceilingDb;
}

// A click: a gain change per frame that a listener hears as a step (1 % of full scale per frame).
constexpr double kClickStep = 0.01;

const Loud kLoud[] = {
    {"997 Hz sine at +6 dBFS", 48000, -1.0, [](int r) { return sine(997, 2.0, r, r); }},
    {"997 Hz sine at +6 dBFS", 44100, -1.0, [](int r) { return sine(997, 2.0, r, r); }},
    {"997 Hz sine at +6 dBFS", 48000, -6.0, [](int r) { return sine(997, 2.0, r, r); }},
    // Samples at +3 dBFS, the wave between them at +6.
    {"fs/4 sine at 45 degrees, +6 dBTP", 48000, -1.0,
     [](int r) { return sine(r / 4.0, 2.0, r, r / 2, std::numbers::pi / 4); }},
    {"fs/4 sine at 45 degrees, +6 dBTP", 44100, 0.0,
     [](int r) { return sine(r / 4.0, 2.0, r, r / 2, std::numbers::pi / 4); }},
    // Every sample under the ceiling, the wave above it: a sample-peak limiter lets this through.
    {"fs/4 sine at 45 degrees, samples at -2.5 dBFS", 48000, -1.0,
     [](int r) { return sine(r / 4.0, fromDb(0.5), r, r / 2, std::numbers::pi / 4); }},
    {"pink noise burst peaking at +6 dBFS", 48000, -1.0, [](int r) { return pinkBurst(2.0, r, r / 2); }},
    {"pink noise burst peaking at +6 dBFS", 44100, -3.0, [](int r) { return pinkBurst(2.0, r, r / 2); }},
};

class LimiterLoud : public testing::TestWithParam<Loud> {};

TEST_P(LimiterLoud, KeepsTheTruePeakUnderTheCeilingWithoutClicks) {
    const Loud& c = GetParam();
    TLimiter limiter(c.rate);
    limiter.setCeilingDb(c.ceilingDb);
    const Signal in = c.make(c.rate);
    const Signal out = limit(limiter, in);

    const Sixteen pcm = toSixteen(out);
    EXPECT_FALSE(pcm.clipped) << "a sample needed clamping on the way to 16 bits";
    const double peakDb = dB(truePeak(pcm.samples));
    EXPECT_LE(peakDb, c.ceilingDb + 0.5);
    // It limits to the ceiling, not far under it.
    EXPECT_GE(peakDb, c.ceilingDb - 1.0);

    const std::vector<double> gain = appliedGain(in, out);
    EXPECT_LE(largestGainStep(gain), kClickStep);
    EXPECT_LE(*std::max_element(gain.begin(), gain.end()), 1.0 + 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Signals, LimiterLoud, testing::ValuesIn(kLoud));

struct Quiet {
    const char* name;
    double ceilingDb;
    Signal (*make)(int rate);
};

void PrintTo(const Quiet& q, std::ostream* os) {
    *os << q.name << ", ceiling " << q.ceilingDb;
}

const Quiet kQuiet[] = {
    {"997 Hz sine at -1.3 dBFS", -1.0, [](int r) { return sine(997, fromDb(-1.3), r, r / 2); }},
    // Samples at -4.3 dBFS, the wave at -1.3 dBTP: under the ceiling, although samples alone
    // would suggest room to spare and a sample-only detector the same.
    {"fs/4 sine at 45 degrees, -1.3 dBTP", -1.0,
     [](int r) { return sine(r / 4.0, fromDb(-1.3), r, r / 2, std::numbers::pi / 4); }},
    {"pink noise burst peaking at -7 dBFS", -6.0, [](int r) { return pinkBurst(fromDb(-7.0), r, r / 2); }},
};

class LimiterQuiet : public testing::TestWithParam<Quiet> {};

TEST_P(LimiterQuiet, PassesEverySampleBitForBitAfterTheLatency) {
    const Quiet& q = GetParam();
    TLimiter limiter(48000);
    limiter.setCeilingDb(q.ceilingDb);
    const Signal in = q.make(48000);
    ASSERT_LT(dB(truePeakOf(in)), q.ceilingDb) << "the fixture is not under the ceiling";
    const Signal out = limit(limiter, in);
    ASSERT_GE(out.size(), in.size());
    EXPECT_EQ(std::memcmp(out.data(), in.data(), in.size() * sizeof(double)), 0);
    EXPECT_EQ(limiter.gainReductionDb(), 0.0);
    EXPECT_EQ(limiter.takePeakReductionDb(), 0.0);
}

INSTANTIATE_TEST_SUITE_P(Signals, LimiterQuiet, testing::ValuesIn(kQuiet));

TEST(Limiter, OffPassesLoudSamplesUnchangedWithTheSameLatency) {
    TLimiter limiter(48000);
    const int latencyOn = limiter.latency();
    limiter.setEnabled(false);
    EXPECT_EQ(limiter.latency(), latencyOn);
    const Signal in = pinkBurst(4.0, 48000, 24000);
    const Signal out = limit(limiter, in);
    EXPECT_EQ(std::memcmp(out.data(), in.data(), in.size() * sizeof(double)), 0);
    EXPECT_EQ(limiter.gainReductionDb(), 0.0);
    EXPECT_EQ(limiter.takePeakReductionDb(), 0.0);
}

// The state carries across calls: how the capture thread cuts the stream changes no sample.
TEST(Limiter, OutputDoesNotDependOnTheBlockSize) {
    const Signal in = pinkBurst(2.0, 44100, 22050);
    Signal whole = in;
    TLimiter once(44100);
    once.process(whole.data(), qint64(whole.size() / 2));
    for (int block : {1, 7, 441, 4410}) {
        TLimiter limiter(44100);
        Signal cut = in;
        const qint64 frames = qint64(cut.size() / 2);
        for (qint64 at = 0; at < frames; at += block)
            limiter.process(cut.data() + 2 * at, std::min<qint64>(block, frames - at));
        EXPECT_EQ(std::memcmp(cut.data(), whole.data(), whole.size() * sizeof(double)), 0) << block;
    }
    // Nor does the scale: the program's unrounded 16-bit samples against full scale 32768.
    TLimiter scaled(44100);
    Signal big = in;
    for (double& v : big)
        v *= 32768.0;
    const qint64 frames = qint64(big.size() / 2);
    for (qint64 at = 0; at < frames; at += 4410)
        scaled.process(big.data() + 2 * at, std::min<qint64>(4410, frames - at), 32768.0);
    for (size_t i = 0; i < big.size(); ++i)
        ASSERT_EQ(big[i], whole[i] * 32768.0) << i;
}

TEST(Limiter, LatencyIsTheLookAheadWithinFiveMilliseconds) {
    for (int rate : {44100, 48000}) {
        TLimiter limiter(rate);
        EXPECT_NEAR(limiter.latency(), TLimiter::kDefaultLookaheadMs * rate / 1000, 1) << rate;
        limiter.configure(rate, 50.0);
        EXPECT_LE(limiter.latency(), std::lround(0.005 * rate)) << rate;
        // An impulse under the ceiling comes out exactly latency() frames later.
        Signal impulse(2 * 1000, 0.0f);
        impulse[0] = impulse[1] = 0.5f;
        limiter.process(impulse.data(), 1000);
        for (int i = 0; i < 1000; ++i)
            ASSERT_EQ(impulse[2 * i], i == limiter.latency() ? 0.5f : 0.0f) << rate << " frame " << i;
    }
}

struct Release {
    double ceilingDb;
    double burstDb;
};

void PrintTo(const Release& r, std::ostream* os) {
    *os << "burst at " << r.burstDb << " dBFS, ceiling " << r.ceilingDb;
}

class LimiterRelease : public testing::TestWithParam<Release> {};

// A loud burst, then a quiet tone on which the gain's way back is measured.
TEST_P(LimiterRelease, GainIsBackWithinOneDecibelAboutAHundredMillisecondsAfterABurst) {
    const auto [ceilingDb, burstDb] = GetParam();
    constexpr int kRate = 48000;
    TLimiter limiter(kRate);
    limiter.setCeilingDb(ceilingDb);
    const int burst = kRate / 5;
    Signal in = sine(997, fromDb(burstDb), kRate, burst + kRate);
    for (size_t i = 2 * size_t(burst); i < in.size(); ++i)
        in[i] *= fromDb(-20.0 - burstDb);
    const Signal out = limit(limiter, in);
    const std::vector<double> gain = appliedGain(in, out);

    int back = -1;
    for (int i = int(gain.size()) - 1; i >= burst; --i)
        if (gain[i] >= 0 && gain[i] < fromDb(-1.0)) {
            back = i + 1;
            break;
        }
    ASSERT_GE(back, burst) << "the gain never came down";
    const double ms = (back - burst) * 1000.0 / kRate;
    EXPECT_GE(ms, 50.0);
    EXPECT_LE(ms, 150.0);
    // Once the release has run its course the samples pass exactly again.
    EXPECT_EQ(gain[gain.size() - 100], 1.0);
}

INSTANTIATE_TEST_SUITE_P(Reductions, LimiterRelease,
                         testing::Values(Release{-1.0, 6.0}, Release{-6.0, 6.0}, Release{-1.0, 2.0},
                                         Release{-12.0, 6.0}));

TEST(Limiter, ReductionReadoutFollowsTheAppliedGainAndHoldsItsPeak) {
    constexpr int kRate = 48000;
    TLimiter limiter(kRate);
    const int latency = limiter.latency();
    // A tone swelling from silence to +6 dBFS over half a second and back.
    const int frames = kRate;
    Signal in(2 * size_t(frames));
    for (int i = 0; i < frames; ++i) {
        const double envelope = 2.0 * std::sin(std::numbers::pi * i / frames);
        in[2 * i] = in[2 * i + 1] = (envelope * std::sin(2 * std::numbers::pi * 440 * i / kRate));
    }
    Signal out = in;
    double heldSinceTake = 0, most = 0;
    int measuredLast = 0;
    for (int at = 0; at < frames; at += kBlock) {
        limiter.process(out.data() + 2 * at, kBlock);
        for (int i = at; i < at + kBlock; ++i) {
            const double x = i >= latency ? in[2 * (i - latency)] : 0.0;
            if (std::abs(x) < 0.05f) continue;
            const double reduction = -dB(out[2 * i] / x);
            heldSinceTake = std::max(heldSinceTake, reduction);
            most = std::max(most, reduction);
            if (i == at + kBlock - 1) {
                EXPECT_NEAR(limiter.gainReductionDb(), reduction, 0.01) << "block at " << at;
                ++measuredLast;
            }
        }
        if ((at / kBlock) % 10 == 9) {
            EXPECT_NEAR(limiter.takePeakReductionDb(), heldSinceTake, 0.05) << "block at " << at;
            heldSinceTake = 0;
        }
    }
    EXPECT_GT(measuredLast, 50);
    EXPECT_GT(most, 6.0) << "the swell should have been limited by about 7 dB at its top";
    EXPECT_EQ(limiter.takePeakReductionDb(), 0.0) << "a take starts afresh";
}

} // namespace
