#pragma once
// The capture devices the sound server offers: every source, the monitors of the outputs
// included (a monitor captures what an output plays). The engine puts "Default Device" in front.
//
// Threads: any thread but a libpulse callback; the call waits for the server (bounded by the
// connection's time limits).
#include "audio/streams/stream.h"

#include <QList>
#include <QString>

namespace kz {

struct TAudioDevice {
    QString name;        // the source name to open
    QString description; // what the DJ sees
    bool operator==(const TAudioDevice&) const = default;
};

// In the server's order. Empty with *error set when the server cannot be reached or does not answer.
QList<TAudioDevice> captureDevices(TAudioError* error = nullptr);

} // namespace kz
