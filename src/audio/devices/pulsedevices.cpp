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

void onSourceInfo(pa_context*, const pa_source_info* info, int eol, void* userdata) {
    auto* listing = static_cast<SourceListing*>(userdata);
    if (eol < 0) listing->failed = true;
    if (eol == 0 && info) {
        const QString name = QString::fromUtf8(info->name);
        const QString description =
            info->description && *info->description ? QString::fromUtf8(info->description) : name;
        listing->devices.append({name, description});
    }
    if (eol != 0) listing->context->signal();
}

} // namespace

QList<TAudioDevice> captureDevices(TAudioError* error) {
    const auto context = TPulseContext::shared(error);
    if (!context) return {};
    SourceListing listing;
    listing.context = context.get();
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
    return listing.devices;
}

} // namespace kz
