#pragma once
// Where a recording is cut into parts. A length that divides an hour cuts on the wall clock (3600
// on the hour, 900 on the quarter), so that the parts of different days line up; any other length
// cuts every so many seconds from the start.
//
// Threads: pure functions, any thread.
#include <QDateTime>
#include <QtGlobal>

namespace kz {

// The length cuts on the wall clock.
bool CutsOnClock(int splitSeconds);

// Milliseconds from `start` to the first cut (the later cuts follow every `splitSeconds`); 0 when
// parts are off (`splitSeconds` <= 0). A start right on a cut gets a whole first part.
qint64 FirstCutMs(const QDateTime& start, int splitSeconds);

} // namespace kz
