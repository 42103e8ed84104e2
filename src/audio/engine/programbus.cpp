/*
 * Holds up to kMaxTaps tap pointers packed at the array's front and hands each published block to
 * them in the order they were added, numbered by the running frame count.
 */
#include "audio/engine/programbus.h"

#include <algorithm>

namespace kz {

bool TProgramBus::add(TBusTap& tap) {
    const auto end = m_taps.begin() + m_count;
    if (m_count == kMaxTaps || std::find(m_taps.begin(), end, &tap) != end) return false;
    m_taps[size_t(m_count++)] = &tap;
    return true;
}

void TProgramBus::remove(TBusTap& tap) {
    const auto end = m_taps.begin() + m_count;
    const auto it = std::find(m_taps.begin(), end, &tap);
    if (it == end) return;
    // Shifting the tail down keeps the remaining taps packed and in order; the freed last slot is
    // then cleared.
    std::copy(it + 1, end, it);
    m_taps[size_t(--m_count)] = nullptr;
}

void TProgramBus::publish(const int16_t* interleaved, qint64 frames) {
    if (frames <= 0) return;
    const std::uint64_t first = m_frames.load(std::memory_order_relaxed);
    for (int i = 0; i < m_count; ++i)
        m_taps[size_t(i)]->take(interleaved, frames, first);
    m_frames.store(first + std::uint64_t(frames), std::memory_order_relaxed);
}

} // namespace kz
