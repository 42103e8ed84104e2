/*
 * Records from a server source into a ring on the mainloop thread and hands whole blocks of a
 * tenth of a second to a callback on a capture thread. start() takes the shared connection,
 * creates a record stream pinned to its device and waits until it is ready before starting
 * captureLoop(). onRead copies every fragment into m_ring and wakes the thread once a whole block
 * is there. onState marks a failed or terminated stream as ended and wakes the thread too. stop()
 * closes the stream first, then sets m_stop, wakes and joins the thread and drops the context.
 */
#include "audio/devices/pulsecapture.h"

#include "audio/devices/pulsecontext.h"
#include "audio/streams/pushstream.h"

#include <pulse/error.h>
#include <pulse/stream.h>

#include <algorithm>
#include <pthread.h>

namespace kz {

namespace {

constexpr int kRingMs = 2000;

} // namespace

// A block is a tenth of the rate in frames: 44100 / 10 = 4410 frames, 17640 bytes with 4-byte
// frames. The ring holds 2000 ms, 352800 bytes in that format. Both the ring and m_block are
// allocated once here.
TPulseCapture::TPulseCapture(QString device, TCaptureOptions options)
    : m_device(std::move(device)), m_options(options),
      m_blockBytes(qint64(options.format.rate / 10) * options.format.bytesPerFrame()),
      m_ring(std::make_unique<TPushStream>(
          options.format, qint64(options.format.rate) * options.format.bytesPerFrame() * kRingMs / 1000)),
      m_block(size_t(m_blockBytes), 0) {}

TPulseCapture::~TPulseCapture() {
    stop();
}

QString TPulseCapture::errorText() const {
    std::lock_guard guard(m_errorMutex);
    return m_error;
}

void TPulseCapture::setError(const QString& text) {
    std::lock_guard guard(m_errorMutex);
    m_error = text;
}

qint64 TPulseCapture::droppedBytes() const {
    // Counts only drops since start(): the ring's count keeps growing across captures, so the
    // value taken at start() is subtracted.
    return m_ring->droppedBytes() - m_droppedBefore.load();
}

bool TPulseCapture::running() const {
    return m_thread.joinable() && !m_ended.load();
}

bool TPulseCapture::start(BlockCallback callback) {
    // stop() joins any old thread, which must be gone before m_stop and m_ended are cleared below.
    stop();
    setError({});
    m_stop = false;
    m_ended = false;
    const QString what = m_device.isEmpty() ? QStringLiteral("the default capture device")
                                            : QStringLiteral("capture device \"%1\"").arg(m_device);
    if (!callback) {
        setError(QStringLiteral("cannot open %1: no block callback").arg(what));
        return false;
    }
    TAudioError error;
    m_context = TPulseContext::shared(&error);
    if (!m_context) {
        setError(QStringLiteral("cannot open %1: %2").arg(what, error.message));
        return false;
    }
    // Nothing reads or writes the ring between captures.
    m_ring->clear();
    m_droppedBefore = m_ring->droppedBytes();

    {
        TPulseContext::Lock lock(*m_context);
        const pa_sample_spec sampleFormat{PA_SAMPLE_S16LE, uint32_t(m_options.format.rate),
                                          uint8_t(m_options.format.channels)};
        // An invalid rate or channel count leaves m_stream null and keeps its own message, so the
        // generic one below is skipped.
        if (pa_sample_spec_valid(&sampleFormat))
            m_stream = pa_stream_new(m_context->context(), m_options.streamName, &sampleFormat, nullptr);
        else
            setError(QStringLiteral("cannot open %1: %2 Hz with %3 channels cannot be captured")
                         .arg(what)
                         .arg(m_options.format.rate)
                         .arg(m_options.format.channels));
        // Only a failed pa_stream_new reaches this with errorText() still empty.
        if (!m_stream && errorText().isEmpty())
            setError(QStringLiteral("cannot open %1: %2").arg(what, m_context->lastError()));
    }
    // The context may go with its last user, which must not happen under its own lock.
    if (!m_stream) {
        m_context.reset();
        return false;
    }
    {
        TPulseContext::Lock lock(*m_context);
        pa_stream_set_state_callback(m_stream, &TPulseCapture::onState, this);
        pa_stream_set_read_callback(m_stream, &TPulseCapture::onRead, this);
        // One fragment per block: the server hands over about 100 ms at a time.
        pa_buffer_attr attr{};
        attr.maxlength = uint32_t(-1);
        attr.tlength = attr.prebuf = attr.minreq = uint32_t(-1);
        attr.fragsize = uint32_t(m_blockBytes);
        const QByteArray name = m_device.toUtf8();
        // ADJUST_LATENCY makes fragsize the latency the server aims for; DONT_MOVE keeps the
        // stream on its device, so losing the device ends it instead.
        const int flags = PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE;
        int rc = pa_stream_connect_record(m_stream, m_device.isEmpty() ? nullptr : name.constData(), &attr,
                                          pa_stream_flags_t(flags));
        // The wait runs under the lock, which pa_threaded_mainloop_wait releases while sleeping;
        // onState's signal wakes it on each state change.
        bool settled = rc >= 0 && m_context->waitFor(
                                      [this] {
                                          const pa_stream_state_t state = pa_stream_get_state(m_stream);
                                          return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
                                      },
                                      TPulseContext::kRequestTimeoutMs);
        if (!settled || pa_stream_get_state(m_stream) != PA_STREAM_READY) {
            // A connect call that failed and a stream that failed both report the server's error;
            // only a timeout gets its own text.
            const QString why = rc >= 0 && !settled ? QStringLiteral("no answer from the sound server")
                                                    : m_context->lastError();
            setError(QStringLiteral("cannot open %1: %2").arg(what, why));
            // The callbacks are removed before the disconnect so none runs on a stream being
            // freed.
            pa_stream_set_state_callback(m_stream, nullptr, nullptr);
            pa_stream_set_read_callback(m_stream, nullptr, nullptr);
            pa_stream_disconnect(m_stream);
            pa_stream_unref(m_stream);
            m_stream = nullptr;
        }
    }
    if (!m_stream) {
        m_context.reset();
        return false;
    }
    // The callback is moved into the thread and is only ever called there.
    m_thread = std::thread(&TPulseCapture::captureLoop, this, std::move(callback));
    return true;
}

void TPulseCapture::stop() {
    // The stream is closed first, so no more data arrives while the thread winds down.
    closeStream();
    m_stop = true;
    // The wake takes m_wakeMutex after m_stop is set, so the thread either sees the flag at its
    // check or gets the notify.
    wakeCaptureThread();
    if (m_thread.joinable()) m_thread.join();
    m_context.reset();
}

void TPulseCapture::closeStream() {
    if (!m_stream) return;
    TPulseContext::Lock lock(*m_context);
    pa_stream_set_state_callback(m_stream, nullptr, nullptr);
    pa_stream_set_read_callback(m_stream, nullptr, nullptr);
    pa_stream_disconnect(m_stream);
    pa_stream_unref(m_stream);
    m_stream = nullptr;
}

void TPulseCapture::onState(pa_stream* stream, void* self) {
    auto* capture = static_cast<TPulseCapture*>(self);
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) {
        // The exchange lets only the first end record an error; a terminated stream ends without
        // one.
        if (!capture->m_ended.exchange(true) && state == PA_STREAM_FAILED)
            capture->setError(
                QStringLiteral("capture ended: %1")
                    .arg(QString::fromUtf8(pa_strerror(pa_context_errno(pa_stream_get_context(stream))))));
        capture->wakeCaptureThread();
    }
    capture->m_context->signal();
}

