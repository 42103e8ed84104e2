#include "audio/dsp/limiter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kz {

namespace {

// The frames of the interpolator's window before the sample whose segment it measures.
constexpr int kTapsBefore = TLimiter::kTapsPerPhase / 2 - 1;
// The detector's delay: the window reaches this many frames past the measured sample.
constexpr int kDetectorDelay = TLimiter::kTapsPerPhase - 1 - kTapsBefore;
// Kaiser window shape of the interpolator: about 60 dB of image rejection from 12 taps.
constexpr double kKaiserBeta = 5.0;
// A release this close to unity is unity (far below a 24-bit step).
constexpr double kUnitySnap = 1e-6;

double kaiser(double t, double halfWidth) {
    const double r = t / halfWidth;
    if (std::abs(r) >= 1.0) return 0.0;
    return std::cyl_bessel_i(0.0, kKaiserBeta * std::sqrt(1.0 - r * r)) / std::cyl_bessel_i(0.0, kKaiserBeta);
}

double sinc(double t) {
    if (t == 0.0) return 1.0;
    return std::sin(std::numbers::pi * t) / (std::numbers::pi * t);
}

inline SamplePair absPair(SamplePair x) {
    return x < 0 ? -x : x;
}

inline SamplePair maxPair(SamplePair a, SamplePair b) {
    return a > b ? a : b;
}

} // namespace

void TLimiter::configure(int sampleRate, double lookaheadMs, double releaseMs) {
    m_rate = std::max(8000, sampleRate);
    const int wanted = int(std::lround(std::min(lookaheadMs, kMaxLookaheadMs) * m_rate / 1000.0));
    m_latency = std::max(kDetectorDelay + 1, wanted);
    m_ramp = m_latency - kDetectorDelay;
    const double tau = 0.6 * std::max(1.0, releaseMs) / 1000.0;
    m_releaseCoef = std::exp(-1.0 / (tau * m_rate));

    // Phase p estimates the point (p + 1) / 4 after sample kTapsBefore of the window; each phase
    // sums to one so a constant passes at its own level.
    const double halfWidth = kTapsPerPhase / 2.0;
    for (int p = 0; p < 3; ++p) {
        const double offset = (p + 1) / 4.0;
        double sum = 0;
        for (int k = 0; k < kTapsPerPhase; ++k) {
            const double t = offset - (k - kTapsBefore);
            m_phases[p][k] = sinc(t) * kaiser(t, halfWidth);
            sum += m_phases[p][k];
        }
        for (double& c : m_phases[p])
            c /= sum;
    }
    m_overshoot = 1.0;
    for (const auto& phase : m_phases) {
        double magnitude = 0;
        for (const double c : phase)
            magnitude += std::abs(c);
        m_overshoot = std::max(m_overshoot, magnitude);
    }

    m_history.assign(2 * kTapsPerPhase, SamplePair{0.0, 0.0});
    m_delay.assign(m_latency, Frame{0.0, 0.0});
    m_minValue.assign(m_ramp, 1.0f);
    m_minFrame.assign(m_ramp, 0);
    m_window.assign(m_ramp, 1.0f);
    reset();
}

void TLimiter::reset() {
    std::fill(m_history.begin(), m_history.end(), SamplePair{0.0, 0.0});
    m_historyPos = 0;
    m_previousPeak = 0;
    std::fill(m_delay.begin(), m_delay.end(), Frame{0.0, 0.0});
    m_delayPos = 0;
    m_minHead = m_minSize = 0;
    m_frameNumber = 0;
    m_released = 1.0;
    std::fill(m_window.begin(), m_window.end(), 1.0f);
    m_windowPos = 0;
    m_windowSum = m_ramp;
    m_belowUnity = 0;
    m_reductionDb.store(0.0f, std::memory_order_relaxed);
    m_peakReductionDb.store(0.0f, std::memory_order_relaxed);
}

void TLimiter::setCeilingDb(double dBTP) {
    m_ceilingDb.store(float(std::clamp(dBTP, kMinCeilingDb, kMaxCeilingDb)), std::memory_order_relaxed);
}

float TLimiter::slidingMinimum(float need) {
    const int capacity = m_ramp;
    const auto wrap = [capacity](int at) { return at >= capacity ? at - capacity : at; };
    // Needs at or above the new one can never be the minimum again.
    while (m_minSize > 0 && m_minValue[wrap(m_minHead + m_minSize - 1)] >= need)
        --m_minSize;
    if (m_minSize > 0 && m_minFrame[m_minHead] <= m_frameNumber - m_ramp) {
        m_minHead = wrap(m_minHead + 1);
        --m_minSize;
    }
    const int tail = wrap(m_minHead + m_minSize);
    m_minValue[tail] = need;
    m_minFrame[tail] = m_frameNumber;
    ++m_minSize;
    return m_minValue[m_minHead];
}

TLimiter::Frame TLimiter::delayed(const double* frame) {
    const Frame out = m_delay[m_delayPos];
    m_delay[m_delayPos] = Frame{frame[0], frame[1]};
    m_delayPos = m_delayPos + 1 == m_latency ? 0 : m_delayPos + 1;
    return out;
}

void TLimiter::passThrough(double* interleaved, qint64 frames) {
    for (qint64 i = 0; i < frames; ++i) {
        double* frame = interleaved + 2 * i;
        const SamplePair in = {frame[0], frame[1]};
        m_history[m_historyPos] = in;
        m_history[m_historyPos + kTapsPerPhase] = in;
        m_historyPos = m_historyPos + 1 == kTapsPerPhase ? 0 : m_historyPos + 1;
        const Frame out = delayed(frame);
        frame[0] = out.left;
        frame[1] = out.right;
    }
    // Every need of the block was 1.0: the window and the minimum hold nothing below it.
    m_frameNumber += frames;
    m_minSize = 0;
    m_previousPeak = 0;
}

