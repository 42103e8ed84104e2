#include "audio/dsp/chebyshevfilter.h"

#include "audio/dsp/samplepair.h"
#include "core/errors.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <numbers>

namespace kz {
namespace {

constexpr double kPi = std::numbers::pi;

// One pole pair of the normalised low-pass (cut-off 1 rad/sample before the shift), shifted to the
// cut-off fraction `fc` (0 < fc < 0.5). `pair` counts from 0.
void designPair(int poles, double ripplePercent, double fc, int pair, double& a0, double& a1, double& a2,
                double& b1, double& b2) {
    const double angle = kPi / (2.0 * poles) + pair * kPi / poles;
    double rp = -std::cos(angle);
    double ip = std::sin(angle);
    if (ripplePercent > 0.0) {
        // Move the Butterworth circle onto the Chebyshev ellipse, scaled so that the cut-off is the
        // half-power point.
        const double es = std::sqrt(std::pow(100.0 / (100.0 - ripplePercent), 2) - 1.0);
        const double vx = std::asinh(1.0 / es) / poles;
        const double kx = std::cosh(std::acosh(1.0 / es) / poles);
        rp *= std::sinh(vx) / kx;
        ip *= std::cosh(vx) / kx;
    }
    // s-plane to z-plane (bilinear transform, warped at 1 rad/sample).
    const double t = 2.0 * std::tan(0.5);
    const double w = 2.0 * kPi * fc;
    const double m = rp * rp + ip * ip;
    double d = 4.0 - 4.0 * rp * t + m * t * t;
    const double x0 = t * t / d;
    const double x1 = 2.0 * t * t / d;
    const double x2 = t * t / d;
    const double y1 = (8.0 - 2.0 * m * t * t) / d;
    const double y2 = (-4.0 - 4.0 * rp * t - m * t * t) / d;
    // Low-pass at 1 rad/sample to low-pass at w.
    const double k = std::sin(0.5 - w / 2.0) / std::sin(0.5 + w / 2.0);
    d = 1.0 + y1 * k - y2 * k * k;
    a0 = (x0 - x1 * k + x2 * k * k) / d;
    a1 = (-2.0 * x0 * k + x1 + x1 * k * k - 2.0 * x2 * k) / d;
    a2 = (x0 * k * k - x1 * k + x2) / d;
    b1 = (2.0 * k + y1 + y1 * k * k - 2.0 * y2 * k) / d;
    b2 = (-(k * k) - y1 * k + y2) / d;
}

// A stored frame in the filter's working form: -1..1 floats.
inline StoredPair readFrame(const char* p) {
    Int16Pair s;
    std::memcpy(&s, p, sizeof s);
    return __builtin_convertvector(s, StoredPair) * (1.0f / 32768.0f);
}

// Limited to -1..1, then rounded to the nearest 16-bit step with halves to the even one (the sum
// trick of roundToSample, in float: exact for these magnitudes).
inline void writeFrame(char* p, StoredPair v) {
    constexpr float kRoundingShift = 12582912.0f; // 1.5 x 2^23
    const StoredPair low = {-1.0f, -1.0f}, high = {1.0f, 1.0f}, top = {32767.0f, 32767.0f};
    v = v > low ? v : low;
    v = v < high ? v : high;
    StoredPair r = ((v * 32768.0f) + kRoundingShift) - kRoundingShift;
    r = r < top ? r : top;
    const Int16Pair s = __builtin_convertvector(__builtin_convertvector(r, Int32Pair), Int16Pair);
    std::memcpy(p, &s, sizeof s);
}

} // namespace

// Runs `frames` interleaved 16-bit frames of `data` through all `Sections` sections in one pass,
// left and right side by side (same coefficients, states of their own). With the sections' states in
// registers, a sample's way through a later section overlaps the earlier sections' work on the
// following samples instead of waiting for a whole pass per section.
template <int Sections>
void TChebyshevFilter::cascade(char* data, int frames, const Coefficients& coef, States& state) {
    SamplePair a0[Sections], a1[Sections], a2[Sections], b1[Sections], b2[Sections], s1[Sections],
        s2[Sections];
    for (int k = 0; k < Sections; ++k) {
        a0[k] = SamplePair{coef[k].a0, coef[k].a0};
        a1[k] = SamplePair{coef[k].a1, coef[k].a1};
        a2[k] = SamplePair{coef[k].a2, coef[k].a2};
        b1[k] = SamplePair{coef[k].b1, coef[k].b1};
        b2[k] = SamplePair{coef[k].b2, coef[k].b2};
        s1[k] = SamplePair{state[0][k].s1, state[1][k].s1};
        s2[k] = SamplePair{state[0][k].s2, state[1][k].s2};
    }
    for (int i = 0; i < frames; ++i) {
        StoredPair stored = readFrame(data + 4 * i);
#pragma GCC unroll 10
        for (int k = 0; k < Sections; ++k) {
            const SamplePair x = __builtin_convertvector(stored, SamplePair);
            const SamplePair y = a0[k] * x + s1[k];
            s1[k] = a1[k] * x + b1[k] * y + s2[k];
            s2[k] = a2[k] * x + b2[k] * y;
            // A section hands the next one its output as a stored (float) sample.
            stored = __builtin_convertvector(y, StoredPair);
        }
        writeFrame(data + 4 * i, stored);
    }
    for (int k = 0; k < Sections; ++k) {
        for (int ch = 0; ch < 2; ++ch) {
            // Silence after sound must end in exact zeros, not in denormals that slow the CPU.
            state[ch][k].s1 = std::fabs(s1[k][ch]) < 1e-30 ? 0.0 : s1[k][ch];
            state[ch][k].s2 = std::fabs(s2[k][ch]) < 1e-30 ? 0.0 : s2[k][ch];
        }
    }
}

void TChebyshevFilter::init() {
    m_prepared = false;
    m_state = {};
    const TFilterType type = filterType();
    if (type == ftAllPass) {
        m_activeType = ftAllPass;
        m_sections = 0;
        m_prepared = true;
        return;
    }
    if (type != ftLowPass)
        throw TKazaguruError(QStringLiteral("Only low-pass and all-pass Chebyshev filters are supported"));
    if (m_poles < 1 || m_poles > kMaxPoles)
        throw TKazaguruError(QStringLiteral("The number of poles must be between 1 and %1").arg(kMaxPoles));
    if (!(m_ripple >= 0.0 && m_ripple <= 29.0))
        throw TKazaguruError(QStringLiteral("The ripple must be between 0 and 29 percent"));
    const double fc = static_cast<double>(m_lowFreq) / kSampleRate;
    if (fc >= 0.5)
        throw TKazaguruError(QStringLiteral("Cut-off frequency should be less than half of sample rate"));
    if (fc <= 0.0) throw TKazaguruError(QStringLiteral("Cut-off frequency should be greater than zero"));

    const int poles = (m_poles + 1) / 2 * 2;
    const int sections = poles / 2;
    for (int p = 0; p < sections; ++p) {
        Section& s = m_coef[p];
        designPair(poles, m_ripple, fc, p, s.a0, s.a1, s.a2, s.b1, s.b2);
        const double gain = (s.a0 + s.a1 + s.a2) / (1.0 - s.b1 - s.b2);
        s.a0 /= gain;
        s.a1 /= gain;
        s.a2 /= gain;
    }
    m_sections = sections;
    m_activeType = ftLowPass;
    m_prepared = true;
}

void TChebyshevFilter::process(char* data, qint64 bytes) {
    if (!m_prepared || m_activeType == ftAllPass || bytes < 4) return;
    qint64 frames = bytes / 4;
    constexpr int kChunkFrames = kChunkSamples / 2;
    static constexpr auto kCascades = cascadesUpTo(std::make_integer_sequence<int, kMaxSections>{});
    while (frames > 0) {
        const int n = static_cast<int>(std::min<qint64>(frames, kChunkFrames));
        kCascades[m_sections - 1](data, n, m_coef, m_state);
        data += 4 * static_cast<qint64>(n);
        frames -= n;
    }
}

double TChebyshevFilter::responseAt(double hz) const {
    if (!m_prepared || m_activeType == ftAllPass) return 1.0;
    const std::complex<double> z1 = std::polar(1.0, -2.0 * kPi * hz / kSampleRate);
    std::complex<double> h = 1.0;
    for (int sec = 0; sec < m_sections; ++sec) {
        const Section& c = m_coef[sec];
        h *= (c.a0 + c.a1 * z1 + c.a2 * z1 * z1) / (1.0 - c.b1 * z1 - c.b2 * z1 * z1);
    }
    return std::abs(h);
}

} // namespace kz