void TPulseCapture::onRead(pa_stream* stream, size_t, void* self) {
    auto* capture = static_cast<TPulseCapture*>(self);
    // Zeros for holes, put in pieces of up to 4096 bytes: a hole of 10000 bytes goes in as 4096 +
    // 4096 + 1808.
    static const char kSilence[4096] = {};
    while (pa_stream_readable_size(stream) > 0) {
        const void* data = nullptr;
        size_t bytes = 0;
        if (pa_stream_peek(stream, &data, &bytes) < 0) break;
        // A null data pointer with a nonzero length is a hole; a zero length has nothing to drop.
        if (bytes == 0) break; // nothing there after all
        if (data) {
            capture->m_ring->put(static_cast<const char*>(data), qint64(bytes));
        } else {
            // A hole in the recording: keep the timing with silence of the same length.
            for (size_t left = bytes; left > 0;) {
                const size_t n = std::min(left, sizeof kSilence);
                capture->m_ring->put(kSilence, qint64(n));
                left -= n;
            }
        }
        // Each peeked fragment, data or hole, must be dropped, or the next peek returns the same
        // fragment.
        pa_stream_drop(stream);
    }
    // The thread is woken only for a whole block; less waits for later reads.
    if (capture->m_ring->available() >= capture->m_blockBytes) capture->wakeCaptureThread();
}

void TPulseCapture::wakeCaptureThread() {
    // Taking the mutex between the state change and the notify means the capture thread is either
    // before its check (and sees the change) or already waiting (and gets the notify).
    { std::lock_guard guard(m_wakeMutex); }
    m_wake.notify_one();
}

void TPulseCapture::captureLoop(BlockCallback callback) {
    pthread_setname_np(pthread_self(), "kz-capture");
    char* const block = m_block.data();
    while (true) {
        {
            std::unique_lock lock(m_wakeMutex);
            // The predicate is checked under m_wakeMutex, so a wake between the check and the wait
            // is not lost.
            m_wake.wait(lock, [this] { return m_stop || m_ended || m_ring->available() >= m_blockBytes; });
        }
        // An ended or stopped capture leaves any partial block in the ring undelivered.
        if (m_stop || m_ended) return;
        // Drains every whole block before waiting again, so one wake can deliver several; m_stop
        // is checked between blocks.
        while (!m_stop && m_ring->available() >= m_blockBytes) {
            m_ring->read(block, m_blockBytes);
            callback(block, m_blockBytes);
        }
    }
}

} // namespace kz
