/*
 * Lists the sound server's capture sources for the device picker. captureDevices opens the shared
 * connection, starts a source-list request under its lock and waits for it. Meanwhile
 * onSourceInfo, on the mainloop thread, fills a SourceListing on the caller's stack and signals
 * when the list ends. Sources with the program's own names are dropped, and DistinctLabels then
 * makes equal descriptions unique.
 */
#include "audio/devices/pulsedevices.h"

#include "audio/devices/pulsecontext.h"

#include <pulse/introspect.h>

namespace kz {

namespace {

struct SourceListing {
    TPulseContext* context = nullptr;
    QList<TAudioDevice> devices;
    bool failed = false;
};

// libpulse calls this once per source with eol 0, then once more with eol 1 at the end or negative
// on failure. Only that last call signals, so the waiting caller wakes once the list is complete.
void onSourceInfo(pa_context*, const pa_source_info* info, int eol, void* userdata) {
    auto* listing = static_cast<SourceListing*>(userdata);
    if (eol < 0) listing->failed = true;
    if (eol == 0 && info && !IsOwnDevice(QString::fromUtf8(info->name))) {
        const QString name = QString::fromUtf8(info->name);
        const QString description =
            info->description && *info->description ? QString::fromUtf8(info->description) : name;
        listing->devices.append({name, description});
    }
    if (eol != 0) listing->context->signal();
}

} // namespace

bool IsOwnDevice(const QString& name) {
    return name.startsWith(QLatin1String("kazaguru_"));
}

// Counts are taken over the input labels. Example: labels Mic, Mic, Line with names a, b, c give
// Mic (a), Mic (b), Line. A name that is empty, or equal to its label, leaves the label as it is.
QStringList DistinctLabels(const QStringList& labels, const QStringList& names) {
    QStringList out = labels;
    for (qsizetype i = 0; i < labels.size(); ++i)
        if (labels.count(labels[i]) > 1 && i < names.size() && !names[i].isEmpty() && names[i] != labels[i])
            out[i] = QStringLiteral("%1 (%2)").arg(labels[i], names[i]);
    return out;
}

QList<TAudioDevice> captureDevices(TAudioError* error) {
    const auto context = TPulseContext::shared(error);
    if (!context) return {};
    SourceListing listing;
    listing.context = context.get();
    // Declared after context, so the lock is released before this function's reference to the
    // connection is dropped.
    TPulseContext::Lock lock(*context);
    pa_operation* operation = pa_context_get_source_info_list(context->context(), onSourceInfo, &listing);
    const bool done = context->waitForOperation(operation);
    if (!done || listing.failed) {
        // A request still running when its time was up means a server that stopped answering.
        const bool silent = operation && !listing.failed && context->isReady();
        if (error)
            error->message =
                QStringLiteral("cannot list the capture devices: %1")
                    .arg(silent ? QStringLiteral("no answer from the sound server") : context->lastError());
        return {};
    }
    QStringList labels, names;
    for (const TAudioDevice& device : listing.devices) {
        labels << device.description;
        names << device.name;
    }
    labels = DistinctLabels(labels, names);
    for (qsizetype i = 0; i < listing.devices.size(); ++i)
        listing.devices[i].description = labels[i];
    return listing.devices;
}

} // namespace kz
