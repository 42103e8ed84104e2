/*
 * Turns each look's loudest block and elapsed time into start, stop and recovery events, keeping
 * running totals of silent and loud time between looks.
 */
#include "audio/inputs/silencedetector.h"

namespace kz {

void TSilenceDetector::reset() {
    *this = TSilenceDetector();
}

TSilenceStep TSilenceDetector::update(const TSilenceSettings& settings, bool onAir,
                                      std::optional<double> peakDbfs, double elapsed) {
    TSilenceStep step;
    if (!settings.enabled || !onAir) {
        // Going off air during an acted-on silence reports it recovered, so its action can be
        // undone.
        step.recovered = m_active;
        reset();
        return step;
    }
    if (elapsed < 0) elapsed = 0;
    bool silent;
    if (peakDbfs) {
        silent = m_lastSilent = *peakDbfs < settings.thresholdDbfs;
        m_sinceBlock = 0;
    } else {
        m_sinceBlock += elapsed;
        // With no block for over kNoBlockSeconds, the look counts as silent whatever the last
        // verdict was.
        silent = m_lastSilent || m_sinceBlock > kNoBlockSeconds;
    }
    if (silent) {
        m_silent += elapsed;
        m_loud = 0;
        // started fires once per silence. With seconds = 20 and looks every 0.25 s, that is the
        // 80th silent look in a row.
        if (!m_active && m_silent >= settings.seconds) {
            m_active = true;
            step.started = true;
            m_backup = settings.action == TSilenceAction::Backup;
            step.stop = settings.action == TSilenceAction::Stop;
        }
        return step;
    }
    m_silent = 0;
    if (!m_active) return step;
    // A click in a silence does not end it: the mix must stay up for a while.
    m_loud += elapsed;
    // Any silent look zeroes m_loud, so 2 s must be loud without a break: eight 0.25 s looks in a
    // row.
    if (m_loud >= kRecoverySeconds) {
        m_active = false;
        m_backup = false;
        m_loud = 0;
        step.recovered = true;
    }
    return step;
}

} // namespace kz
