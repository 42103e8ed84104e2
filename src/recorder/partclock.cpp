#include "recorder/partclock.h"

namespace kz {

bool CutsOnClock(int splitSeconds) {
    return splitSeconds > 0 && 3600 % splitSeconds == 0;
}

qint64 FirstCutMs(const QDateTime& start, int splitSeconds) {
    if (splitSeconds <= 0) return 0;
    const qint64 length = qint64(splitSeconds) * 1000;
    if (!CutsOnClock(splitSeconds)) return length;
    // The local clock: every time zone's offset is a whole quarter hour, so minutes and seconds
    // inside the hour are the same in any of them.
    const QTime t = start.toLocalTime().time();
    const qint64 intoHour = (qint64(t.minute()) * 60 + t.second()) * 1000 + t.msec();
    return length - intoHour % length;
}

} // namespace kz
