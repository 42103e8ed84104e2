/*
 * Wraps one server connection with its own threaded mainloop, shared through a weak pointer:
 * shared() hands out the live connection or connects a fresh one. Lock holds the mainloop lock for
 * a scope. Calls into the context or its streams here run under it, and callbacks on the mainloop
 * thread call signal() to wake a waitFor() sleeping under the lock. waitFor() bounds each sleep
 * with a timer, and connect(), connectPlayback() and waitForOperation() build on it. Subscribers
 * register a mask and a handler; resubscribe() sends the union of the masks to the server and
 * routes each event to the handlers whose mask covers its facility.
 */
#include "audio/devices/pulsecontext.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/mainloop-api.h>
#include <pulse/operation.h>
#include <pulse/stream.h>
#include <pulse/subscribe.h>
#include <pulse/thread-mainloop.h>
#include <pulse/timeval.h>

#include <algorithm>
#include <chrono>
#include <mutex>

namespace kz {

namespace {

std::mutex g_sharedMutex; // guards g_shared
// Weak, so the connection lives only while some stream or capture holds it, and the next shared()
// after that connects anew.
std::weak_ptr<TPulseContext> g_shared;

void wakeWaiters(pa_threaded_mainloop* mainloop) {
    pa_threaded_mainloop_signal(mainloop, 0);
}

} // namespace

TPulseContext::Lock::Lock(const TPulseContext& owner) : m_mainloop(owner.m_mainloop) {
    pa_threaded_mainloop_lock(m_mainloop);
}

TPulseContext::Lock::~Lock() {
    pa_threaded_mainloop_unlock(m_mainloop);
}

std::shared_ptr<TPulseContext> TPulseContext::shared(TAudioError* error) {
    std::lock_guard guard(g_sharedMutex);
    // A connection that is no longer ready is replaced in g_shared; the old one stays with whoever
    // still holds it.
    if (auto existing = g_shared.lock()) {
        Lock lock(*existing);
        if (existing->isReady()) return existing;
    }
    // A failed connect destroys fresh on return, and the destructor copes with a half-built object
    // by checking m_mainloop and m_context.
    std::shared_ptr<TPulseContext> fresh(new TPulseContext);
    if (!fresh->connect(error)) return nullptr;
    g_shared = fresh;
    return fresh;
}

bool TPulseContext::connect(TAudioError* error) {
    auto fail = [error](const QString& why) {
        if (error) error->message = QStringLiteral("cannot reach the sound server: %1").arg(why);
        return false;
    };
    m_mainloop = pa_threaded_mainloop_new();
    if (!m_mainloop) return fail(QStringLiteral("no memory"));
    m_context = pa_context_new(pa_threaded_mainloop_get_api(m_mainloop), "Kazaguru");
    if (!m_context) return fail(QStringLiteral("no memory"));
    pa_context_set_state_callback(
        m_context, [](pa_context*, void* self) { static_cast<TPulseContext*>(self)->signal(); }, this);
    if (pa_threaded_mainloop_start(m_mainloop) < 0) return fail(QStringLiteral("no mainloop thread"));

    // The connect and the wait run under the lock, as waitFor() requires, with the mainloop thread
    // already running.
    Lock lock(*this);
    // PA_CONTEXT_NOAUTOSPAWN reports a server that is not running instead of starting one.
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return fail(lastError());
    const bool settled = waitFor(
        [this] {
            const pa_context_state_t state = pa_context_get_state(m_context);
            return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
        },
        kConnectTimeoutMs);
    if (!settled) return fail(QStringLiteral("no answer within %1 ms").arg(kConnectTimeoutMs));
    if (!isReady()) return fail(lastError());
    return true;
}

TPulseContext::~TPulseContext() {
    if (!m_mainloop) return;
    if (m_context) {
        // The callbacks are cleared under the lock before disconnecting, so none reaches an object
        // being destroyed.
        pa_threaded_mainloop_lock(m_mainloop);
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
        pa_threaded_mainloop_unlock(m_mainloop);
    }
    pa_threaded_mainloop_stop(m_mainloop);
    pa_threaded_mainloop_free(m_mainloop);
}

bool TPulseContext::isReady() const {
    return m_context && pa_context_get_state(m_context) == PA_CONTEXT_READY;
}

QString TPulseContext::lastError() const {
    // Without a context the text of PA_ERR_INTERNAL is returned.
    return QString::fromUtf8(pa_strerror(m_context ? pa_context_errno(m_context) : PA_ERR_INTERNAL));
}

void TPulseContext::signal() {
    wakeWaiters(m_mainloop);
}

bool TPulseContext::waitFor(const std::function<bool()>& done, int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // pa_threaded_mainloop_wait() has no time limit: a timer on the mainloop wakes us at the
    // deadline (and again if the two clocks disagree), whatever the server does.
    const pa_mainloop_api* api = pa_threaded_mainloop_get_api(m_mainloop);
    pa_time_event* timer = nullptr;
    bool result = false;
    while (true) {
        if (done()) {
            result = true;
            break;
        }
        // The remaining time in microseconds; at zero or below the wait ends with false, even if
        // done() would turn true soon after.
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
        if (left.count() <= 0) break;
        timeval when{};
        // The timer fires 1 ms after the deadline, so the next round finds no time left: with
        // 20000 µs left it is set for 21000 µs from now.
        pa_timeval_add(pa_gettimeofday(&when), pa_usec_t(left.count()) + 1000);
        // One timer serves every round and is re-armed after each wake-up, including those from
        // signal().
        if (timer) {
            api->time_restart(timer, &when);
        } else {
            timer = api->time_new(
                const_cast<pa_mainloop_api*>(api), &when,
                [](pa_mainloop_api*, pa_time_event*, const timeval*, void* mainloop) {
                    wakeWaiters(static_cast<pa_threaded_mainloop*>(mainloop));
                },
                m_mainloop);
        }
        // Releases the mainloop lock while sleeping and takes it back before returning, so done()
        // is always checked under the lock.
        pa_threaded_mainloop_wait(m_mainloop);
    }
    if (timer) api->time_free(timer);
    return result;
}

bool TPulseContext::waitForOperation(pa_operation* operation, int timeoutMs) {
    // A null operation, as from a request that could not be sent, counts as not done.
    if (!operation) return false;
    pa_operation_set_state_callback(
        operation, [](pa_operation*, void* self) { static_cast<TPulseContext*>(self)->signal(); }, this);
    const bool finished = waitFor(
        [this, operation] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING || !isReady(); },
        timeoutMs);
    const bool done = finished && pa_operation_get_state(operation) == PA_OPERATION_DONE;
    pa_operation_set_state_callback(operation, nullptr, nullptr);
    // An operation still running at the timeout is cancelled before its reference is released.
    if (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) pa_operation_cancel(operation);
    pa_operation_unref(operation);
    return done;
}

