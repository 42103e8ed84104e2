/*
 * Applies the distortion chain to each sample of each channel: low-pass, tanh drive, band-pass,
 * then gain, with all coefficients fixed at construction.
 */
#include "audio/dsp/fxdistortion.h"

namespace kz::fx {

// Drive = 1 + 30 * 0.15 = 5.5, and gain = 10^(-18/20), about 0.126.
TDistortion::TDistortion()
    : m_drive(static_cast<float>(1.0 + 30.0 * kEdge / 100.0)),
      m_gain(static_cast<float>(std::pow(10.0, kGainDb / 20.0))) {
    m_pre.setLowPass(kPreLowpassCutoff, std::numbers::sqrt2 / 2);
    // Q = 2400 / 2400 = 1.
    m_post.setBandPass(kPostEQCenter, kPostEQCenter / kPostEQBandwidth);
}

void TDistortion::reset() {
    m_pre.reset();
    m_post.reset();
}

void TDistortion::process(float* frames, int frameCount) {
    for (int i = 0; i < frameCount; ++i) {
        for (int ch = 0; ch < 2; ++ch) {
            float& sample = frames[2 * i + ch];
            const float shaped = std::tanh(m_drive * m_pre.run(ch, sample));
            sample = m_gain * m_post.run(ch, shaped);
        }
    }
}

} // namespace kz::fx
