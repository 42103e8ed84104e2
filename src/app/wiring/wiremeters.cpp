// Meters: the program bus's meter tap (a ring the capture thread copies into) -> collected into the
// thread syncs' MeterQueue at each Timer5 tick (60 ms) -> TLevelMeters (gauges, scopes, spectra,
// clip lamp).
#include "app/form1.h"

#include "core/errorpath.h"

namespace kz {

void TForm1::wireMeters() {
    connect(&Timer5, &QTimer::timeout, this, [this] { guarded([this] { Timer5Timer(); }); });
    Engine.addTap(MeterTap);
    Broadcaster.ThreadSyncs.setMeterSource(&MeterTap.ring());
}

} // namespace kz
