/*
 * Presents the sound server's sinks, sources and playing streams as the module's three devices.
 * Scan and takeLists hold the context lock while they query each list. A typed callback collects
 * the entries into a Listing and wakes the waiting thread at the end of the list. Volume and mute
 * calls look up the server index kept for an item, read its current state and then send the
 * change. Each wait goes through finished(), whose m_stalledSince makes requests fail at once for
 * a while after the server stopped answering. connected() reuses a ready shared connection or
 * takes a new one, together with a subscription that either takes the lists again or calls
 * changedElsewhere.
 */
#include "audio/mixer/pulsemixermodule.h"

#include "audio/devices/pulsecontext.h"
#include "audio/devices/pulsedevices.h"
#include "audio/devices/pulseevents.h"

#include <pulse/introspect.h>
#include <pulse/operation.h>
#include <pulse/proplist.h>
#include <pulse/subscribe.h>
#include <pulse/volume.h>

#include <algorithm>
#include <cmath>

namespace kz {

namespace {

// Order matches the Device enum and the m_items index.
const char* const kDeviceNames[] = {"Outputs", "Inputs", "Applications"};

QString described(const char* description, const char* name) {
    // A missing or empty description falls back to the server's name.
    return QString::fromUtf8(description && *description ? description : name);
}

QString itemName(const pa_sink_info* info) {
    return described(info->description, info->name);
}
QString itemName(const pa_source_info* info) {
    return described(info->description, info->name);
}
QString itemName(const pa_sink_input_info* info) {
    // A stream is labelled by its application's name, or else by its own name.
    return described(pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_NAME), info->name);
}
// A monitor captures what an output plays: it is the output's volume, not an input of its own.
// Our own outputs are the program's business, not the DJ's.
bool listed(const pa_sink_info* info) {
    return !IsOwnDevice(QString::fromUtf8(info->name));
}
bool listed(const pa_source_info* info) {
    return info->monitor_of_sink == PA_INVALID_INDEX && !IsOwnDevice(QString::fromUtf8(info->name));
}
bool listed(const pa_sink_input_info*) {
    return true;
}
bool hasVolume(const pa_sink_info*) {
    return true;
}
bool hasVolume(const pa_source_info*) {
    return true;
}
bool hasVolume(const pa_sink_input_info* info) {
    // Sinks and sources always have a volume; a stream may have none.
    return info->has_volume;
}

// One list request's results; indexes, labels and names are appended together, so they stay the
// same length and in server order.
struct Listing {
    TPulseContext* context;
    std::vector<uint32_t> indexes{};
    QStringList labels{};
    QStringList names{}; // the device's (or stream's) own name, to tell equal labels apart
    bool failed = false;
};

template <typename Info> void onListed(pa_context*, const Info* info, int eol, void* userdata) {
    auto* listing = static_cast<Listing*>(userdata);
    // libpulse calls with eol 0 for each entry, a positive eol at the end and a negative one on
    // error.
    if (eol < 0) listing->failed = true;
    if (eol == 0 && info && listed(info)) {
        listing->indexes.push_back(info->index);
        listing->labels << itemName(info);
        listing->names << QString::fromUtf8(info->name ? info->name : "");
    }
    // Both the end and an error wake the thread waiting in finished().
    if (eol != 0) listing->context->signal();
}

// One item's volume and mute as the server has them now.
struct ItemState {
    TPulseContext* context;
    bool found = false;
    bool hasVolume = false;
    pa_cvolume volume{};
    bool muted = false;
};

template <typename Info> void onState(pa_context*, const Info* info, int eol, void* userdata) {
    auto* state = static_cast<ItemState*>(userdata);
    if (eol == 0 && info) {
        state->found = true;
        state->hasVolume = hasVolume(info);
        state->volume = info->volume;
        state->muted = info->mute != 0;
    }
    // A lookup of an index the server no longer has ends without any eol == 0 call, so found stays
    // false.
    if (eol != 0) state->context->signal();
}

struct Reply {
    TPulseContext* context;
    bool success = false;
};

void onSuccess(pa_context*, int success, void* userdata) {
    auto* reply = static_cast<Reply*>(userdata);
    reply->success = success != 0;
    reply->context->signal();
}

// Under a Lock: the item's state; found is false when the server does not know it or did not answer.
template <typename Finished>
ItemState readState(TPulseContext& context, int device, uint32_t index, Finished finished) {
    ItemState state{&context};
    pa_context* c = context.context();
    pa_operation* operation = nullptr;
    switch (device) {
    case TPulseMixerModule::Outputs:
        operation = pa_context_get_sink_info_by_index(c, index, onState<pa_sink_info>, &state);
        break;
    case TPulseMixerModule::Inputs:
        operation = pa_context_get_source_info_by_index(c, index, onState<pa_source_info>, &state);
        break;
    default:
        operation = pa_context_get_sink_input_info(c, index, onState<pa_sink_input_info>, &state);
        break;
    }
    // An answer that came after a timeout or during a stall is not trusted, even if the callback
    // already filled the state.
    if (!finished(operation)) state.found = false;
    return state;
}

// The percent figure of a volume: the loudest channel's linear amplitude, within 1..100.
int percentOf(const pa_cvolume& volume) {
    const double linear = pa_sw_volume_to_linear(pa_cvolume_max(&volume));
    // Linear 0.5 gives 50. Linear 0.004 gives 0.4, which rounds to 0 and is raised to 1, so a
    // silent item reads as 1 %.
    return int(std::clamp(std::nearbyint(linear * 100), 1.0, 100.0));
}

} // namespace

