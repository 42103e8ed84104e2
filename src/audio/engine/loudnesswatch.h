#pragma once
// The loudness of the program on air: a ring tap on the program bus, read on a thread of its own
// (kz-loudness) that wakes about ten times a second and feeds a TLoudnessMeter. The capture thread
// only copies into the ring; the filtering and oversampling happen here.
//
// Integrated, range and true peak run since the last reset (each on-air start, or the remote's
// `loudness-reset`). Frames the ring could not keep (the thread held up for seconds) are counted;
// the main thread tells the DJ once per run (takeLossToTell()).
//
// Thread rules:
// - start(), stop(), tap(): the main thread; the tap goes on the bus (TAudioEngine::addTap) after
//   start() and off it before stop().
// - reset(), snapshot(), shortTermHistory(), lostFrames(), takeLossToTell(), measuredUpTo(): any
//   thread.
// - The ring's reader and the meter's feed(): the watch's own thread only.
#include "audio/dsp/loudnessmeter.h"
#include "audio/engine/programbus.h"

#include <QString>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace kz {

class TLoudnessWatch {
public:
    // How far the reader may fall behind (seconds of program) before blocks are lost.
    static constexpr int kRingSeconds = 4;
    // The reader's wake-up period.
    static constexpr int kWakeMs = 100;

    explicit TLoudnessWatch(int sampleRate);
    ~TLoudnessWatch();
    TLoudnessWatch(const TLoudnessWatch&) = delete;
    TLoudnessWatch& operator=(const TLoudnessWatch&) = delete;

    TBusTap& tap() { return m_tap; }
    void start();
    // Reads what is left in the ring first, so nothing published before stop() goes unmeasured.
    void stop();
    bool running() const { return m_thread.joinable(); }

    void reset() noexcept { m_meter.reset(); }
    TLoudnessSnapshot snapshot() const { return m_meter.snapshot(); }
    std::vector<std::optional<double>> shortTermHistory() const { return m_meter.shortTermHistory(); }
    // Frames published on the bus that never reached the meter.
    std::uint64_t lostFrames() const { return m_tap.ring().lostFrames(); }
    double lostSeconds() const { return double(lostFrames()) / m_rate; }
    // True once, the first time frames were lost since construction.
    bool takeLossToTell();
    // The bus's frame number up to which the meter has been fed.
    std::uint64_t measuredUpTo() const { return m_measuredUpTo.load(std::memory_order_acquire); }

private:
    void readLoop();
    void drain();

    int m_rate;
    TRingTap m_tap;
    TLoudnessMeter m_meter;
    std::vector<int16_t> m_buffer; // the reader's, sized once
    std::thread m_thread;
    std::mutex m_wakeLock;
    std::condition_variable m_wake;
    bool m_quit = false; // guarded by m_wakeLock
    std::atomic<bool> m_lossTold{false};
    std::atomic<std::uint64_t> m_measuredUpTo{0};
};

// A loudness figure as the meters and the remote write it: one decimal, "—" until measured.
QString LoudnessText(const std::optional<double>& value);

} // namespace kz
