#include "broadcast/showrun.h"

namespace kz {

std::optional<TShowRun::TGap> TShowRun::onAir(const QDateTime& now) {
    std::optional<TGap> gap;
    if (!m_start.isValid())
        m_start = now; // the first time on air: what went before was no show yet
    else if (m_offSince.isValid()) {
        gap = TGap{m_offSince, now};
        m_offAirSeconds += gap->seconds();
    }
    m_offSince = {};
    m_reason.clear();
    return gap;
}

void TShowRun::retrying(const QDateTime& now, const QString& reason) {
    if (!m_offSince.isValid()) {
        m_offSince = now;
        if (m_start.isValid()) ++m_drops; // the show was on air until now
    }
    m_reason = reason;
}

void TShowRun::end() {
    *this = TShowRun();
}

qint64 TShowRun::offAirSeconds(const QDateTime& now) const {
    const qint64 present = m_start.isValid() && m_offSince.isValid() ? m_offSince.secsTo(now) : 0;
    return m_offAirSeconds + present;
}

} // namespace kz
