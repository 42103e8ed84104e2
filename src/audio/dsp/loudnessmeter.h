#pragma once
// The loudness of the broadcast mix after the limiter, as EBU R128 reads it (libebur128):
// momentary (400 ms), short-term (3 s), integrated and loudness range since the start or the last
// reset, true peak over both channels since the same moment, and a short-term history for a plot.
//
// A value is empty until it is measured: momentary after 400 ms of audio, short-term after 3 s,
// integrated once a gated block is above the absolute gate (-70 LUFS), range once integrated is
// and 3 s have passed since the reset; digital silence gives empty values rather than -inf.
//
// reset() starts integrated, range and true peak over; momentary, short-term and the history keep
// running (they are windows on the recent past, and the plot should not go blank on a reset).
//
// Memory stays bounded however long the show: the integrated and range measurements keep
// histograms, not every block.
//
// Thread rules:
// - feed(): the one measuring thread (never the capture thread: it filters and oversamples).
// - reset(): any thread; the measuring thread carries it out at the start of its next feed().
// - snapshot(), shortTermHistory(): any thread; the measuring thread publishes after each feed()
//   and holds the lock only to copy.
#include <QtGlobal>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace kz {

struct TLoudnessSnapshot {
    std::optional<double> momentary;  // LUFS
    std::optional<double> shortTerm;  // LUFS
    std::optional<double> integrated; // LUFS, since the start or the last reset
    std::optional<double> range;      // LU, since the start or the last reset
    std::optional<double> truePeak;   // dBTP, the higher channel, since the start or the last reset
};

class TLoudnessMeter {
public:
    // One short-term value per second, for the last five minutes.
    static constexpr int kHistorySeconds = 300;

    // Interleaved 16-bit stereo at `sampleRate` (44100 or 48000); throws TKazaguruError otherwise.
    explicit TLoudnessMeter(int sampleRate);
    ~TLoudnessMeter();
    TLoudnessMeter(const TLoudnessMeter&) = delete;
    TLoudnessMeter& operator=(const TLoudnessMeter&) = delete;

    // `frames` stereo frames (2 * frames samples), then a fresh snapshot.
    void feed(const int16_t* samples, qint64 frames);
    void reset() noexcept { m_resetWanted.store(true, std::memory_order_release); }

    TLoudnessSnapshot snapshot() const;
    // kHistorySeconds short-term values, oldest first, the last one taken at the latest whole
    // second of audio fed; empty where nothing was measured (before the start, silence).
    std::vector<std::optional<double>> shortTermHistory() const;

private:
    void restartProgram();
    void feedPart(const int16_t* samples, qint64 frames);
    std::optional<double> shortTermNow();
    void publish();

    int m_rate;
    // libebur128's states (its state type cannot be declared ahead).
    struct TStates;
    std::unique_ptr<TStates> m_states;
    qint64 m_framesFed = 0;
    qint64 m_framesSinceReset = 0;
    qint64 m_framesIntoSecond = 0;
    qint64 m_silentFrames = 0; // the digital silence at the end of what was fed
    std::atomic<bool> m_resetWanted{false};

    mutable std::mutex m_lock;
    TLoudnessSnapshot m_published;                                 // guarded by m_lock
    std::array<std::optional<float>, kHistorySeconds> m_history{}; // ring, guarded by m_lock
    int m_historyNext = 0;                                         // guarded by m_lock
};

} // namespace kz
