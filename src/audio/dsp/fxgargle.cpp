/*
 * Multiplies both channels by one shared triangle gain.
 */
#include "audio/dsp/fxgargle.h"

namespace kz::fx {

void TGargle::process(float* frames, int frameCount) {
    // The step is 20 / 44100, so one period lasts 2205 frames.
    constexpr double kStep = kRateHz / kRate;
    for (int i = 0; i < frameCount; ++i) {
        // Phase 0.25 gives gain 0.5, phase 0.5 gives 1, and phase 0.75 gives 0.5 again.
        const float gain = static_cast<float>(m_phase < 0.5 ? 2.0 * m_phase : 2.0 * (1.0 - m_phase));
        frames[2 * i] *= gain;
        frames[2 * i + 1] *= gain;
        m_phase += kStep;
        if (m_phase >= 1.0) m_phase -= 1.0;
    }
}

} // namespace kz::fx
