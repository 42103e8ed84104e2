/*
 * Turns the connection's subscription callbacks into batched calls on the owner's thread. The
 * constructor maps Facility bits to a libpulse mask and registers a subscriber, whose handler on
 * the mainloop thread decodes each event and passes it to collect. collect queues events under
 * m_mutex and posts one deliver() to m_owner per batch; deliver swaps the batch out and calls the
 * handler. The destructor removes the subscriber before letting go of the connection, so no
 * callback reaches a destroyed object.
 */
#include "audio/devices/pulseevents.h"

#include "audio/devices/pulsecontext.h"

#include <pulse/subscribe.h>

#include <QMetaObject>

namespace kz {

namespace {

bool facilityOf(int type, TPulseEvents::Facility* facility) {
    switch (type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) {
    case PA_SUBSCRIPTION_EVENT_SINK:
        *facility = TPulseEvents::Sinks;
        return true;
    case PA_SUBSCRIPTION_EVENT_SOURCE:
        *facility = TPulseEvents::Sources;
        return true;
    case PA_SUBSCRIPTION_EVENT_SINK_INPUT:
        *facility = TPulseEvents::SinkInputs;
        return true;
    case PA_SUBSCRIPTION_EVENT_SOURCE_OUTPUT:
        *facility = TPulseEvents::SourceOutputs;
        return true;
    default:
        return false;
    }
}

// Any event type other than new or remove is reported as Change.
TPulseEvents::Kind kindOf(int type) {
    switch (type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) {
    case PA_SUBSCRIPTION_EVENT_NEW:
        return TPulseEvents::Kind::New;
    case PA_SUBSCRIPTION_EVENT_REMOVE:
        return TPulseEvents::Kind::Remove;
    default:
        return TPulseEvents::Kind::Change;
    }
}

} // namespace

TPulseEvents::TPulseEvents(unsigned facilities, bool withChanges, Handler onEvents)
    : m_onEvents(std::move(onEvents)), m_withChanges(withChanges) {
    m_context = TPulseContext::shared();
    if (!m_context) return;
    unsigned mask = 0;
    if (facilities & Sinks) mask |= PA_SUBSCRIPTION_MASK_SINK;
    if (facilities & Sources) mask |= PA_SUBSCRIPTION_MASK_SOURCE;
    if (facilities & SinkInputs) mask |= PA_SUBSCRIPTION_MASK_SINK_INPUT;
    if (facilities & SourceOutputs) mask |= PA_SUBSCRIPTION_MASK_SOURCE_OUTPUT;
    m_subscriber = m_context->addSubscriber(mask, [this](int type, uint32_t index) {
        Facility facility;
        if (facilityOf(type, &facility)) collect(facility, kindOf(type), index);
    });
    // The connection may go with its last user, which must not happen under its own lock.
    if (!m_subscriber) m_context.reset();
}

TPulseEvents::~TPulseEvents() {
    if (m_context && m_subscriber) m_context->removeSubscriber(m_subscriber);
    m_context.reset();
}

void TPulseEvents::collect(Facility facility, Kind kind, uint32_t index) {
    if (kind == Kind::Change && !m_withChanges) return;
    std::lock_guard lock(m_mutex);
    // Only the first event of a batch posts a delivery: three events that arrive before deliver()
    // runs give one call carrying all three.
    const bool posted = !m_pending.isEmpty();
    m_pending.append({facility, kind, index});
    if (!posted)
        QMetaObject::invokeMethod(
            &m_owner, [this] { deliver(); }, Qt::QueuedConnection);
}

void TPulseEvents::deliver() {
    QList<Event> burst;
    {
        std::lock_guard lock(m_mutex);
        // Swapping empties m_pending, so the next event posts a fresh delivery.
        burst.swap(m_pending);
    }
    // A copy: the handler may destroy this object.
    const Handler handler = m_onEvents;
    if (!burst.isEmpty() && handler) handler(burst);
}

} // namespace kz
