#pragma once
// The program bus's look-ahead true-peak limiter: interleaved stereo doubles at the program's rate,
// in place, both channels under one gain. Full scale is the caller's (1.0, or 32768 for samples on
// the 16-bit scale that are not rounded yet).
//
// Detection: each input sample and three points between it and the next (4x oversampling by a
// 12-tap windowed-sinc polyphase interpolator, one phase per quarter sample) give the segment's true
// peak. A frame's needed gain is ceiling / peak of the segments on both sides of it (1.0 when that
// peak is at or below the ceiling).
// Envelope: the needed gain's minimum over the ramp window, an instant attack with an exponential
// release of (1 - gain) (time constant 0.6 x release: with the default 100 ms a reduction of 3 to
// 18 dB is back within 1 dB of unity 60..125 ms after the peak), then a moving average over the
// ramp window. The average of values that are each at or below a frame's need reaches that need by the
// time the frame leaves the look-ahead, and it moves in straight lines: no step in gain.
// Latency: a constant look-ahead of latency() frames whether the limiter is on or off, so switching
// it does not jump in time. Off (or below the ceiling) the samples come out delayed and otherwise
// bit for bit as they went in (gain exactly 1.0).
//
// Thread rules: configure() allocates and resets; call it off the capture thread, never during
// process(). reset() does not allocate: the processing thread's own. process() runs on one thread (the
// capture thread): no allocation, lock or system call. setCeilingDb, setEnabled and the readouts are atomics
// for any thread; a change acts from the next process() call.
#include "audio/dsp/samplepair.h"

#include <QtGlobal>
#include <array>
#include <atomic>
#include <vector>

namespace kz {

class TLimiter {
public:
    static constexpr double kDefaultCeilingDb = -1.0;
    static constexpr double kMinCeilingDb = -12.0;
    static constexpr double kMaxCeilingDb = 0.0;
    static constexpr double kDefaultLookaheadMs = 3.0;
    static constexpr double kMaxLookaheadMs = 5.0;
    static constexpr double kDefaultReleaseMs = 100.0;
    // Taps of each interpolation phase; the detector sees this many frames minus one past a sample.
    static constexpr int kTapsPerPhase = 12;

    explicit TLimiter(int sampleRate = 48000) { configure(sampleRate); }
    TLimiter(const TLimiter&) = delete;
    TLimiter& operator=(const TLimiter&) = delete;

    // Sizes the buffers and clears the state (silence in the look-ahead, unity gain). Look-ahead is
    // clamped to what the detector needs .. kMaxLookaheadMs.
    void configure(int sampleRate, double lookaheadMs = kDefaultLookaheadMs,
                   double releaseMs = kDefaultReleaseMs);

    // Clears the state as configure() does, without allocating: on the processing thread, between
    // two process() calls.
    void reset();

    // Clamped to kMinCeilingDb..kMaxCeilingDb.
    void setCeilingDb(double dBTP);
    double ceilingDb() const { return m_ceilingDb.load(std::memory_order_relaxed); }
    void setEnabled(bool on) { m_enabled.store(on, std::memory_order_relaxed); }
    bool enabled() const { return m_enabled.load(std::memory_order_relaxed); }

    int sampleRate() const { return m_rate; }
    // The constant delay from input to output, in frames.
    int latency() const { return m_latency; }

    // Limits `frames` stereo frames in place; the output is the input of latency() frames before.
    // A block that cannot reach the ceiling while no reduction is under way only goes through the
    // delay.
    void process(double* interleaved, qint64 frames, double fullScale = 1.0);

    // The reduction (dB, 0 or positive) applied to the last frame processed.
    double gainReductionDb() const { return m_reductionDb.load(std::memory_order_relaxed); }
    // The largest reduction applied since the last call (a meter's peak hold), and a fresh start.
    double takePeakReductionDb() { return m_peakReductionDb.exchange(0.0f, std::memory_order_relaxed); }

private:
    struct Frame {
        double left, right;
    };
    // Puts a frame into the look-ahead delay and returns the one that leaves it.
    Frame delayed(const double* frame);
    // The delay and the detector's history for a block that needs no reduction.
    void passThrough(double* interleaved, qint64 frames);
    // Pushes a needed gain into the running minimum over the last m_ramp frames, returns it.
    float slidingMinimum(float need);

    int m_rate = 0;
    int m_latency = 0;
    int m_ramp = 0; // frames of the gain ramp (and of the minimum window)
    double m_releaseCoef = 0;

    std::atomic<float> m_ceilingDb{float(kDefaultCeilingDb)};
    std::atomic<bool> m_enabled{true};
    std::atomic<float> m_reductionDb{0.0f};
    std::atomic<float> m_peakReductionDb{0.0f};

    // Interpolator: the points a quarter, a half and three quarters of a sample after the sixth of
    // the last kTapsPerPhase frames; the frames are written twice so a window is contiguous.
    std::array<std::array<double, kTapsPerPhase>, 3> m_phases{};
    // The most a phase can make of samples bounded by 1 (the sum of its taps' magnitudes).
    double m_overshoot = 1.0;
    std::vector<SamplePair> m_history;
    int m_historyPos = 0;
    double m_previousPeak = 0;

    // The delayed samples.
    std::vector<Frame> m_delay;
    int m_delayPos = 0;

    // Running minimum: a queue of (frame number, need) with rising needs.
    std::vector<float> m_minValue;
    std::vector<qint64> m_minFrame;
    int m_minHead = 0, m_minSize = 0;
    qint64 m_frameNumber = 0;

    double m_released = 1.0; // the envelope after attack and release, before the average
    // Moving average of the envelope over the ramp window.
    std::vector<float> m_window;
    int m_windowPos = 0;
    double m_windowSum = 0;
    int m_belowUnity = 0; // values in the window under 1.0; none means exactly 1.0
};

} // namespace kz
