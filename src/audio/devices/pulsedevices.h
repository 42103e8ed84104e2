#pragma once
// The capture devices the sound server offers: every source, the monitors of the outputs
// included (a monitor captures what an output plays), but not the program's own outputs and
// their monitors (names starting "kazaguru_"). The engine puts "Default Device" in front.
//
// Threads: any thread but a libpulse callback; the call waits for the server (bounded by the
// connection's time limits).
#include "audio/streams/stream.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace kz {

struct TAudioDevice {
    QString name;        // the source name to open
    QString description; // what the DJ sees
    bool operator==(const TAudioDevice&) const = default;
};

// Our own null outputs and what is made of them: the virtual mix, the call and mix-minus inputs
// capture them directly, the DJ never picks them.
bool IsOwnDevice(const QString& name);

// Labels that tell equal ones apart: where two or more labels are equal, each of those gets its
// `names` entry (the device name) in brackets. The two lists have the same length.
QStringList DistinctLabels(const QStringList& labels, const QStringList& names);

// In the server's order. Empty with *error set when the server cannot be reached or does not answer.
QList<TAudioDevice> captureDevices(TAudioError* error = nullptr);

} // namespace kz