TPulseMixerModule::~TPulseMixerModule() {
    Final();
}

bool TPulseMixerModule::connected() {
    // A ready connection is kept, and so is its subscription.
    if (m_context) {
        TPulseContext::Lock lock(*m_context);
        if (m_context->isReady()) return true;
    }
    // A lost or missing connection drops the old subscription and context before a new one is
    // taken.
    Final();
    m_context = TPulseContext::shared();
    if (!m_context) return false;
    // Changes made elsewhere (another mixer, a key on the keyboard) show in the slots; devices and
    // streams that come and go show in the lists.
    m_events =
        std::make_unique<TPulseEvents>(TPulseEvents::Sinks | TPulseEvents::Sources | TPulseEvents::SinkInputs,
                                       true, [this](const QList<TPulseEvents::Event>& burst) {
                                           const bool listsChanged =
                                               std::any_of(burst.begin(), burst.end(), [](const auto& event) {
                                                   // Any event other than a change means something came
                                                   // or went.
                                                   return event.kind != TPulseEvents::Kind::Change;
                                               });
                                           // An event that arrives after Final cleared the
                                           // connection is dropped.
                                           if (!m_context) return;
                                           if (listsChanged) {
                                               // Not Scan(): a reconnection would end this subscription
                                               // from inside its own delivery.
                                               takeLists();
                                               if (changedLists) changedLists();
                                           } else if (changedElsewhere) {
                                               changedElsewhere();
                                           }
                                       });
    return true;
}

bool TPulseMixerModule::finished(pa_operation* operation) {
    // During the backoff nothing is waited for: the request is cancelled and released, and the
    // caller sees a failure.
    if (m_stalledSince.isValid() && m_stalledSince.elapsed() < kStallBackoffMs) {
        if (operation) {
            pa_operation_cancel(operation);
            pa_operation_unref(operation);
        }
        return false;
    }
    m_stalledSince.invalidate();
    QElapsedTimer waited;
    waited.start();
    if (m_context->waitForOperation(operation)) return true;
    // A quick failure is an answer (an item that went); only silence counts as a stall.
    if (m_context->isReady() && waited.elapsed() >= TPulseContext::kRequestTimeoutMs) m_stalledSince.start();
    return false;
}

bool TPulseMixerModule::Init() {
    return connected();
}

void TPulseMixerModule::Scan() {
    for (auto& items : m_items)
        items.clear();
    if (connected()) takeLists();
}

void TPulseMixerModule::takeLists() {
    // Cleared again because events call this directly, without Scan.
    for (auto& items : m_items)
        items.clear();
    TPulseContext& context = *m_context;
    TPulseContext::Lock lock(context);
    pa_context* c = context.context();
    for (int device : {Outputs, Inputs, Applications}) {
        Listing listing{&context};
        pa_operation* operation = nullptr;
        switch (device) {
        case Outputs:
            operation = pa_context_get_sink_info_list(c, onListed<pa_sink_info>, &listing);
            break;
        case Inputs:
            operation = pa_context_get_source_info_list(c, onListed<pa_source_info>, &listing);
            break;
        default:
            operation = pa_context_get_sink_input_info_list(c, onListed<pa_sink_input_info>, &listing);
            break;
        }
        // A device the server did not list in time stays empty.
        if (!finished(operation) || listing.failed) continue;
        // The server's own names are used to set equal labels apart.
        QStringList labels = DistinctLabels(listing.labels, listing.names);
        // Streams of one program with the same title still need telling apart.
        labels = DistinctLabels(labels, [&] {
            QStringList numbers;
            for (uint32_t index : listing.indexes)
                numbers << QStringLiteral("#%1").arg(index);
            return numbers;
        }());
        for (size_t i = 0; i < listing.indexes.size(); ++i)
            m_items[size_t(device)].push_back({listing.indexes[i], labels[qsizetype(i)]});
    }
}

