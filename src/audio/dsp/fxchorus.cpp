/*
 * Runs a stereo chorus in place, with one modulated delay line per channel; the two lines share a
 * write index and one LFO phase. reset() clears the lines, index and phase, and the constructor
 * calls it.
 */
#include "audio/dsp/fxchorus.h"

namespace kz::fx {

TChorus::TChorus() {
    reset();
}

void TChorus::reset() {
    for (auto& line : m_line)
        line.fill(0.0f);
    m_write = 0;
    m_phase = 0;
}

void TChorus::process(float* frames, int frameCount) {
    // 16 ms is 705.6 frames and the swing is 70.56, so the delay sweeps 635.0 to 776.2 frames; the
    // assert keeps the line a power of two and 778.2 < 1024.
    constexpr double kDelayFrames = kDelayMs * kRate / 1000.0;
    constexpr double kSwing = kDelayFrames * kDepth / 100.0;
    // 2π * 1.1 / 44100, about 1.57e-4 radians per frame.
    constexpr double kStep = 2 * kPi * kFrequency / kRate;
    constexpr double kPhaseOffset = kPhaseDegrees * kPi / 180.0;
    constexpr float kWet = static_cast<float>(kWetDryMix / 100.0);
    constexpr float kFb = static_cast<float>(kFeedback / 100.0);
    constexpr int kMask = kLineFrames - 1;
    static_assert((kLineFrames & kMask) == 0 && kDelayFrames + kSwing + 2 < kLineFrames);

    for (int i = 0; i < frameCount; ++i) {
        for (int ch = 0; ch < 2; ++ch) {
            // Channel 1 adds kPhaseOffset (π/2), so it leads the left LFO.
            const double delay = kDelayFrames + kSwing * std::sin(m_phase + ch * kPhaseOffset);
            const int whole = static_cast<int>(delay);
            const float frac = static_cast<float>(delay - whole);
            const auto& line = m_line[ch];
            // Whole is at least 635, so the slot about to be written is never read.
            const float a = line[(m_write - whole) & kMask];
            const float b = line[(m_write - whole - 1) & kMask];
            // Linear interpolation: a delay of 700.25 frames gives a + 0.25 * (b - a).
            const float delayed = a + (b - a) * frac;
            float& sample = frames[2 * i + ch];
            const float dry = sample;
            // The slot is written after both reads, so feedback uses this frame's delayed value.
            m_line[ch][m_write] = flushTiny(dry + kFb * delayed);
            sample = (1.0f - kWet) * dry + kWet * delayed;
        }
        m_write = (m_write + 1) & kMask;
        m_phase += kStep;
        // The phase is wrapped so it stays small enough for sin() to keep its precision.
        if (m_phase >= 2 * kPi) m_phase -= 2 * kPi;
    }
}

} // namespace kz::fx
