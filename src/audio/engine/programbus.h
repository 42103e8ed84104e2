#pragma once
// The program bus: where the capture callback's work ends. Each block of the finished program
// (16-bit stereo at the capture rate, after the limiter and the anti-Nyquist filter) gets the next
// numbers of a running frame counter and goes to every tap: the monitor, the encoders, the meters,
// the loudness meter, the recorder, the air check. Two taps can be lined up by the numbers.
//
// A tap on the capture thread only copies (into its ring or its consumer's queue); the work is done
// on the consumer's own thread. A TRingTap keeps every frame for one reader until its ring is full;
// then whole blocks are dropped and counted (the reader sees the jump in the numbers).
//
// Thread rules:
// - publish(): the capture thread, under the capture callback's lock (one block at a time).
// - add()/remove(): the main thread, under the same lock (TAudioEngine::addTap/removeTap), so a
//   tap is never called after remove() returns; the list is sized at construction (kMaxTaps).
// - framesPublished(): any thread.
// - TRingTap: take() on the capture thread; setEnabled() any thread; its ring's reader on one
//   consumer thread (framering.h).
#include "core/framering.h"

#include <QtGlobal>
#include <array>
#include <atomic>
#include <cstdint>

namespace kz {

class TBusTap {
public:
    virtual ~TBusTap() = default;
    // Capture thread: one block of the program. Copy it or leave it; never wait, lock or allocate.
    virtual void take(const int16_t* interleaved, qint64 frames, std::uint64_t firstFrame) = 0;
};

// The program kept in a ring for a reader on another thread.
class TRingTap : public TBusTap {
public:
    // `capacityFrames`: how far the reader may fall behind before blocks are lost.
    explicit TRingTap(qint64 capacityFrames, bool enabled = true)
        : m_ring(capacityFrames), m_enabled(enabled) {}
    void take(const int16_t* interleaved, qint64 frames, std::uint64_t firstFrame) override {
        if (m_enabled.load(std::memory_order_relaxed)) m_ring.write(interleaved, frames, firstFrame);
    }
    // While off, the ring gets nothing (and counts nothing lost).
    void setEnabled(bool on) { m_enabled.store(on, std::memory_order_relaxed); }
    bool enabled() const { return m_enabled.load(std::memory_order_relaxed); }
    TFrameRing& ring() { return m_ring; }
    const TFrameRing& ring() const { return m_ring; }

private:
    TFrameRing m_ring;
    std::atomic<bool> m_enabled;
};

class TProgramBus {
public:
    static constexpr int kMaxTaps = 16;

    // False when the list is full or the tap is there already.
    bool add(TBusTap& tap);
    void remove(TBusTap& tap);

    // Numbers the block and gives it to every tap.
    void publish(const int16_t* interleaved, qint64 frames);
    // Frames published since the start: the number the next block's first frame gets.
    std::uint64_t framesPublished() const { return m_frames.load(std::memory_order_relaxed); }

private:
    std::array<TBusTap*, kMaxTaps> m_taps{};
    int m_count = 0;
    std::atomic<std::uint64_t> m_frames{0};
};

} // namespace kz
