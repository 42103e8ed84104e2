#pragma once
// The level arithmetic of the silence detection: the peak of a mixed block, its conversion to and
// from dBFS, a peak hold that the capture thread feeds and the main thread empties, and the
// crossfade that puts the backup programme in place of the mix and back.
//
// Thread rules:
// - blockPeak, peakToDbfs, dbfsToPeak: pure, any thread.
// - TPeakHold: offer() on the capture thread, take() on the main thread; both lock-free.
// - TBlockCrossfade: the capture thread only (its state is the callback's own).
#include <QtGlobal>
#include <atomic>
#include <cstdint>

namespace kz {

inline constexpr int kFullScale = 32768;
// What a block of digital silence reads as: below any threshold the DJ can set.
inline constexpr double kSilentDbfs = -120.0;

// The largest magnitude of `count` samples, 0..32768.
int blockPeak(const int16_t* samples, qint64 count);
double peakToDbfs(int peak);

// The loudest block since the main thread last looked.
class TPeakHold {
public:
    void offer(int peak) noexcept {
        int held = m_peak.load(std::memory_order_relaxed);
        while (held < peak && !m_peak.compare_exchange_weak(held, peak, std::memory_order_relaxed)) {
        }
    }
    // The peak held, and a fresh start; -1 when no block came since the last take.
    int take() noexcept { return m_peak.exchange(-1, std::memory_order_relaxed); }

private:
    std::atomic<int> m_peak{-1};
};

// Stereo frames of the mix blended with a replacement, the replacement's share moving linearly
// towards 1 (while it is wanted) or 0 by one step per frame.
class TBlockCrossfade {
public:
    // The share moves from one end to the other in `frames` frames.
    explicit TBlockCrossfade(int frames) : m_step(1.0 / (frames > 0 ? frames : 1)) {}
    // `mix` (the unrounded programme on the 16-bit scale) becomes mix * (1 - share) + other * share,
    // frame by frame.
    void apply(double* mix, const int16_t* other, qint64 frames, bool wanted);
    // The replacement is not heard at all: the mix goes through untouched.
    bool idle() const { return m_share <= 0.0; }
    double share() const { return m_share; }

private:
    double m_step;
    double m_share = 0.0;
};

} // namespace kz
