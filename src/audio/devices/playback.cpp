/*
 * Plays the source through a stream on the shared server connection, pushed by a thread of its own
 * instead of from the server's write requests. play() creates and connects the stream, then reads
 * the buffer attributes the server granted to size the pull buffer and the low-water mark, and
 * starts playLoop(). The loop polls the writable size under the context's lock, reads the source
 * outside it, scales by the volume or writes silence, and writes under the lock again. The loop
 * ends on stop() (m_stop, woken through m_stopWake), when the server ends the stream (m_ended, set
 * by onState) or on a failed write. stop() joins the thread before closing the stream.
 */
#include "audio/devices/playback.h"

#include "audio/devices/pulsecontext.h"
#include "core/cpustate.h"

#include <pulse/error.h>
#include <pulse/stream.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <pthread.h>

namespace kz {

namespace {

constexpr int kPollMs = 10;
constexpr int kSilenceChunkMs = 20;

// Bytes in ms milliseconds of whole frames: 150 ms at 48000 Hz with 4-byte frames is 7200 frames,
// 28800 bytes.
qint64 bytesFor(const TAudioFormat& format, int ms) {
    return qint64(format.rate) * ms / 1000 * format.bytesPerFrame();
}

} // namespace

TPlayback::TPlayback(TAudioStream* source, QString sink) : m_source(source), m_sink(std::move(sink)) {}

TPlayback::~TPlayback() {
    stop();
}

QString TPlayback::errorText() const {
    std::lock_guard guard(m_errorMutex);
    return m_error;
}

void TPlayback::setError(const QString& text) {
    std::lock_guard guard(m_errorMutex);
    m_error = text;
}

void TPlayback::setVolume(double volume) {
    m_volume = std::isnan(volume) ? 0.0 : std::clamp(volume, 0.0, 1.0);
}

bool TPlayback::isActive() const {
    // A thread that has finished stays joinable until stop() joins it, so m_ended tells apart a
    // loop that ended on its own.
    return m_thread.joinable() && !m_ended.load();
}

bool TPlayback::play(TAudioError* error) {
    if (isActive()) return true;
    stop(); // a stream the server ended
    setError({});
    // Both flags are cleared before the thread starts, or a new loop would leave at once.
    m_stop = false;
    m_ended = false;
    const QString what =
        m_sink.isEmpty() ? QStringLiteral("the default output") : QStringLiteral("output \"%1\"").arg(m_sink);
    auto fail = [&](const QString& why) {
        const QString text = QStringLiteral("cannot play on %1: %2").arg(what, why);
        setError(text);
        if (error) error->message = text;
        m_context.reset();
        return false;
    };
    if (!m_source) return fail(QStringLiteral("no stream"));
    const TAudioFormat format = m_source->format();
    QString why;
    m_stream = TPulseContext::newPlaybackStream(&m_context, format, "Kazaguru output", &why);
    if (!m_stream) return fail(why);
    {
        TPulseContext::Lock lock(*m_context);
        pa_stream_set_state_callback(m_stream, &TPlayback::onState, this);
        // The server keeps about kLatencyMs queued; it starts playing at half of that, which is also
        // the level below which a dry source is covered with silence, so the device never starves.
        const qint64 target = bytesFor(format, kLatencyMs);
        pa_buffer_attr attr{};
        attr.maxlength = uint32_t(-1);
        attr.tlength = uint32_t(target);
        // Half of tlength, rounded down to whole frames: 28800 / 2 = 14400 bytes, 3600 frames of 4
        // bytes.
        attr.prebuf = uint32_t(target / 2 / format.bytesPerFrame() * format.bytesPerFrame());
        attr.minreq = uint32_t(-1);
        attr.fragsize = uint32_t(-1);
        if (m_context->connectPlayback(&m_stream, m_sink, attr, &why)) {
            const pa_buffer_attr* granted = pa_stream_get_buffer_attr(m_stream);
            const qint64 tlength = granted ? qint64(granted->tlength) : target;
            // The granted values are used because the server may adjust what was asked. They stay
            // unset when the connect failed, which the check below reports.
            m_lowWater = granted ? qint64(granted->prebuf) : target / 2;
            // The buffer holds at least one silence chunk, so a full chunk of silence fits when
            // the room allows it.
            m_buffer.assign(size_t(std::max(tlength, bytesFor(format, kSilenceChunkMs))), 0);
        }
    }
    if (!m_stream) return fail(why);
    m_thread = std::thread(&TPlayback::playLoop, this);
    return true;
}

void TPlayback::stop() {
    {
        std::lock_guard guard(m_stopMutex);
        m_stop = true;
    }
    m_stopWake.notify_all();
    if (m_thread.joinable()) m_thread.join();
    // The stream is closed only after the thread is joined, so the loop never touches a freed
    // stream.
    closeStream();
    m_context.reset();
}

void TPlayback::closeStream() {
    if (!m_stream) return;
    TPulseContext::Lock lock(*m_context);
    TPulseContext::closeStream(&m_stream);
}

void TPlayback::onState(pa_stream* stream, void* self) {
    auto* playback = static_cast<TPlayback*>(self);
    const pa_stream_state_t state = pa_stream_get_state(stream);
    // The exchange records only the first failure; TERMINATED ends the loop without an error.
    if (state == PA_STREAM_FAILED && !playback->m_ended.exchange(true))
        playback->setError(
            QStringLiteral("playback ended: %1")
                .arg(QString::fromUtf8(pa_strerror(pa_context_errno(pa_stream_get_context(stream))))));
    if (state == PA_STREAM_TERMINATED) playback->m_ended = true;
    playback->m_context->signal();
}

bool TPlayback::sleepUnlessStopped(int ms) {
    std::unique_lock lock(m_stopMutex);
    // Returns false when stop() woke it; either way the wait lasts at most ms.
    return !m_stopWake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_stop.load(); });
}

