/*
 * Each tick turns the watch's snapshot into texts and holds the limiter's peak reduction.
 * TReductionHold restarts its hold on any peak at or above the figure shown.
 */
#include "audio/engine/loudnessreadout.h"

#include "audio/dsp/limiter.h"
#include "audio/engine/loudnesswatch.h"

#include <algorithm>

namespace kz {

double TReductionHold::tick(double peakDb) {
    if (peakDb >= m_held) {
        m_held = peakDb;
        m_holdLeft = kHoldTicks;
    } else if (m_holdLeft > 0) {
        --m_holdLeft;
    } else {
        // With 6 held and peaks of 2, the figure stays 6 for 25 ticks, then falls 5.5, 5.0 and so
        // on until it reaches 2.
        m_held = std::max(peakDb, m_held - kFallDbPerTick);
    }
    return m_held;
}

const TLoudnessReadout& TLoudnessReadoutMaker::tick(int targetLufs) {
    const TLoudnessSnapshot s = m_watch.snapshot();
    m_readout.momentary = LoudnessText(s.momentary);
    m_readout.shortTerm = LoudnessText(s.shortTerm);
    m_readout.integrated = LoudnessText(s.integrated);
    m_readout.range = LoudnessText(s.range);
    m_readout.truePeak = LoudnessText(s.truePeak);
    // The first tick copies, then every eighth: about every 480 ms at 60 ms.
    if (m_ticks++ % kHistoryTicks == 0) m_readout.history = m_watch.shortTermHistory();
    m_readout.targetLufs = targetLufs;
    m_readout.reductionDb = m_hold.tick(m_limiter.takePeakReductionDb());
    return m_readout;
}

} // namespace kz
