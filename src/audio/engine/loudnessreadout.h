#pragma once
// What the meters show of the program's loudness and of the limiter, made on the meters' tick: the
// figures as texts ("—" until measured), the short-term history for the plot, the target line, and
// the limiter's gain reduction held at its peak for a while so a short grab can be read.
//
// Threads: main thread only (the watch and the limiter are read through their any-thread calls).
#include <QString>
#include <optional>
#include <vector>

namespace kz {

class TLimiter;
class TLoudnessWatch;

struct TLoudnessReadout {
    QString momentary, shortTerm, integrated, range, truePeak;
    std::vector<std::optional<double>> history; // LUFS, one a second, oldest first
    int targetLufs = -16;
    double reductionDb = 0; // held, 0 or positive
};

// The limiter's reduction as a meter holds it: a new peak shows at once and stays kHoldTicks
// ticks, then the figure falls kFallDbPerTick a tick towards what the limiter does now.
class TReductionHold {
public:
    static constexpr int kHoldTicks = 25; // 1.5 s at 60 ms
    static constexpr double kFallDbPerTick = 0.5;
    // `peakDb`: the largest reduction since the last tick. Returns the figure to show.
    double tick(double peakDb);
    double value() const { return m_held; }

private:
    double m_held = 0;
    int m_holdLeft = 0;
};

class TLoudnessReadoutMaker {
public:
    TLoudnessReadoutMaker(const TLoudnessWatch& watch, TLimiter& limiter)
        : m_watch(watch), m_limiter(limiter) {}
    // One meters' tick; the history is copied only every `kHistoryTicks` ticks (it moves once a
    // second).
    const TLoudnessReadout& tick(int targetLufs);
    static constexpr int kHistoryTicks = 8;

private:
    const TLoudnessWatch& m_watch;
    TLimiter& m_limiter;
    TReductionHold m_hold;
    TLoudnessReadout m_readout;
    int m_ticks = 0;
};

} // namespace kz