pa_stream* TPulseContext::newPlaybackStream(std::shared_ptr<TPulseContext>* context,
                                            const TAudioFormat& format, const char* name, QString* why) {
    // *context stays empty on every failure, so a caller never keeps a connection without a
    // stream.
    context->reset();
    // The clamps only keep the casts in range; the check below still rejects a negative rate or a
    // channel count outside 1..255.
    const pa_sample_spec sampleFormat{PA_SAMPLE_S16LE, uint32_t(std::max(0, format.rate)),
                                      uint8_t(std::clamp(format.channels, 0, 255))};
    if (format.channels <= 0 || format.channels > 255 || !pa_sample_spec_valid(&sampleFormat)) {
        *why =
            QStringLiteral("%1 Hz with %2 channels cannot be played").arg(format.rate).arg(format.channels);
        return nullptr;
    }
    TAudioError connectError;
    std::shared_ptr<TPulseContext> live = shared(&connectError);
    if (!live) {
        *why = connectError.message;
        return nullptr;
    }
    pa_stream* stream = nullptr;
    {
        Lock lock(*live);
        stream = pa_stream_new(live->context(), name, &sampleFormat, nullptr);
        if (!stream) *why = live->lastError();
    }
    // The context may go with its last user, which must not happen under its own lock.
    if (stream) *context = std::move(live);
    return stream;
}

bool TPulseContext::connectPlayback(pa_stream** stream, const QString& sink, const pa_buffer_attr& attr,
                                    QString* why) {
    const QByteArray sinkName = sink.toUtf8();
    // An empty sink name passes null: the server's default output.
    const int rc = pa_stream_connect_playback(*stream, sink.isEmpty() ? nullptr : sinkName.constData(), &attr,
                                              PA_STREAM_ADJUST_LATENCY, nullptr, nullptr);
    const bool settled = rc >= 0 && waitFor(
                                        [stream] {
                                            const pa_stream_state_t state = pa_stream_get_state(*stream);
                                            return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
                                        },
                                        kRequestTimeoutMs);
    // Any outcome other than READY closes the stream and leaves *stream null, which callers check.
    if (settled && pa_stream_get_state(*stream) == PA_STREAM_READY) return true;
    *why = rc >= 0 && !settled ? QStringLiteral("no answer from the sound server") : lastError();
    closeStream(stream);
    return false;
}

void TPulseContext::closeStream(pa_stream** stream) {
    if (!*stream) return;
    // All three playback callbacks are cleared before the disconnect, whether or not the caller
    // set them.
    pa_stream_set_state_callback(*stream, nullptr, nullptr);
    pa_stream_set_write_callback(*stream, nullptr, nullptr);
    pa_stream_set_underflow_callback(*stream, nullptr, nullptr);
    pa_stream_disconnect(*stream);
    pa_stream_unref(*stream);
    *stream = nullptr;
}

// ---- server events ----

bool TPulseContext::resubscribe() {
    unsigned mask = 0;
    // The server gets the union of every subscriber's mask; with no subscribers the mask is 0.
    for (const auto& [id, subscriber] : m_subscribers)
        mask |= subscriber.mask;
    pa_context_set_subscribe_callback(
        m_context,
        [](pa_context*, pa_subscription_event_type_t type, uint32_t index, void* self) {
            // A handler gets an event only when its mask has the bit for the event's facility, bit
            // n standing for facility n.
            const int facility = int(type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK);
            for (const auto& [id, subscriber] : static_cast<TPulseContext*>(self)->m_subscribers)
                if (subscriber.mask & (1u << facility)) subscriber.onEvent(int(type), index);
        },
        this);
    // Runs under the lock taken by the caller; the result says whether the server confirmed the
    // new mask.
    return waitForOperation(pa_context_subscribe(m_context, pa_subscription_mask_t(mask), nullptr, nullptr));
}

int TPulseContext::addSubscriber(unsigned mask, EventHandler onEvent) {
    Lock lock(*this);
    const int id = m_nextSubscriber++;
    m_subscribers[id] = {mask, std::move(onEvent)};
    // If the server does not confirm the new mask, the entry is removed again and 0 is returned.
    if (resubscribe()) return id;
    m_subscribers.erase(id);
    return 0;
}

void TPulseContext::removeSubscriber(int id) {
    Lock lock(*this);
    // An unknown id changes nothing and sends no request.
    if (m_subscribers.erase(id) == 0) return;
    // A server that does not answer only sends events nobody listens to any more.
    resubscribe();
}

} // namespace kz
