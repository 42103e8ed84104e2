// Meters: the capture thread's mixed blocks -> copies queued in the broadcaster's thread syncs ->
// collected at each Timer5 tick (60 ms) -> TLevelMeters (gauges, scopes, spectra, clip lamp).
#include "app/form1.h"

#include "core/errorpath.h"

namespace kz {

void TForm1::wireMeters() {
    connect(&Timer5, &QTimer::timeout, this, [this] { guarded([this] { Timer5Timer(); }); });
    Engine.meterTarget = [this](const char* block, qint64 length) {
        Broadcaster.ThreadSyncs.postMeterCopy(block, length);
    };
}

} // namespace kz
