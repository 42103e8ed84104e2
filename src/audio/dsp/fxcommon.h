#pragma once
// Pieces shared by the live effects: the effect interface and small filters.
//
// Every effect works on interleaved stereo float frames at 44100 Hz, full scale 1.0, in place.
// Effects own all their memory from construction on: process() and reset() never allocate, lock
// or wait, so they may run on the capture thread.
#include <cmath>
#include <numbers>

namespace kz::fx {

inline constexpr double kRate = 44100.0;
inline constexpr double kPi = std::numbers::pi;

// Values this small left in a feedback path would only decay into denormals, which are slow on
// x86 and never reach a 16-bit sample again.
inline float flushTiny(float v) {
    return std::fabs(v) < 1e-20f ? 0.0f : v;
}

class TLiveEffect {
public:
    virtual ~TLiveEffect() = default;
    // Back to the state of a freshly attached effect: delay lines silent, oscillators at phase 0.
    virtual void reset() = 0;
    // `frames` holds 2 * frameCount samples, left and right alternating.
    virtual void process(float* frames, int frameCount) = 0;
};

// A second-order section (the audio-EQ-cookbook forms), one state per channel.
struct TBiquad {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0; // a0 normalised to 1
    double s1[2] = {0, 0}, s2[2] = {0, 0};         // transposed direct form II, per channel

    void setLowPass(double hz, double q) {
        const double w = 2 * kPi * hz / kRate, c = std::cos(w), alpha = std::sin(w) / (2 * q);
        const double a0 = 1 + alpha;
        b0 = (1 - c) / 2 / a0;
        b1 = (1 - c) / a0;
        b2 = (1 - c) / 2 / a0;
        a1 = -2 * c / a0;
        a2 = (1 - alpha) / a0;
    }
    // Unity gain at the centre; q = centre / bandwidth.
    void setBandPass(double hz, double q) {
        const double w = 2 * kPi * hz / kRate, c = std::cos(w), alpha = std::sin(w) / (2 * q);
        const double a0 = 1 + alpha;
        b0 = alpha / a0;
        b1 = 0;
        b2 = -alpha / a0;
        a1 = -2 * c / a0;
        a2 = (1 - alpha) / a0;
    }
    void reset() { s1[0] = s1[1] = s2[0] = s2[1] = 0; }
    float run(int ch, float in) {
        const double x = in;
        const double y = b0 * x + s1[ch];
        s1[ch] = b1 * x - a1 * y + s2[ch];
        s2[ch] = b2 * x - a2 * y;
        if (std::fabs(s1[ch]) < 1e-30) s1[ch] = 0;
        if (std::fabs(s2[ch]) < 1e-30) s2[ch] = 0;
        return static_cast<float>(y);
    }
};

} // namespace kz::fx
