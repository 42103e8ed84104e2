#include "audio/streams/pushstream.h"

#include <algorithm>
#include <cstring>

namespace kz {

namespace {

qint64 roundedCapacity(const TAudioFormat& format, qint64 capacityBytes) {
    const qint64 frame = std::max(1, format.bytesPerFrame());
    if (capacityBytes <= 0)
        capacityBytes = qint64(std::max(1, format.rate)) * frame * TPushStream::kDefaultCapacityMs / 1000;
    return std::max<qint64>(1, (capacityBytes + frame - 1) / frame) * frame;
}

} // namespace

TPushStream::TPushStream(TAudioFormat format, qint64 capacityBytes)
    : m_format(format), m_frameBytes(std::max(1, format.bytesPerFrame())),
      m_capacity(roundedCapacity(format, capacityBytes)), m_ring(new char[m_capacity]) {}

qint64 TPushStream::available() const {
    // Read position first: from a third thread the two loads are not one snapshot, and this order
    // can only overstate, which the clamp bounds.
    const qint64 read = m_read.load(std::memory_order_acquire);
    return std::clamp<qint64>(m_written.load(std::memory_order_acquire) - read, 0, m_capacity);
}

qint64 TPushStream::put(const char* data, qint64 bytes) {
    if (!data || bytes <= 0) return 0;
    const qint64 written = m_written.load(std::memory_order_relaxed);
    const qint64 free = m_capacity - (written - m_read.load(std::memory_order_acquire));
    // The consumer only ever stops on a frame boundary and the capacity is whole frames, so filling
    // the ring up to the brim also ends on a frame boundary.
    const qint64 n = std::min(bytes, free);
    if (n < bytes) m_dropped.fetch_add(bytes - n, std::memory_order_relaxed);
    const qint64 at = written % m_capacity;
    const qint64 first = std::min(n, m_capacity - at);
    std::memcpy(m_ring.get() + at, data, size_t(first));
    std::memcpy(m_ring.get(), data + first, size_t(n - first));
    m_written.store(written + n, std::memory_order_release);
    return n;
}

void TPushStream::capLatency(qint64 boundBytes, qint64 keepBytes) {
    m_latencyKeep.store(std::clamp<qint64>(keepBytes, 0, std::max<qint64>(0, boundBytes)),
                        std::memory_order_relaxed);
    m_latencyBound.store(std::max<qint64>(0, boundBytes), std::memory_order_relaxed);
}

qint64 TPushStream::read(char* dst, qint64 bytes) {
    if (!dst || bytes <= 0) return 0;
    qint64 read = m_read.load(std::memory_order_relaxed);
    qint64 queued = m_written.load(std::memory_order_acquire) - read;
    if (const qint64 bound = m_latencyBound.load(std::memory_order_relaxed); bound > 0 && queued > bound) {
        // The oldest audio goes: what is heard stays close to what the producer delivers now.
        const qint64 skip =
            (queued - m_latencyKeep.load(std::memory_order_relaxed)) / m_frameBytes * m_frameBytes;
        read += skip;
        queued -= skip;
        m_read.store(read, std::memory_order_release);
        m_skipped.fetch_add(skip, std::memory_order_relaxed);
    }
    const qint64 n = std::min(bytes, queued) / m_frameBytes * m_frameBytes;
    if (n <= 0) return 0;
    const qint64 at = read % m_capacity;
    const qint64 first = std::min(n, m_capacity - at);
    std::memcpy(dst, m_ring.get() + at, size_t(first));
    std::memcpy(dst + first, m_ring.get(), size_t(n - first));
    m_read.store(read + n, std::memory_order_release);
    return n;
}

void TPushStream::clear() {
    const qint64 written = m_written.load(std::memory_order_acquire);
    const qint64 read = m_read.load(std::memory_order_relaxed);
    // A partial frame at the end stays: the producer's next put() completes it.
    m_read.store(read + (written - read) / m_frameBytes * m_frameBytes, std::memory_order_release);
}

} // namespace kz
