#pragma once
// The DirectX-8 "waves reverb" with its defaults: input gain 0 dB, reverb mix 0 dB, reverb time
// 1000 ms, high-frequency reverb-time ratio 0.001.
//
// A reverb mix of 0 dB means all reverb and no direct sound; below 0 dB the direct sound comes
// back so that the overall level stays about the same (wet = 10^(mix/20), dry = sqrt(1 - wet²)).
// The reverb itself is, per channel, eight parallel comb filters (slightly longer ones on the
// right, for width) followed by four all-pass diffusers. Each comb's feedback makes it fall by
// 60 dB in the reverb time; a one-pole low-pass inside each comb's loop makes high frequencies die
// sooner, set so that at the top of the band they would fall in ratio x reverb time. The default
// ratio asks for a 1 ms decay, which no one-pole loop filter can give: the damping stops at 0.7,
// which already leaves a dark tail.
#include "audio/dsp/fxcommon.h"

#include <array>
#include <vector>

namespace kz::fx {

class TReverb : public TLiveEffect {
public:
    static constexpr double kInGainDb = 0.0;
    static constexpr double kReverbMixDb = 0.0;
    static constexpr double kReverbTimeMs = 1000.0;
    static constexpr double kHighFreqRTRatio = 0.001;

    static constexpr int kCombs = 8;
    static constexpr int kAllPasses = 4;
    static constexpr double kMaxDamping = 0.7;

    TReverb();
    void reset() override;
    void process(float* frames, int frameCount) override;

private:
    struct Comb {
        std::vector<float> line;
        int pos = 0;
        float feedback = 0;
        float damping = 0; // pole of the loop low-pass
        float store = 0;   // the loop low-pass's state
    };
    struct AllPass {
        std::vector<float> line;
        int pos = 0;
    };
    std::array<std::array<Comb, kCombs>, 2> m_combs;
    std::array<std::array<AllPass, kAllPasses>, 2> m_allPasses;
    float m_inGain;
    float m_wet;
    float m_dry;
};

} // namespace kz::fx
