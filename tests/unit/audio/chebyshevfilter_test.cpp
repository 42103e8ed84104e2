// The Chebyshev low-pass measured from the outside: sines of chosen frequencies run through it as
// 16-bit PCM, their amplitude read back with a one-bin DFT, and compared with the type-I theory.
//
// What the cut-off means here: the recipe puts the given cut-off at the half-power point (gain
// 1/sqrt(2) of the pass-band peak, which is -2.967 dB against the unity gain at 0 Hz for 0.5 %
// ripple); the ripple band, where the gain stays between 1 and 1/(1 - 0.005), ends a little below.
#include "audio/dsp/aloneconverter.h"
#include "audio/dsp/chebyshevfilter.h"
#include "core/errors.h"
#include "unit/audio/dsptools.h"

#include <cstring>
#include <gtest/gtest.h>

using namespace kz;
using namespace kz::dsptest;

namespace {

constexpr double kRipplePercent = 0.5;

// The type-I magnitude against the gain at 0 Hz, through the bilinear warping of frequency.
double theoryGain(double hz, double cutoff, int poles) {
    const double eps = std::sqrt(std::pow(1.0 / (1.0 - kRipplePercent / 100.0), 2) - 1.0);
    const double kx = std::cosh(std::acosh(1.0 / eps) / poles); // half-power point / ripple edge
    const double u =
        kx * std::tan(std::numbers::pi * hz / kRate) / std::tan(std::numbers::pi * cutoff / kRate);
    const double c = u <= 1.0 ? std::cos(poles * std::acos(u)) : std::cosh(poles * std::acosh(u));
    return std::sqrt((1.0 + eps * eps) / (1.0 + eps * eps * c * c));
}

// Where the ripple band ends, in Hz.
double rippleEdge(double cutoff, int poles) {
    const double eps = std::sqrt(std::pow(1.0 / (1.0 - kRipplePercent / 100.0), 2) - 1.0);
    const double kx = std::cosh(std::acosh(1.0 / eps) / poles);
    return kRate / std::numbers::pi * std::atan(std::tan(std::numbers::pi * cutoff / kRate) / kx);
}

void design(TChebyshevFilter& f, int cutoff, int poles, TFilterType type = ftLowPass) {
    f.setFilterType(type);
    f.setNumberOfPoles(poles);
    f.setRipple(kRipplePercent);
    f.setLowFreq(cutoff);
    f.init();
}

// The measured gain at an integer frequency: 0.25 s to settle, then one second (whole periods).
double measuredGain(TChebyshevFilter& f, int hz, double amplitude = 0.5) {
    f.init(); // a fresh state for every tone
    Pcm pcm = sine(hz, amplitude, kRate + kRate / 4);
    f.process(bytes(pcm), byteSize(pcm));
    return amplitudeAt(pcm, hz, kRate / 4, kRate) / amplitude;
}

struct Design {
    int cutoff;
    int poles;
    friend void PrintTo(const Design& d, std::ostream* os) {
        *os << d.cutoff << " Hz, " << d.poles << " poles";
    }
};

class ChebyshevResponse : public testing::TestWithParam<Design> {};

TEST_P(ChebyshevResponse, MatchesTheTypeOneDesign) {
    const auto [cutoff, poles] = GetParam();
    TChebyshevFilter f;
    design(f, cutoff, poles);

    // 0 Hz: a constant comes out as it went in.
    Pcm dc = constant(16384, kRate / 2);
    f.process(bytes(dc), byteSize(dc));
    EXPECT_NEAR(at(dc, kRate / 2 - 1, 0), 16384, 1);
    EXPECT_NEAR(at(dc, kRate / 2 - 1, 1), 16384, 1);

    // Pass band: the ripple stays within 0.5 % above unity, and it is really there (not a
    // Butterworth shape).
    const double edge = rippleEdge(cutoff, poles);
    double highest = 0, lowest = 2;
    for (int hz = 25; hz <= edge; hz += std::max(1, static_cast<int>(edge / 60))) {
        const double g = measuredGain(f, hz);
        EXPECT_NEAR(g, theoryGain(hz, cutoff, poles), 0.001) << hz << " Hz";
        highest = std::max(highest, g);
        lowest = std::min(lowest, g);
    }
    EXPECT_LE(highest, 1.0 / (1.0 - kRipplePercent / 100.0) + 0.0005);
    EXPECT_GE(lowest, 1.0 - 0.0005);
    EXPECT_GT(highest, 1.004);

    // The half-power point is at the cut-off.
    EXPECT_NEAR(dB(measuredGain(f, cutoff)), -2.967, 0.02);
    // Past it the gain falls monotonically.
    EXPECT_LT(measuredGain(f, cutoff + cutoff / 10), measuredGain(f, cutoff));

    // Stop band at twice the cut-off, where 16-bit samples can still show it: e.g. -58.2 dB for
    // 6 poles at 5000 Hz, -40.8 dB for 4 poles at 6630 Hz, -34.9 dB for 4 poles at 4891 Hz.
    if (2 * cutoff >= kRate / 2) return;
    const double expected = dB(theoryGain(2.0 * cutoff, cutoff, poles));
    const double measured = dB(measuredGain(f, 2 * cutoff, 0.99));
    if (expected > -65.0) {
        EXPECT_NEAR(measured, expected, 0.5);
    } else {
        EXPECT_LT(measured, -65.0);
    }
}

INSTANTIATE_TEST_SUITE_P(Designs, ChebyshevResponse,
                         testing::Values(Design{5000, 6}, Design{8481, 6}, Design{6154, 6}, Design{6630, 4},
                                         Design{4891, 4}, Design{3333, 4}, Design{12307, 4},
                                         // one section, and long cascades up to the limit
                                         Design{8000, 2}, Design{4000, 12}, Design{9000, 20}),
                         [](const auto& info) {
                             return std::to_string(info.param.cutoff) + "Hz" +
                                    std::to_string(info.param.poles) + "poles";
                         });

TEST(ChebyshevFilter, KeepsTheChannelsApart) {
    // Left and right run side by side through one cascade: a sound on one side only leaves the
    // other silent, and swapped channels come out swapped, sample for sample.
    Pcm tone = sine(3000, 0.6, 20000), noise(tone.size()); // several pieces of the filter's work buffer
    unsigned r = 7;
    for (auto& s : noise)
        s = static_cast<int16_t>(((r = r * 1103515245 + 12345) >> 16) & 0x7fff) - 16384;
    Pcm mixed(tone.size()), swapped(tone.size()), leftOnly(tone.size(), 0);
    for (size_t i = 0; i < tone.size(); i += 2) {
        mixed[i] = swapped[i + 1] = leftOnly[i] = tone[i];
        mixed[i + 1] = swapped[i] = noise[i];
    }
    for (const int poles : {2, 6, 20}) {
        Pcm a = mixed, b = swapped, c = leftOnly;
        for (Pcm* pcm : {&a, &b, &c}) {
            TChebyshevFilter f;
            design(f, 5000, poles);
            f.process(bytes(*pcm), byteSize(*pcm));
        }
        for (size_t i = 0; i < a.size(); i += 2) {
            ASSERT_EQ(a[i], b[i + 1]) << poles << " poles, frame " << i / 2;
            ASSERT_EQ(a[i + 1], b[i]) << poles << " poles, frame " << i / 2;
            ASSERT_EQ(a[i], c[i]) << poles << " poles, frame " << i / 2;
            ASSERT_EQ(c[i + 1], 0) << poles << " poles, frame " << i / 2;
        }
    }
}

TEST(ChebyshevFilter, OddPoleCountsRoundUpToEven) {
    TChebyshevFilter five, six;
    design(five, 5000, 5);
    design(six, 5000, 6);
    EXPECT_EQ(five.sectionCount(), 3);
    Pcm a = sine(7000, 0.5, 4410), b = a;
    five.process(bytes(a), byteSize(a));
    six.process(bytes(b), byteSize(b));
    EXPECT_EQ(a, b);
}

TEST(ChebyshevFilter, RefusesCutOffsAtOrAboveHalfTheRate) {
    for (const int cutoff : {22050, 22051, 30000}) {
        TChebyshevFilter f;
        try {
            design(f, cutoff, 6);
            ADD_FAILURE() << cutoff << " Hz was accepted";
        } catch (const TKazaguruError& e) {
            EXPECT_EQ(e.message(),
                      QStringLiteral("Cut-off frequency should be less than half of sample rate"));
        }
        // A refused filter leaves the sound alone.
        EXPECT_FALSE(f.prepared());
        Pcm pcm = sine(15000, 0.5, 441), before = pcm;
        f.process(bytes(pcm), byteSize(pcm));
        EXPECT_EQ(pcm, before);
    }
    TChebyshevFilter f;
    EXPECT_NO_THROW(design(f, 22049, 6));
}

TEST(ChebyshevFilter, RefusesWhatItCannotBuild) {
    const auto refused = [](auto change) {
        TChebyshevFilter f;
        f.setFilterType(ftLowPass);
        f.setNumberOfPoles(4);
        f.setRipple(kRipplePercent);
        f.setLowFreq(5000);
        change(f);
        EXPECT_THROW(f.init(), TKazaguruError);
    };
    refused([](TChebyshevFilter& f) { f.setFilterType(ftBandPass); });
    refused([](TChebyshevFilter& f) { f.setFilterType(ftHighPass); });
    refused([](TChebyshevFilter& f) { f.setLowFreq(0); });
    refused([](TChebyshevFilter& f) { f.setNumberOfPoles(0); });
    refused([](TChebyshevFilter& f) { f.setNumberOfPoles(22); });
    refused([](TChebyshevFilter& f) { f.setRipple(30); });
}

TEST(ChebyshevFilter, AllPassIsBitExact) {
    TChebyshevFilter f;
    design(f, 0, 4, ftAllPass); // an all-pass needs no cut-off
    Pcm pcm = sine(15000, 0.9, 4410);
    pcm[10] = -32768;
    const Pcm before = pcm;
    f.process(bytes(pcm), byteSize(pcm));
    EXPECT_EQ(pcm, before);
}

TEST(ChebyshevFilter, FullScaleRingingIsLimitedNotWrapped) {
    // A full-scale square overshoots after a low-pass; the overshoot must stop at the rails.
    TChebyshevFilter f;
    design(f, 5000, 6);
    constexpr int kHalf = 220; // 100 Hz
    Pcm pcm(2 * 4 * kHalf * 10);
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = (i / 2 / kHalf) % 2 ? -32768 : 32767;
    f.process(bytes(pcm), byteSize(pcm));
    int highest = 0;
    for (int frame = 2 * kHalf; frame < static_cast<int>(pcm.size() / 2); ++frame) {
        const bool positive = (frame / kHalf) % 2 == 0;
        const int inHalf = frame % kHalf;
        highest = std::max(highest, int(at(pcm, frame)));
        if (inHalf > 40) {
            EXPECT_EQ(at(pcm, frame) > 0, positive) << frame;
        }
    }
    EXPECT_EQ(highest, 32767);
}

TEST(ChebyshevFilter, StateCarriesAcrossChunksAndBlocks) {
    // Three seconds of a rich signal filtered in one piece equal the same run block by block
    // through the converter: 100 ms blocks, and ragged ones that split frames.
    Pcm signal(2 * 3 * kRate);
    for (size_t i = 0; i < signal.size() / 2; ++i) {
        const double t = double(i) / kRate;
        const double v = 0.3 * std::sin(2 * std::numbers::pi * 440 * t) +
                         0.3 * std::sin(2 * std::numbers::pi * 9000 * t) +
                         0.2 * std::sin(2 * std::numbers::pi * 15000 * t);
        signal[2 * i] = toSample(v);
        signal[2 * i + 1] = toSample(-v);
    }
    TChebyshevFilter whole;
    design(whole, 6630, 4);
    Pcm expected = signal;
    whole.process(bytes(expected), byteSize(expected));

    for (const qint64 blockBytes : {kBlockBytes, qint64(17642), qint64(1002)}) {
        TChebyshevFilter filter;
        filter.setFilterType(ftLowPass);
        filter.setNumberOfPoles(4);
        filter.setRipple(kRipplePercent);
        filter.setLowFreq(6630);
        TAloneConverter converter(filter);
        converter.Prepare();
        std::vector<char> out;
        for (qint64 at = 0; at < byteSize(signal); at += blockBytes) {
            const qint64 n = std::min(blockBytes, byteSize(signal) - at);
            const TConverted c = converter.Convert(bytes(signal) + at, n);
            out.insert(out.end(), c.data, c.data + c.length);
        }
        ASSERT_EQ(static_cast<qint64>(out.size()), byteSize(signal)) << blockBytes;
        EXPECT_EQ(0, std::memcmp(out.data(), bytes(expected), out.size())) << blockBytes;
    }
}

} // namespace
