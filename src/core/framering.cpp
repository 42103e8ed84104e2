/*
 * Frames live in a flat buffer of two samples each, indexed modulo capacity, beside a ring of
 * segment records. write() copies one block and appends one segment; read() drains the oldest
 * segment piece by piece. Positions are free-running 64-bit counters, so in minus out is the fill
 * level and no slot is kept empty to tell full from empty.
 */
#include "core/framering.h"

#include <algorithm>
#include <cstring>

namespace kz {

// Both sizes are clamped to at least 1, so the modulo steps never divide by zero.
TFrameRing::TFrameRing(qint64 capacityFrames, int segments)
    : m_capacity(std::max<qint64>(1, capacityFrames)), m_data(size_t(2 * m_capacity)),
      m_segments(size_t(std::max(1, segments))) {}

bool TFrameRing::write(const int16_t* interleaved, qint64 frames, std::uint64_t firstFrame) {
    if (frames <= 0) return true;
    const std::uint64_t in = m_framesIn.load(std::memory_order_relaxed);
    const std::uint64_t out = m_framesOut.load(std::memory_order_acquire);
    const std::uint64_t segIn = m_segmentsIn.load(std::memory_order_relaxed);
    const std::uint64_t segOut = m_segmentsOut.load(std::memory_order_acquire);
    // The reader's positions are loaded with acquire, so every slot it has released may be
    // overwritten; a block that would overfill either ring is refused whole.
    if (qint64(in - out) + frames > m_capacity || segIn - segOut >= m_segments.size()) {
        m_lost.fetch_add(std::uint64_t(frames), std::memory_order_relaxed);
        return false;
    }
    // Wrap example: capacity 100, in 190, 30 frames: at is 90, ten frames go to the end and twenty
    // to the start, each 4 bytes.
    const qint64 at = qint64(in % std::uint64_t(m_capacity));
    const qint64 first = std::min(frames, m_capacity - at);
    std::memcpy(m_data.data() + 2 * at, interleaved, size_t(first) * 4);
    if (first < frames) std::memcpy(m_data.data(), interleaved + 2 * first, size_t(frames - first) * 4);
    // The segment record is filled before m_segmentsIn is published with release, so the reader
    // never sees it half-written.
    m_segments[segIn % m_segments.size()] = Segment{firstFrame, frames};
    m_framesIn.store(in + std::uint64_t(frames), std::memory_order_release);
    m_segmentsIn.store(segIn + 1, std::memory_order_release);
    return true;
}

TFrameRing::TRead TFrameRing::read(int16_t* interleaved, qint64 maxFrames) {
    TRead r;
    const std::uint64_t segOut = m_segmentsOut.load(std::memory_order_relaxed);
    if (maxFrames <= 0 || segOut == m_segmentsIn.load(std::memory_order_acquire)) return r;
    const Segment& segment = m_segments[segOut % m_segments.size()];
    const std::uint64_t out = m_framesOut.load(std::memory_order_relaxed);
    // A segment may be drained over several reads: frames 1000 to 1099 read 40 at a time give
    // 1000, 1040, 1080, the last read taking 20.
    r.frames = std::min(maxFrames, segment.frames - m_segmentTaken);
    r.firstFrame = segment.firstFrame + std::uint64_t(m_segmentTaken);
    const qint64 at = qint64(out % std::uint64_t(m_capacity));
    const qint64 first = std::min(r.frames, m_capacity - at);
    std::memcpy(interleaved, m_data.data() + 2 * at, size_t(first) * 4);
    if (first < r.frames) std::memcpy(interleaved + 2 * first, m_data.data(), size_t(r.frames - first) * 4);
    m_segmentTaken += r.frames;
    if (m_segmentTaken == segment.frames) {
        m_segmentTaken = 0;
        // The segment slot is released only once fully drained, so the writer cannot reuse a
        // record the reader still uses.
        m_segmentsOut.store(segOut + 1, std::memory_order_release);
    }
    m_framesOut.store(out + std::uint64_t(r.frames), std::memory_order_release);
    return r;
}

qint64 TFrameRing::available() const {
    // Valid on the consumer side only: the read position is loaded relaxed, as the reader owns it.
    return qint64(m_framesIn.load(std::memory_order_acquire) - m_framesOut.load(std::memory_order_relaxed));
}

} // namespace kz
