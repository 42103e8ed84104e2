#pragma once
// A single-producer, single-consumer ring of 16-bit stereo frames that carries each frame's number
// on the program's running frame counter, so that a reader knows where every frame it reads stands
// and where frames are missing.
//
// The writer never waits and never allocates: a block that does not fit whole is dropped and
// counted (lostFrames()), and the reader sees the gap as a jump in the frame numbers. Blocks are
// kept as segments of consecutive numbers; a read never crosses from one segment into the next, so
// the frames of one read are consecutive from `firstFrame` on.
//
// Thread rules: write() from one producer thread at a time (the capture thread); read(), skip(),
// available() from one consumer thread at a time; lostFrames() from any thread. The storage is sized at
// construction and never changes.
#include <QtGlobal>
#include <atomic>
#include <cstdint>
#include <vector>

namespace kz {

class TFrameRing {
public:
    // `capacityFrames` frames of storage; `segments` blocks at most in the ring at once.
    explicit TFrameRing(qint64 capacityFrames, int segments = 512);
    TFrameRing(const TFrameRing&) = delete;
    TFrameRing& operator=(const TFrameRing&) = delete;

    // Producer: `frames` interleaved stereo frames numbered firstFrame, firstFrame + 1, ...
    // Kept whole or dropped whole (counted). False when dropped.
    bool write(const int16_t* interleaved, qint64 frames, std::uint64_t firstFrame);

    struct TRead {
        qint64 frames = 0;            // frames copied into the caller's buffer
        std::uint64_t firstFrame = 0; // the number of the first of them
    };
    // Consumer: up to `maxFrames` consecutive frames of the oldest segment.
    TRead read(int16_t* interleaved, qint64 maxFrames);
    // Consumer: frames waiting (all segments).
    qint64 available() const;

    qint64 capacity() const { return m_capacity; }
    // Frames the writer could not keep since construction.
    std::uint64_t lostFrames() const { return m_lost.load(std::memory_order_relaxed); }

private:
    struct Segment {
        std::uint64_t firstFrame = 0;
        qint64 frames = 0;
    };

    qint64 m_capacity;
    std::vector<int16_t> m_data; // 2 x m_capacity samples
    std::vector<Segment> m_segments;
    // Monotonic positions: frames written / read, segments pushed / popped. The writer owns the
    // write positions, the reader the read positions; each publishes with release, reads the
    // other's with acquire.
    std::atomic<std::uint64_t> m_framesIn{0}, m_framesOut{0};
    std::atomic<std::uint64_t> m_segmentsIn{0}, m_segmentsOut{0};
    // The reader's progress inside the oldest segment (reader only).
    qint64 m_segmentTaken = 0;
    std::atomic<std::uint64_t> m_lost{0};
};

} // namespace kz
