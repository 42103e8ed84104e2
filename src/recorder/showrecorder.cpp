/*
 * Runs the recording on its own thread. start() sets up the state and the first WAV and encoded
 * parts on the caller's thread. run() then wakes every kPoll, or at stop, to drain the ring tap
 * into write() and the encoded queue through the cutter. write() splits the PCM at cut frames,
 * rotates WAV parts and, for chained streams, asks for a new stream shortly before each cut.
 * Encoded pieces marked as starting a part rotate the encoded file. The first error goes through
 * fail(): writes stop, but the thread runs until stop(), which joins it and reports the last
 * parts.
 */
#include "recorder/showrecorder.h"

#include "broadcast/streamrules.h"
#include "core/errors.h"
#include "recorder/partclock.h"
#include "settings/streamformats.h"

#include <algorithm>
#include <pthread.h>
#include <utility>

namespace kz {
namespace {
// A frame is two int16 samples, and the buffers index samples at twice the frame count.
constexpr qint64 kFrameBytes = 4;
// How often the thread looks into the ring: a fraction of the ring, so it never comes near full.
constexpr std::chrono::milliseconds kPoll{50};

// Example: 900000 ms is frame 39690000 at 44100 Hz.
qint64 framesAt(qint64 ms) {
    return ms * kRecorderRate / 1000;
}

uint32_t statedBytes(qint64 bytes) {
    // Sizes beyond what 32 bits hold are clamped to the largest 32-bit value.
    return static_cast<uint32_t>(std::min<qint64>(bytes, 0xFFFFFFFF));
}
} // namespace

TShowRecorder::TShowRecorder(std::chrono::milliseconds headerRefresh) : m_refresh(headerRefresh) {}

TShowRecorder::~TShowRecorder() {
    // Joins the thread and reports the last parts before the members go away.
    stop();
}

QString TShowRecorder::currentFile() const {
    // The recorder thread changes the name at each cut while other threads read it.
    std::lock_guard lock(m_fileLock);
    return m_currentFile;
}

QString TShowRecorder::partPath(const QDateTime& partStart) const {
    return RecordBaseName(m_plan.folder, m_plan.title, partStart) + QStringLiteral(".wav");
}

void TShowRecorder::setCurrentFile(const QString& path) {
    std::lock_guard lock(m_fileLock);
    m_currentFile = path;
}

void TShowRecorder::start(const TRecordingPlan& plan) {
    if (isRecording()) return;
    // What a stop left behind (a block the capture thread was copying as the tap went off) is not
    // part of this recording.
    m_buffer.resize(8192 * 2);
    // The buffer holds 8192 frames of two samples, so each read fills it at most.
    while (m_tap.ring().read(m_buffer.data(), 8192).frames > 0) {
    }
    m_plan = plan;
    m_written = 0;
    m_haveFrame = false;
    // Cleared per recording, so fail() reports once per recording, not once per object.
    m_failed.store(false, std::memory_order_release);
    const qint64 firstCut = FirstCutMs(plan.start, plan.splitSeconds);
    m_nextCutMs = firstCut;
    m_nextCut = firstCut > 0 ? framesAt(firstCut) : -1;
    // m_running is still false here, so a failing openPart() throws out of start() instead of
    // calling fail().
    if (plan.wave) openPart(plan.start); // throws: nothing runs
    if (plan.encoded) {
        try {
            openEncodedPart(plan.start);
            // Chunks left from an earlier recording are dropped before the encoder attaches.
            while (m_encodedQueue->pop()) {
            }
            if (!encodedSource.attach) throw TKazaguruError(QStringLiteral("No encoder for the recording."));
            encodedSource.attach(*plan.encoded, m_encodedQueue);
            m_attached = true;
            // Joining a stream that runs already (on air): its header first.
            m_encodedQueue->setRestartHeader(encodedSource.header ? encodedSource.header(m_encodedQueue)
                                                                  : QByteArray());
            m_encodedQueue->setAccepting(true);
        } catch (...) {
            // Both parts are discarded so that a failed start leaves no files behind.
            if (m_encodedPart) m_encodedPart->discard();
            m_encodedPart.reset();
            if (m_part) m_part->discard();
            m_part.reset();
            setCurrentFile({});
            throw;
        }
    }
    m_cutter.reset();
    m_chains = false;
    m_chainAsked = false;
    if (plan.encoded && firstCut > 0) {
        const qint64 every = qint64(plan.splitSeconds) * 1000;
        const TEncoderKind kind = plan.encoded->Kind;
        // Every kind except MP3 and AAC is cut by chaining streams.
        m_chains = kind != ekMP3 && kind != ekAAC;
        m_cutter.emplace(kind == ekMP3   ? TFraming::Mpeg
                         : kind == ekAAC ? TFraming::Adts
                                         : TFraming::Ogg,
                         firstCut, every);
    }
    // The ring's loss count keeps running across recordings; lostFrames() subtracts this baseline.
    m_lostAtStart = m_tap.ring().lostFrames();
    m_stop = false;
    // Set before the thread starts, so later part failures go through fail() rather than throwing.
    m_running.store(true, std::memory_order_release);
    // Without a WAV the bus still keeps the clock of an Ogg recording's chains.
    m_tap.setEnabled(true);
    m_thread = std::thread([this] { run(); });
}

void TShowRecorder::stop() {
    if (!m_thread.joinable()) return;
    // Disabling the tap first means no new blocks arrive while the thread makes its final drain.
    m_tap.setEnabled(false);
    // The run's last bytes (an Ogg stream's end) go into the queue before the thread's last look.
    if (std::exchange(m_attached, false) && encodedSource.detach) encodedSource.detach(m_encodedQueue);
    {
        std::lock_guard lock(m_wakeLock);
        // Set under the lock so the waiting thread cannot miss the flag between its test and its
        // wait.
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
    // Cleared only after the join, so isRecording() stays true while the last bytes are written.
    m_running.store(false, std::memory_order_release);
    m_encodedQueue->setAccepting(false);
    // The last parts are told here, so that they come before whatever follows the stop.
    for (QString* last : {&m_lastPart, &m_lastEncodedPart})
        if (!last->isEmpty() && onPartFinished) onPartFinished(std::exchange(*last, {}));
}

void TShowRecorder::run() {
    pthread_setname_np(pthread_self(), "kz-recorder");
    m_lastSync = std::chrono::steady_clock::now();
    for (;;) {
        bool stopping;
        {
            std::unique_lock lock(m_wakeLock);
            // The wait ends either after kPoll or as soon as stop() sets m_stop.
            stopping = m_wake.wait_for(lock, kPoll, [this] { return m_stop; });
        }
        // Both drains run even when stopping, so everything handed over before stop() reaches the
        // files.
        drain();
        drainEncoded();
        if (stopping) break;
        if (std::chrono::steady_clock::now() - m_lastSync >= m_refresh) syncHeader();
    }
    // The paths are kept for stop() to report on its own thread, after the join.
    m_lastPart = closePart();
    if (m_cutter)
        for (const auto& piece : m_cutter->finish())
            placeEncoded(piece);
    m_lastEncodedPart = closeEncodedPart();
}

void TShowRecorder::drainEncoded() {
    while (const auto chunk = m_encodedQueue->pop()) {
        if (!m_cutter) {
            // Without parts, chunks go straight into the single file.
            appendEncoded(*chunk);
            continue;
        }
        for (const auto& piece : m_cutter->push(chunk->constData(), chunk->size()))
            placeEncoded(piece);
    }
}

void TShowRecorder::placeEncoded(const TFrameCutter::TPiece& piece) {
    if (piece.startsPart) {
        if (const QString done = closeEncodedPart(); !done.isEmpty() && onPartFinished) onPartFinished(done);
        // After a failure no new file is opened, and appendEncoded() drops the bytes.
        if (!failed()) openEncodedPart(m_plan.start.addMSecs(m_cutter->partStartMs()));
    }
    appendEncoded(piece.bytes);
}

void TShowRecorder::appendEncoded(const QByteArray& bytes) {
    if (!m_encodedPart || failed() || bytes.isEmpty()) return;
    // The first failing write reports once; later appends return early through failed().
    if (!m_encodedPart->append(bytes.constData(), bytes.size()))
        fail(QStringLiteral("Cannot write \"%1\": %2")
                 .arg(m_encodedPart->fileName(), m_encodedPart->errorText()));
}

void TShowRecorder::openEncodedPart(const QDateTime& partStart) {
    const QString path = RecordBaseName(m_plan.folder, m_plan.title, partStart) +
                         QString::fromLatin1(StreamFormat(m_plan.encoded->Kind).extension);
    try {
        m_encodedPart = std::make_unique<TRecordingFile>(path);
        // currentFile() names the encoded part only when there is no WAV.
        if (!m_plan.wave) setCurrentFile(path);
    } catch (const TKazaguruError& e) {
        // Throws only from start(); on the thread a failure marks the recording failed.
        if (!m_running.load(std::memory_order_acquire)) throw;
        fail(e.message());
    }
}

QString TShowRecorder::closeEncodedPart() {
    if (!m_encodedPart) return {};
    const QString path = m_encodedPart->fileName();
    const bool empty = m_encodedPart->size() == 0;
    m_encodedPart->close(); // one that never got a byte is removed
    m_encodedPart.reset();
    if (!m_plan.wave) setCurrentFile({});
    // An empty path tells callers there is nothing to report.
    return empty ? QString() : path;
}

void TShowRecorder::drain() {
    for (;;) {
        const auto r = m_tap.ring().read(m_buffer.data(), qint64(m_buffer.size() / 2));
        if (r.frames == 0) return;
        if (!m_haveFrame) {
            m_haveFrame = true;
            // The first block read sets the frame numbering; later blocks are compared with it.
            m_expected = r.firstFrame;
        }
        if (r.firstFrame > m_expected) {
            // Frames the ring could not keep: silence in their place keeps the parts on the clock.
            std::vector<int16_t> silence(
                std::size_t(std::min<std::uint64_t>(r.firstFrame - m_expected, kRecorderRingFrames)) * 2);
            qint64 gap = qint64(r.firstFrame - m_expected);
            while (gap > 0) {
                const qint64 n = std::min<qint64>(gap, qint64(silence.size() / 2));
                write(silence.data(), n);
                gap -= n;
            }
        }
        m_expected = r.firstFrame + std::uint64_t(r.frames);
        write(m_buffer.data(), r.frames);
    }
}

void TShowRecorder::write(const int16_t* frames, qint64 count) {
    // The request goes out once per cut, when this block reaches within kChainLead (8820 frames)
    // of it.
    if (m_chains && !m_chainAsked && m_nextCut >= 0 && m_written + count >= m_nextCut - kChainLead) {
        m_chainAsked = true;
        m_cutter->armCut();
        if (encodedSource.chain) encodedSource.chain(m_encodedQueue);
    }
    while (count > 0) {
        // Example: 2645000 frames written, a cut at 2646000 and a block of 4096: 1000 frames end
        // this part, and 3096 start the next.
        const qint64 room = m_nextCut < 0 ? count : std::min(count, m_nextCut - m_written);
        append(frames, room);
        m_written += room;
        frames += room * 2;
        count -= room;
        if (m_written == m_nextCut) {
            if (const QString done = closePart(); !done.isEmpty() && onPartFinished) onPartFinished(done);
            const QDateTime partStart = m_plan.start.addMSecs(m_nextCutMs);
            // The next cut comes from milliseconds since the start, so rounding does not add up
            // over many parts.
            m_nextCutMs += qint64(m_plan.splitSeconds) * 1000;
            m_nextCut = framesAt(m_nextCutMs);
            m_chainAsked = false;
            // Cut bookkeeping runs without a WAV too, so chain requests keep the clock.
            if (!failed() && m_plan.wave) openPart(partStart);
        }
    }
}

void TShowRecorder::append(const int16_t* frames, qint64 count) {
    if (!m_part || failed() || count <= 0) return;
    if (!m_part->append(reinterpret_cast<const char*>(frames), count * kFrameBytes))
        fail(QStringLiteral("Cannot write \"%1\": %2").arg(m_part->fileName(), m_part->errorText()));
}

void TShowRecorder::openPart(const QDateTime& partStart) {
    const QString path = partPath(partStart);
    try {
        auto part = std::make_unique<TRecordingFile>(path);
        // A header stating zero bytes is written first; syncHeader() and closePart() bring it up
        // to date.
        if (!part->append(WriteWaveHeader(0).constData(), kWaveHeaderSize)) {
            const QString why = part->errorText();
            part->discard();
            throw TKazaguruError(QStringLiteral("Cannot write \"%1\": %2").arg(path, why));
        }
        m_part = std::move(part);
        // The new part has not had its size stated yet.
        m_statedBytes = 0;
        setCurrentFile(path);
    } catch (const TKazaguruError& e) {
        // The first part fails in start(), on the main thread, which tells the DJ itself.
        if (!m_running.load(std::memory_order_acquire)) throw;
        fail(e.message());
    }
}

QString TShowRecorder::closePart() {
    if (!m_part) return {};
    const qint64 bytes = std::max<qint64>(0, m_part->size() - kWaveHeaderSize);
    const QString path = m_part->fileName();
    // A part holding only its header is removed instead of kept.
    if (bytes == 0)
        m_part->discard();
    else
        m_part->close(WriteWaveHeader(statedBytes(bytes)));
    m_part.reset();
    setCurrentFile({});
    return bytes > 0 ? path : QString();
}

void TShowRecorder::syncHeader() {
    m_lastSync = std::chrono::steady_clock::now();
    if (!m_part || failed()) return;
    const qint64 bytes = std::max<qint64>(0, m_part->size() - kWaveHeaderSize);
    // A failed refresh is tried again next time; the close writes the header in any case.
    if (bytes != m_statedBytes && m_part->syncHeader(WriteWaveHeader(statedBytes(bytes))))
        m_statedBytes = bytes;
}

void TShowRecorder::fail(const QString& message) {
    // Only the first failure reaches onFailed.
    if (m_failed.exchange(true, std::memory_order_acq_rel)) return;
    if (onFailed) onFailed(message);
}

} // namespace kz
