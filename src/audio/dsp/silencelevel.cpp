/*
 * Finds block peaks, turns them into dBFS with a floor at kSilentDbfs, and blends the mix with a
 * replacement whose share moves one step per frame.
 */
#include "audio/dsp/silencelevel.h"

#include <algorithm>
#include <cmath>

namespace kz {

int blockPeak(const int16_t* samples, qint64 count) {
    int peak = 0;
    for (qint64 i = 0; i < count; ++i)
        peak = std::max(peak, std::abs(int(samples[i])));
    return peak;
}

double peakToDbfs(int peak) {
    // A zero peak gives kSilentDbfs instead of the logarithm of zero.
    if (peak <= 0) return kSilentDbfs;
    return std::max(kSilentDbfs, 20.0 * std::log10(double(peak) / kFullScale));
}

void TBlockCrossfade::apply(double* mix, const int16_t* other, qint64 frames, bool wanted) {
    const double target = wanted ? 1.0 : 0.0;
    // At the end point there is no blending: wanted copies the replacement in, unwanted leaves the
    // mix as it is.
    if (m_share == target) {
        if (wanted) std::copy(other, other + 2 * frames, mix);
        return;
    }
    const double step = wanted ? m_step : -m_step;
    for (qint64 i = 0; i < frames; ++i) {
        // The share moves before the blend, so a 4-frame fade from 0 uses 0.25, 0.5, 0.75 and 1.0.
        m_share = std::clamp(m_share + step, 0.0, 1.0);
        for (int c = 0; c < 2; ++c) {
            mix[2 * i + c] = mix[2 * i + c] * (1.0 - m_share) + other[2 * i + c] * m_share;
        }
    }
}

} // namespace kz
