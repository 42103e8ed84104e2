#pragma once
// The decision of the silence detection: how long the broadcast mix has stayed below the threshold,
// when that becomes a silence to act on, and when it is over (the mix above the threshold for
// kRecoverySeconds in a row). It measures nothing itself: each look hands it the mix's loudest
// block since the last look and the time that passed.
//
// Threads: main thread only.
#include <optional>

namespace kz {

// In the order of ComboSilenceAction's items.
enum class TSilenceAction { Notify, Backup, Stop };

struct TSilenceSettings {
    bool enabled = false;
    int thresholdDbfs = -50;
    int seconds = 20;
    TSilenceAction action = TSilenceAction::Notify;
};

// What a look asks of the program.
struct TSilenceStep {
    bool started = false;   // the silence has lasted long enough: say so (and act)
    bool stop = false;      // stop the broadcast
    bool recovered = false; // the silence is over
};

class TSilenceDetector {
public:
    static constexpr double kRecoverySeconds = 2.0;
    // Looks may come faster than the mixed blocks; a gap longer than this means the input stopped,
    // which is silence too.
    static constexpr double kNoBlockSeconds = 1.0;

    // One look: `peakDbfs` is the loudest block since the last look (nullopt: no block came; the
    // last block's verdict holds for kNoBlockSeconds), `elapsed` the seconds since the last look.
    // Off air or disabled, everything starts afresh.
    TSilenceStep update(const TSilenceSettings& settings, bool onAir, std::optional<double> peakDbfs,
                        double elapsed);
    // The silence has been acted on and is not over yet.
    bool active() const { return m_active; }
    // The backup programme should be on air now.
    bool backupOn() const { return m_backup; }
    // How long the mix has been below the threshold without a break; 0 while it is not.
    double silentSeconds() const { return m_silent; }
    void reset();

private:
    bool m_active = false;
    bool m_backup = false;
    double m_silent = 0;
    double m_loud = 0; // above the threshold without a break, while active
    bool m_lastSilent = true;
    double m_sinceBlock = 0;
};

} // namespace kz