void TLimiter::process(double* interleaved, qint64 frames, double fullScale) {
    if (frames <= 0 || m_ramp <= 0) return;
    const double ceiling = fullScale * std::pow(10.0, m_ceilingDb.load(std::memory_order_relaxed) / 20.0);
    const bool on = m_enabled.load(std::memory_order_relaxed);
    const float inverseRamp = 1.0f / float(m_ramp);
    float lowestGain = 1.0f, lastGain = 1.0f;

    // Quiet programme: no segment between these samples (and the history's) can pass the ceiling.
    if (m_belowUnity == 0 && m_released == 1.0) {
        double loudest = std::max(m_previousPeak, 0.0);
        for (const SamplePair& h : m_history)
            loudest = std::max({loudest, std::abs(h[0]), std::abs(h[1])});
        for (qint64 i = 0; i < 2 * frames; ++i)
            loudest = std::max(loudest, std::abs(interleaved[i]));
        if (loudest * m_overshoot <= ceiling) {
            passThrough(interleaved, frames);
            m_reductionDb.store(0.0f, std::memory_order_relaxed);
            return;
        }
    }

    // A window none of whose samples could take an interpolated point over the ceiling needs no
    // interpolation: its segment's need is 1.0 (the result is the same, only cheaper).
    const double loudSample = ceiling / m_overshoot;
    const auto loud = [loudSample](SamplePair x) {
        return int(std::max(std::abs(x[0]), std::abs(x[1])) > loudSample);
    };
    int loudInWindow = 0;
    for (int k = 0; k < kTapsPerPhase; ++k)
        loudInWindow += loud(m_history[m_historyPos + k]);

    for (qint64 i = 0; i < frames; ++i) {
        double* frame = interleaved + 2 * i;
        const SamplePair in = {frame[0], frame[1]};
        loudInWindow += loud(in) - loud(m_history[m_historyPos]);
        m_history[m_historyPos] = in;
        m_history[m_historyPos + kTapsPerPhase] = in;
        m_historyPos = m_historyPos + 1 == kTapsPerPhase ? 0 : m_historyPos + 1;
        const SamplePair* window = m_history.data() + m_historyPos;

        // The true peak of the segment from the measured sample to the next.
        double segmentPeak = 0; // at most the ceiling when nothing in the window is loud
        if (loudInWindow > 0) {
            // The three phases side by side: independent sums keep the multipliers busy.
            SamplePair quarter = {0.0, 0.0}, half = {0.0, 0.0}, threeQuarters = {0.0, 0.0};
            for (int k = 0; k < kTapsPerPhase; ++k) {
                quarter += m_phases[0][k] * window[k];
                half += m_phases[1][k] * window[k];
                threeQuarters += m_phases[2][k] * window[k];
            }
            const SamplePair peak = maxPair(maxPair(absPair(window[kTapsBefore]), absPair(quarter)),
                                            maxPair(absPair(half), absPair(threeQuarters)));
            segmentPeak = std::max(peak[0], peak[1]);
        }
        const double framePeak = std::max(segmentPeak, m_previousPeak);
        m_previousPeak = segmentPeak;
        const float need = framePeak > ceiling ? float(ceiling / framePeak) : 1.0f;

        // Nothing to do and nothing under way: the frame only goes through the delay (the
        // envelope's state stays at unity, as the full step below would leave it).
        if (need == 1.0f && m_belowUnity == 0 && m_released == 1.0) {
            m_minSize = 0;
            ++m_frameNumber;
            m_windowPos = m_windowPos + 1 == m_ramp ? 0 : m_windowPos + 1;
            const Frame out = delayed(frame);
            frame[0] = out.left;
            frame[1] = out.right;
            lastGain = 1.0f;
            continue;
        }

        // Instant attack to the window's lowest need, exponential release towards unity.
        const float lowest = slidingMinimum(need);
        ++m_frameNumber;
        double released = 1.0 - (1.0 - m_released) * m_releaseCoef;
        if (1.0 - released < kUnitySnap) released = 1.0;
        m_released = std::min(double(lowest), released);

        const float entering = float(m_released);
        const float leaving = m_window[m_windowPos];
        m_window[m_windowPos] = entering;
        m_windowPos = m_windowPos + 1 == m_ramp ? 0 : m_windowPos + 1;
        m_belowUnity += (entering < 1.0f) - (leaving < 1.0f);
        m_windowSum += double(entering) - double(leaving);
        float gain = 1.0f;
        if (m_belowUnity == 0)
            m_windowSum = m_ramp; // no drift carried into the next reduction
        else
            gain = std::min(1.0f, float(m_windowSum) * inverseRamp);

        const Frame out = delayed(frame);
        if (on && gain < 1.0f) {
            frame[0] = out.left * double(gain);
            frame[1] = out.right * double(gain);
            lowestGain = std::min(lowestGain, gain);
        } else {
            frame[0] = out.left;
            frame[1] = out.right;
        }
        lastGain = on ? gain : 1.0f;
    }

    m_reductionDb.store(lastGain < 1.0f ? -20.0f * std::log10(lastGain) : 0.0f, std::memory_order_relaxed);
    if (lowestGain < 1.0f) {
        const float reduction = -20.0f * std::log10(lowestGain);
        float held = m_peakReductionDb.load(std::memory_order_relaxed);
        while (held < reduction &&
               !m_peakReductionDb.compare_exchange_weak(held, reduction, std::memory_order_relaxed)) {
        }
    }
}

} // namespace kz
