/*
 * Opens a short-latency playback stream on the shared server connection and fills it only from
 * inside the server's write requests, on the mainloop thread. start() creates the stream through
 * TPulseContext::newPlaybackStream, registers the state, write and underflow callbacks, and
 * connects with a buffer sized from the latency. stop() closes the stream under the context's lock
 * and then drops the context. m_running is the shared flag: start() sets it before connecting, and
 * closeStream(), a failed connect and onState on a failed or terminated stream clear it.
 * Underflows are only counted.
 */
#include "audio/devices/padoutput.h"

#include "audio/devices/pulsecontext.h"

#include <pulse/error.h>
#include <pulse/stream.h>

#include <algorithm>
#include <cstring>

namespace kz {

namespace {

// The server asks for more whenever this much has been played: small requests keep the queue
// close to the target latency.
constexpr int kRequestMs = 5;

// Bytes in ms milliseconds of whole frames; dividing by 1000 before multiplying by the frame size
// keeps the result a multiple of a frame. At 44100 Hz with 4-byte frames, 5 ms gives 44100*5/1000
// = 220 frames, 880 bytes.
uint32_t bytesFor(const TAudioFormat& format, int ms) {
    return uint32_t(qint64(format.rate) * ms / 1000 * format.bytesPerFrame());
}

} // namespace

TPadOutput::TPadOutput(TAudioStream* source, QString sink, int latencyMs)
    : m_source(source), m_sink(std::move(sink)), m_latencyMs(std::max(kRequestMs * 2, latencyMs)) {}

TPadOutput::~TPadOutput() {
    stop();
}

QString TPadOutput::errorText() const {
    std::lock_guard guard(m_errorMutex);
    return m_error;
}

void TPadOutput::setError(const QString& text) {
    std::lock_guard guard(m_errorMutex);
    m_error = text;
}

bool TPadOutput::isActive() const {
    return m_running.load();
}

bool TPadOutput::start(TAudioError* error) {
    if (isActive()) return true;
    // A stream the server ended leaves m_stream and m_context set with m_running false; stop()
    // releases them before a new stream is made.
    stop(); // a stream the server ended
    setError({});
    const QString what =
        m_sink.isEmpty() ? QStringLiteral("the default output") : QStringLiteral("output \"%1\"").arg(m_sink);
    auto fail = [&](const QString& why) {
        const QString text = QStringLiteral("cannot play the effect pads on %1: %2").arg(what, why);
        setError(text);
        if (error) error->message = text;
        // The context is dropped outside any Lock, since it may be destroyed here with its last
        // user.
        m_context.reset();
        return false;
    };
    if (!m_source) return fail(QStringLiteral("no stream"));
    const TAudioFormat format = m_source->format();
    QString why;
    m_stream = TPulseContext::newPlaybackStream(&m_context, format, "Kazaguru effect pads", &why);
    if (!m_stream) return fail(why);
    {
        TPulseContext::Lock lock(*m_context);
        m_running = true; // before the first write request, which may come during the connect
        pa_stream_set_state_callback(m_stream, &TPadOutput::onState, this);
        pa_stream_set_write_callback(m_stream, &TPadOutput::onWrite, this);
        pa_stream_set_underflow_callback(m_stream, &TPadOutput::onUnderflow, this);
        // The whole latency (our queue and the device's) is tlength; playing starts with the first
        // request filled, and a late request only delays, never drops, what follows.
        pa_buffer_attr attr{};
        // -1 lets the server choose maxlength and fragsize.
        attr.maxlength = uint32_t(-1);
        attr.tlength = bytesFor(format, m_latencyMs);
        // prebuf equals minreq, so playing starts as soon as one request's worth is queued.
        attr.prebuf = bytesFor(format, kRequestMs);
        attr.minreq = bytesFor(format, kRequestMs);
        attr.fragsize = uint32_t(-1);
        // On failure connectPlayback has already closed the stream and nulled m_stream, which the
        // check after the block turns into an error.
        if (!m_context->connectPlayback(&m_stream, m_sink, attr, &why)) m_running = false;
    }
    if (!m_stream) return fail(why);
    return true;
}

void TPadOutput::stop() {
    // The context is locked only when a stream exists; after a failed start() both are already
    // gone.
    if (m_stream) {
        TPulseContext::Lock lock(*m_context);
        closeStream();
    }
    m_context.reset();
}

void TPadOutput::closeStream() {
    m_running = false;
    TPulseContext::closeStream(&m_stream);
}

void TPadOutput::onState(pa_stream* stream, void* self) {
    auto* output = static_cast<TPadOutput*>(self);
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) {
        // The exchange lets only the first end of a running stream record an error; a TERMINATED
        // state, as after a disconnect, leaves errorText() alone.
        if (output->m_running.exchange(false) && state == PA_STREAM_FAILED)
            output->setError(
                QStringLiteral("the effect pads' output ended: %1")
                    .arg(QString::fromUtf8(pa_strerror(pa_context_errno(pa_stream_get_context(stream))))));
    }
    // Wakes a waitFor() in connectPlayback that is waiting for the stream to settle.
    output->m_context->signal();
}

void TPadOutput::onUnderflow(pa_stream*, void* self) {
    ++static_cast<TPadOutput*>(self)->m_underflows;
}

void TPadOutput::onWrite(pa_stream* stream, size_t bytes, void* self) {
    auto* output = static_cast<TPadOutput*>(self);
    const qint64 frame = output->m_source->format().bytesPerFrame();
    // The request is filled in the pieces pa_stream_begin_write hands out; each is cut to whole
    // frames, so a remainder smaller than a frame ends the loop.
    while (bytes >= size_t(frame)) {
        void* data = nullptr;
        size_t n = bytes;
        if (pa_stream_begin_write(stream, &data, &n) < 0 || !data) return;
        // With 4-byte frames, a request of 1000 bytes and a server buffer of 1002 give n = 1000; a
        // buffer of 3 gives 0, and the write is cancelled.
        n = std::min(n, bytes) / size_t(frame) * size_t(frame);
        if (n == 0) {
            pa_stream_cancel_write(stream);
            return;
        }
        const qint64 got =
            std::clamp<qint64>(output->m_source->read(static_cast<char*>(data), qint64(n)), 0, qint64(n));
        std::memset(static_cast<char*>(data) + got, 0, n - size_t(got)); // a dry source plays silence
        if (pa_stream_write(stream, data, n, nullptr, 0, PA_SEEK_RELATIVE) < 0) return;
        bytes -= n;
    }
}

} // namespace kz