QString TPulseMixerModule::DeviceName(int device) const {
    // An out-of-range device gets an empty name, and ItemCount gives 0 for it.
    return device >= 0 && device < DeviceCount() ? QString::fromLatin1(kDeviceNames[device]) : QString();
}

int TPulseMixerModule::ItemCount(int device) const {
    return device >= 0 && device < DeviceCount() ? int(m_items[size_t(device)].size()) : 0;
}

QString TPulseMixerModule::ItemName(int device, int item) const {
    uint32_t index = 0;
    // serverIndex serves here only as the range check.
    return serverIndex(device, item, &index) ? m_items[size_t(device)][size_t(item)].name : QString();
}

bool TPulseMixerModule::serverIndex(int device, int item, uint32_t* index) const {
    if (device < 0 || device >= DeviceCount() || item < 0 || item >= ItemCount(device)) return false;
    *index = m_items[size_t(device)][size_t(item)].index;
    return true;
}

int TPulseMixerModule::ItemVolume(int device, int item, int value) {
    uint32_t index = 0;
    if (!serverIndex(device, item, &index) || !m_context) return kFailed;
    TPulseContext& context = *m_context;
    TPulseContext::Lock lock(context);
    const ItemState state =
        readState(context, device, index, [this](pa_operation* o) { return finished(o); });
    // A stream without a volume reads as unreadable, just like a failed request.
    if (!state.found || !state.hasVolume) return kFailed;
    if (value == kRead) return percentOf(state.volume);

    // Values are limited to 1..100: 150 becomes 100 and 0 becomes 1.
    const int percent = std::clamp(value, 1, 100);
    pa_cvolume volume = state.volume;
    // pa_cvolume_scale makes the loudest channel equal the new volume and keeps the others'
    // proportions to it, which preserves the balance.
    pa_cvolume_scale(&volume, pa_sw_volume_from_linear(percent / 100.0));
    Reply reply{&context};
    pa_context* c = context.context();
    pa_operation* operation = nullptr;
    switch (device) {
    case Outputs:
        operation = pa_context_set_sink_volume_by_index(c, index, &volume, onSuccess, &reply);
        break;
    case Inputs:
        operation = pa_context_set_source_volume_by_index(c, index, &volume, onSuccess, &reply);
        break;
    default:
        operation = pa_context_set_sink_input_volume(c, index, &volume, onSuccess, &reply);
        break;
    }
    // The answer is the limited percent, so the caller learns what was really set.
    return finished(operation) && reply.success ? percent : kFailed;
}

int TPulseMixerModule::ItemMute(int device, int item, int value) {
    uint32_t index = 0;
    if (!serverIndex(device, item, &index) || !m_context) return kFailed;
    TPulseContext& context = *m_context;
    TPulseContext::Lock lock(context);
    // A read needs only the mute flag, so a stream without a volume can still report it.
    if (value == kRead) {
        const ItemState state =
            readState(context, device, index, [this](pa_operation* o) { return finished(o); });
        return state.found ? int(state.muted) : kFailed;
    }
    // Any other value is refused without a request.
    if (value != 0 && value != 1) return kFailed;
    Reply reply{&context};
    pa_context* c = context.context();
    pa_operation* operation = nullptr;
    switch (device) {
    case Outputs:
        operation = pa_context_set_sink_mute_by_index(c, index, value, onSuccess, &reply);
        break;
    case Inputs:
        operation = pa_context_set_source_mute_by_index(c, index, value, onSuccess, &reply);
        break;
    default:
        operation = pa_context_set_sink_input_mute(c, index, value, onSuccess, &reply);
        break;
    }
    return finished(operation) && reply.success ? value : kFailed;
}

void TPulseMixerModule::Final() {
    // The subscription goes first, so no event is delivered to a module that is losing its
    // connection.
    m_events.reset();
    // The connection may go with its last user, which must not happen under its own lock.
    m_context.reset();
}

std::vector<TMixerModuleEntry> BuiltInMixerModules() {
    // A single module; each selection creates a fresh instance through the factory.
    return {{QString::fromLatin1(TPulseMixerModule::kName),
             [] { return std::make_unique<TPulseMixerModule>(); }}};
}

} // namespace kz