void TPlayback::playLoop() {
    pthread_setname_np(pthread_self(), "kz-playback");
    const TAudioFormat format = m_source->format();
    const qint64 frame = format.bytesPerFrame();
    const qint64 minChunk = std::max(frame, bytesFor(format, kPollMs));
    const qint64 silenceChunk = std::max(frame, bytesFor(format, kSilenceChunkMs));
    // The capacity is cut to whole frames, so room and every read are too.
    const qint64 capacity = qint64(m_buffer.size()) / frame * frame;
    char* const buffer = m_buffer.data();
    while (!m_stop && !m_ended) {
        qint64 wanted = 0;
        qint64 queued = 0;
        {
            TPulseContext::Lock lock(*m_context);
            if (pa_stream_get_state(m_stream) != PA_STREAM_READY) break;
            const size_t writable = pa_stream_writable_size(m_stream);
            if (writable == size_t(-1)) break;
            const pa_buffer_attr* attr = pa_stream_get_buffer_attr(m_stream);
            wanted = qint64(writable);
            // Queued is tlength minus the writable space, floored at 0: what the server still
            // holds to play.
            queued = attr ? std::max<qint64>(0, qint64(attr->tlength) - wanted) : 0;
        }
        const qint64 room = std::min(wanted, capacity) / frame * frame;
        // Less than 10 ms of space is not worth a read; the loop waits for the device to play
        // some.
        if (room < minChunk) {
            sleepUnlessStopped(kPollMs);
            continue;
        }
        ClearUpperVectorState(); // the source decodes and resamples in plain SSE code
        qint64 n = std::clamp<qint64>(m_source->read(buffer, room), 0, room) / frame * frame;
        if (n == 0) {
            // A dry source with enough queued only waits. Below the low-water mark, 20 ms of
            // silence is written so the device never starves.
            if (queued >= m_lowWater) {
                sleepUnlessStopped(kPollMs / 2);
                continue;
            }
            n = std::min(room, silenceChunk);
            std::memset(buffer, 0, size_t(n));
        } else if (const double volume = m_volume.load(); volume < 1.0) {
            // Scaling treats the buffer as 16-bit samples and rounds each one: 1001 at volume 0.5
            // becomes 500. At 1.0 the data is left as read.
            auto* samples = reinterpret_cast<int16_t*>(buffer);
            for (qint64 i = 0, count = n / 2; i < count; ++i)
                samples[i] = int16_t(std::lrint(samples[i] * volume));
        }
        // The lock is held only for the write, so reading the source never keeps the mainloop
        // thread waiting.
        TPulseContext::Lock lock(*m_context);
        if (pa_stream_write(m_stream, buffer, size_t(n), nullptr, 0, PA_SEEK_RELATIVE) < 0) break;
    }
    // Marks the end for isActive() whatever the reason, including a stream that left READY.
    m_ended = true;
}

} // namespace kz
