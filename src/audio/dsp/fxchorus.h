#pragma once
// Chorus with the DirectX-8 defaults: wet/dry mix 50 %, depth 10 %, feedback 25 %, LFO 1.1 Hz sine,
// delay 16 ms, right LFO 90° ahead of the left.
//
// Each channel reads its delay line at 16 ms, swept by ±10 % (±1.6 ms) by its LFO, with linear
// interpolation; the delayed sound is fed back at 25 % and mixed half and half with the dry one.
#include "audio/dsp/fxcommon.h"

#include <array>

namespace kz::fx {

class TChorus : public TLiveEffect {
public:
    static constexpr double kWetDryMix = 50.0; // percent wet
    static constexpr double kDepth = 10.0;     // percent of the delay
    static constexpr double kFeedback = 25.0;  // percent
    static constexpr double kFrequency = 1.1;  // Hz
    static constexpr double kDelayMs = 16.0;
    static constexpr double kPhaseDegrees = 90.0; // right LFO ahead of left
    // The longest delay the defaults reach (17.6 ms) fits with room for interpolation.
    static constexpr int kLineFrames = 1024;

    TChorus();
    void reset() override;
    void process(float* frames, int frameCount) override;

private:
    std::array<std::array<float, kLineFrames>, 2> m_line{};
    int m_write = 0;
    double m_phase = 0; // LFO phase of the left channel, radians
};

} // namespace kz::fx
