#pragma once
// Distortion with the DirectX-8 defaults: gain -18 dB, edge 15 %, post-EQ centre 2400 Hz and
// bandwidth 2400 Hz, pre-low-pass cut-off 8000 Hz.
//
// The input is low-passed at the pre-low-pass cut-off (so the harmonics that follow stay below
// the top of the band), driven into a tanh curve whose drive grows with the edge (1 + 30 * edge:
// 5.5 at the default, a clearly clipped sound), band-passed around the post-EQ centre with the
// post-EQ bandwidth (where the added harmonics are heard), and scaled by the gain.
#include "audio/dsp/fxcommon.h"

namespace kz::fx {

class TDistortion : public TLiveEffect {
public:
    static constexpr double kGainDb = -18.0;
    static constexpr double kEdge = 15.0; // percent
    static constexpr double kPostEQCenter = 2400.0;
    static constexpr double kPostEQBandwidth = 2400.0;
    static constexpr double kPreLowpassCutoff = 8000.0;

    TDistortion();
    void reset() override;
    void process(float* frames, int frameCount) override;

private:
    TBiquad m_pre;
    TBiquad m_post;
    float m_drive;
    float m_gain;
};

} // namespace kz::fx
