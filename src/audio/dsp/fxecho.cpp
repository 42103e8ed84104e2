/*
 * Runs a feedback echo on each channel through its own circular delay line; the line's length is
 * the delay.
 */
#include "audio/dsp/fxecho.h"

#include <algorithm>

namespace kz::fx {

TEcho::TEcho() {
    // Each line gets 500 * 44100 / 1000 = 22050 frames.
    m_line[0].assign(kLeftFrames, 0.0f);
    m_line[1].assign(kRightFrames, 0.0f);
}

void TEcho::reset() {
    for (auto& line : m_line)
        std::fill(line.begin(), line.end(), 0.0f);
    m_pos[0] = m_pos[1] = 0;
}

void TEcho::process(float* frames, int frameCount) {
    constexpr float kWet = static_cast<float>(kWetDryMix / 100.0);
    constexpr float kFb = static_cast<float>(kFeedback / 100.0);
    for (int ch = 0; ch < 2; ++ch) {
        float* line = m_line[ch].data();
        const int size = static_cast<int>(m_line[ch].size());
        int pos = m_pos[ch];
        for (int i = 0; i < frameCount; ++i) {
            float& sample = frames[2 * i + ch];
            // The slot is read before it is overwritten, so it yields the value written 22050
            // frames ago.
            const float wet = line[pos];
            line[pos] = flushTiny(sample + kFb * wet);
            sample = (1.0f - kWet) * sample + kWet * wet;
            if (++pos == size) pos = 0;
        }
        // The position is saved per channel, so the next block continues where this one stopped.
        m_pos[ch] = pos;
    }
}

} // namespace kz::fx
