#pragma once
// Drives one TChebyshevFilter block by block: each captured block goes into an input queue, the
// filter takes it out in pieces of at most 24576 bytes, and what it produced is collected in an
// output buffer that the caller reads.
//
// Thread rules:
// - Convert() and allPass(): the capture thread (one caller at a time). Convert never waits: when
//   a reconfiguration is under way (bypass set) or m_lock is held, it hands the block back as it
//   came, and that block is not kept for filtering.
// - reconfigure() and Prepare(): the main thread (one caller at a time). They set bypass, then hold
//   m_lock while the filter's properties change and the filter is prepared, and clear bypass
//   before letting go of it, also when the change fails.
// - filter(): the filter's properties may be read and changed only inside reconfigure()'s change
//   function (m_lock held), or before the capture thread starts.
// - The output of Convert() stays valid until the next Convert(); nothing else touches it.
#include "audio/dsp/chebyshevfilter.h"
#include "core/memoryqueue.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

namespace kz {

struct TConverted {
    const char* data = nullptr;
    qint64 length = 0;
};

// TAloneConverter: one filter driven on the capture thread (names table in docs/ARCHITECTURE.md)
class TAloneConverter {
public:
    static constexpr int kBits = 16;
    static constexpr int kChannels = 2;
    static constexpr int kRate = TChebyshevFilter::kSampleRate;

    explicit TAloneConverter(TChebyshevFilter& filter);
    TAloneConverter(const TAloneConverter&) = delete;
    TAloneConverter& operator=(const TAloneConverter&) = delete;

    // Empties the input queue and initialises the filter from its current properties (coefficients,
    // cleared state). Rethrows the filter's refusal; bypass is cleared in any case.
    void Prepare();
    // Sets bypass, runs `change` on the filter, prepares it, clears bypass (also on failure, in
    // which case the error is rethrown and the filter passes blocks through until it is
    // reconfigured successfully).
    void reconfigure(const std::function<void(TChebyshevFilter&)>& change);

    // Filters one block of 16-bit stereo PCM. The output length may differ from `length` by a
    // partial frame the filter keeps for the next call; whole frames come out in the same call.
    TConverted Convert(const char* block, qint64 length);

    // True when the filter was last prepared as all-pass: its callers then skip it entirely.
    bool allPass() const { return m_allPass.load(std::memory_order_acquire); }
    bool bypass() const { return m_bypass.load(std::memory_order_acquire); }

    TChebyshevFilter& filter() { return m_filter; }
    const TChebyshevFilter& filter() const { return m_filter; }

private:
    void prepareLocked(); // m_lock held

    TChebyshevFilter& m_filter;
    std::mutex m_lock; // guards m_filter, m_input and m_chunk while a Convert or a reconfiguration runs
    std::atomic<bool> m_bypass{false};
    std::atomic<bool> m_allPass{true};
    TMemoryQueue m_input;       // the "DummyInput" of the chain
    std::vector<char> m_chunk;  // one piece read from the queue
    std::vector<char> m_output; // capture thread only
};

} // namespace kz
