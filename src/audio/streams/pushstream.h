#pragma once
// A push stream: PCM that one thread appends with put() and another pulls with read(), in order.
// The live voice changer's input (pulled by its tempo stream on the capture thread), the monitor
// and the listening output (pulled by a playback) and the call input are push streams.
//
// The bytes sit in a fixed ring allocated at construction: put() and read() never allocate, lock
// or wait, so the capture thread may call either. A put() that does not fit keeps what fits and
// counts the rest as dropped; a read() on a dry stream returns what is there (possibly nothing).
//
// Threads: one producer and one consumer, which may be different threads.
// - put(): the producer only (one thread at a time).
// - read(), clear(): the consumer only (one thread at a time).
// - format(), capacity(), available(), droppedBytes(): any thread (available() is a snapshot).
#include "audio/streams/stream.h"

#include <atomic>
#include <memory>

namespace kz {

class TPushStream : public TAudioStream {
public:
    static constexpr int kDefaultCapacityMs = 2000;

    // capacityBytes is rounded up to whole frames; 0 gives 2 s of audio in this format.
    explicit TPushStream(TAudioFormat format = {}, qint64 capacityBytes = 0);
    TPushStream(const TPushStream&) = delete;
    TPushStream& operator=(const TPushStream&) = delete;

    TAudioFormat format() const override { return m_format; }
    // Whole frames only: at most `bytes` rounded down to frames, and at most what is queued.
    qint64 read(char* dst, qint64 bytes) override;

    // Appends what fits of `bytes` bytes and returns how many were kept; the rest is dropped and
    // counted. A partial frame at the end waits for the next put() to complete it.
    qint64 put(const char* data, qint64 bytes);
    // Discards every whole frame queued now.
    void clear();

    // Bounds the delay that builds up when the producer's clock runs faster than the consumer's:
    // a read() that finds more than `boundBytes` queued first drops the oldest whole frames until
    // `keepBytes` are left (counted in skippedBytes()). 0 leaves the queue alone (the default).
    // Any thread; takes effect at the next read().
    void capLatency(qint64 boundBytes, qint64 keepBytes);
    qint64 skippedBytes() const { return m_skipped.load(std::memory_order_relaxed); }

    qint64 capacity() const { return m_capacity; }
    qint64 available() const;
    // Bytes that put() could not keep since construction.
    qint64 droppedBytes() const { return m_dropped.load(std::memory_order_relaxed); }

private:
    const TAudioFormat m_format;
    const qint64 m_frameBytes;
    const qint64 m_capacity;
    const std::unique_ptr<char[]> m_ring;
    // Running totals of bytes written and read; the ring index is the total modulo the capacity.
    // Each has one writer: m_written the producer, m_read the consumer.
    alignas(64) std::atomic<qint64> m_written{0};
    alignas(64) std::atomic<qint64> m_read{0};
    alignas(64) std::atomic<qint64> m_dropped{0};
    std::atomic<qint64> m_latencyBound{0};
    std::atomic<qint64> m_latencyKeep{0};
    std::atomic<qint64> m_skipped{0};
};

} // namespace kz
