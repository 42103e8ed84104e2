#pragma once
// Talk-over ducking: while the live input (the side chain) speaks, the gain of the ducked sources
// (player, pads, virtual mix; never the call) goes down to Depth, and back to unity after it stops.
//
// Side chain: interleaved float stereo, full scale 1.0. Its level is the mean square of both
// channels smoothed with a 10 ms time constant, so the zero crossings of a voice do not close it.
// The voice counts as present while that level is above Threshold and for Hold (200 ms) after, so
// the gaps between words do not pump.
// Gain: moves in dB at a constant rate, the whole depth in Attack going down and in Release coming
// back (after the hold); it lands on exactly Depth and exactly 1.0. Off: the gain returns to unity
// at the release rate if the duck was open, and stays exactly 1.0.
//
// Thread rules: configure() resets the state; call it off the capture thread, never during
// process(). process() and applyGains() run on the capture thread: no allocation, lock or system
// call. The setters and gain() are atomics for any thread; a change acts from the next block.
#include <QtGlobal>
#include <atomic>

namespace kz {

class TDucker {
public:
    static constexpr double kDefaultThresholdDbfs = -30.0;
    static constexpr double kDefaultDepthDb = -12.0;
    static constexpr double kDefaultAttackMs = 50.0;
    static constexpr double kDefaultReleaseMs = 600.0;
    static constexpr double kHoldMs = 200.0;
    static constexpr double kLevelTimeMs = 10.0;

    explicit TDucker(int sampleRate = 48000) { configure(sampleRate); }
    TDucker(const TDucker&) = delete;
    TDucker& operator=(const TDucker&) = delete;

    // Sets the rate and clears the state (no voice, unity gain).
    void configure(int sampleRate);
    int sampleRate() const { return m_rate; }

    void setEnabled(bool on) { m_enabled.store(on, std::memory_order_relaxed); }
    bool enabled() const { return m_enabled.load(std::memory_order_relaxed); }
    void setThresholdDbfs(double dBFS) { m_thresholdDbfs.store(float(dBFS), std::memory_order_relaxed); }
    // Clamped to -60..0 dB.
    void setDepthDb(double dB);
    // Clamped to 1 ms .. 10 s.
    void setAttackMs(double ms);
    void setReleaseMs(double ms);

    // Reads `frames` side-chain frames and writes the gain for each frame into `gains` (the
    // caller's buffer of at least `frames` floats).
    void process(const float* sideChain, qint64 frames, float* gains);
    // Multiplies each stereo frame of `interleaved` by its gain.
    static void applyGains(float* interleaved, const float* gains, qint64 frames);

    // The gain of the last frame processed (1.0 when not ducking).
    float gain() const { return m_lastGain.load(std::memory_order_relaxed); }

private:
    static double clampMs(double ms);

    int m_rate = 0;
    std::atomic<bool> m_enabled{true};
    std::atomic<float> m_thresholdDbfs{float(kDefaultThresholdDbfs)};
    std::atomic<float> m_depthDb{float(kDefaultDepthDb)};
    std::atomic<float> m_attackMs{float(kDefaultAttackMs)};
    std::atomic<float> m_releaseMs{float(kDefaultReleaseMs)};
    std::atomic<float> m_lastGain{1.0f};

    double m_levelCoef = 0; // the mean square's smoothing per frame
    double m_meanSquare = 0;
    qint64 m_holdFrames = 0;
    qint64 m_holdLeft = 0; // frames of voice still counted after the level fell
    double m_gain = 1.0;
};

} // namespace kz
