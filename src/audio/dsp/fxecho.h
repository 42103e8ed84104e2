#pragma once
// Echo with the DirectX-8 defaults: wet/dry mix 50 %, feedback 50 %, left and right delay 500 ms,
// pan delay off (the channels keep their own echoes).
//
// Each channel has a delay line as long as its delay; what comes out of it is the wet signal, and
// the line is fed with the input plus the wet signal times the feedback. An impulse of amplitude A
// thus leaves A/2 at once, A/2 after 500 ms, A/4 after 1 s, A/8 after 1.5 s, ...
#include "audio/dsp/fxcommon.h"

#include <vector>

namespace kz::fx {

class TEcho : public TLiveEffect {
public:
    static constexpr double kWetDryMix = 50.0; // percent wet
    static constexpr double kFeedback = 50.0;  // percent
    static constexpr double kLeftDelayMs = 500.0;
    static constexpr double kRightDelayMs = 500.0;
    static constexpr bool kPanDelay = false;
    static constexpr int kLeftFrames = static_cast<int>(kLeftDelayMs * kRate / 1000.0);
    static constexpr int kRightFrames = static_cast<int>(kRightDelayMs * kRate / 1000.0);

    TEcho();
    void reset() override;
    void process(float* frames, int frameCount) override;

private:
    std::vector<float> m_line[2]; // sized once, at construction
    int m_pos[2] = {0, 0};
};

} // namespace kz::fx
