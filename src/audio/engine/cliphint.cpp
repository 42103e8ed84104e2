/*
 * A pending hint lapses after kWindowMs; the first clip with the live input on inside it consumes
 * it.
 */
#include "audio/engine/cliphint.h"

namespace kz {

void TClipHint::arm(bool freshSetup) {
    m_pending = freshSetup;
    m_clock.start();
}

bool TClipHint::due(bool clipLit, bool liveInputOn) {
    if (m_pending && m_clock.elapsed() > kWindowMs) m_pending = false;
    if (!m_pending || !clipLit || !liveInputOn) return false;
    m_pending = false;
    return true;
}

} // namespace kz
