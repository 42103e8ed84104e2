#pragma once
// Gargle with the DirectX-8 defaults: 20 Hz modulation, triangle wave.
//
// The signal is multiplied by a triangle that runs from 0 up to 1 and back to 0 twenty times a
// second, the same on both channels.
#include "audio/dsp/fxcommon.h"

namespace kz::fx {

class TGargle : public TLiveEffect {
public:
    static constexpr double kRateHz = 20.0;
    static constexpr bool kTriangle = true; // the other DirectX shape is a square

    void reset() override { m_phase = 0; }
    void process(float* frames, int frameCount) override;

private:
    double m_phase = 0; // 0..1 through one period
};

} // namespace kz::fx
