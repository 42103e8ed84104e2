/*
 * Builds a stereo reverb: per channel, eight damped comb filters run in parallel and feed four
 * all-pass stages in series. The constructor sizes every line and sets each comb's feedback and
 * damping, so process() only reads and writes fixed buffers. Each sample is scaled by the input
 * gain and by kCombInput, summed over the combs, and diffused by the all-passes. The result is
 * then mixed with the gained direct sound through m_wet and m_dry. reset() silences every line and
 * loop state without resizing.
 */
#include "audio/dsp/fxreverb.h"

#include <algorithm>

namespace kz::fx {
namespace {

// Mutually prime-ish lengths in frames at 44100 Hz; the right channel's are longer by kSpread so
// that the two sides decorrelate.
constexpr int kCombFrames[TReverb::kCombs] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
constexpr int kAllPassFrames[TReverb::kAllPasses] = {556, 441, 341, 225};
// Example: the right channel's first comb is 1116 + 23 = 1139 frames.
constexpr int kSpread = 23;
constexpr float kAllPassGain = 0.5f;
// Scales the input into the comb bank so that tones and noise come out within a few dB of their
// own level (the mix is meant to keep the overall level).
constexpr float kCombInput = 0.18f;

} // namespace

// At 0 dB mix, wet = 1 and dry = sqrt(max(0, 1 - 1)) = 0; the max keeps the root defined for a mix
// above 0 dB.
TReverb::TReverb()
    : m_inGain(static_cast<float>(std::pow(10.0, kInGainDb / 20.0))),
      m_wet(static_cast<float>(std::pow(10.0, kReverbMixDb / 20.0))),
      m_dry(static_cast<float>(std::sqrt(std::max(0.0, 1.0 - std::pow(10.0, kReverbMixDb / 10.0))))) {
    const double rtFrames = kReverbTimeMs / 1000.0 * kRate;
    for (int ch = 0; ch < 2; ++ch) {
        for (int i = 0; i < kCombs; ++i) {
            Comb& c = m_combs[ch][i];
            const int length = kCombFrames[i] + ch * kSpread;
            c.line.assign(length, 0.0f);
            // This choice of g makes the loop fall 60 dB over rtFrames. Example: a length of 1116
            // gives 10^(-3 * 1116 / 44100), about 0.84.
            const double g = std::pow(10.0, -3.0 * length / rtFrames);
            // With ratio 0.001 the high-frequency time is 44.1 frames, so gHigh is about 10^-76.
            // Then r is about 0, which gives (1 - r)/(1 + r) of about 1, clamped to 0.7.
            const double gHigh = std::pow(10.0, -3.0 * length / (rtFrames * kHighFreqRTRatio));
            const double r = gHigh / g;
            c.feedback = static_cast<float>(g);
            c.damping = static_cast<float>(std::min(kMaxDamping, (1.0 - r) / (1.0 + r)));
        }
        for (int i = 0; i < kAllPasses; ++i)
            m_allPasses[ch][i].line.assign(kAllPassFrames[i] + ch * kSpread, 0.0f);
    }
}

void TReverb::reset() {
    for (auto& side : m_combs)
        for (Comb& c : side) {
            std::fill(c.line.begin(), c.line.end(), 0.0f);
            c.pos = 0;
            c.store = 0;
        }
    for (auto& side : m_allPasses)
        for (AllPass& a : side) {
            std::fill(a.line.begin(), a.line.end(), 0.0f);
            a.pos = 0;
        }
}

void TReverb::process(float* frames, int frameCount) {
    for (int i = 0; i < frameCount; ++i) {
        for (int ch = 0; ch < 2; ++ch) {
            float& sample = frames[2 * i + ch];
            const float in = sample * m_inGain;
            const float x = in * kCombInput;
            float sum = 0;
            for (Comb& c : m_combs[ch]) {
                const float out = c.line[c.pos];
                // This is the one-pole loop low-pass: the new output weighted by (1 - damping),
                // the old state by damping.
                c.store = flushTiny(out * (1.0f - c.damping) + c.store * c.damping);
                c.line[c.pos] = flushTiny(x + c.store * c.feedback);
                if (++c.pos == static_cast<int>(c.line.size())) c.pos = 0;
                sum += out;
            }
            for (AllPass& a : m_allPasses[ch]) {
                const float delayed = a.line[a.pos];
                // A Schroeder all-pass with gain 0.5: the output is the delayed value minus half
                // the input, and the line stores the input plus half the output.
                const float y = delayed - kAllPassGain * sum;
                a.line[a.pos] = flushTiny(sum + kAllPassGain * y);
                if (++a.pos == static_cast<int>(a.line.size())) a.pos = 0;
                sum = y;
            }
            // The dry term uses the sample after the input gain, not the raw one.
            sample = m_dry * in + m_wet * sum;
        }
    }
}

} // namespace kz::fx
