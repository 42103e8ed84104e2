#include "audio/dsp/aloneconverter.h"

#include <cstring>

namespace kz {
namespace {

constexpr qint64 kFrameBytes = TAloneConverter::kChannels * TAloneConverter::kBits / 8;
// Room for a 100 ms block and then some, so that ordinary blocks never grow the buffer.
constexpr size_t kInitialOutputBytes = 2 * 17640;

} // namespace

TAloneConverter::TAloneConverter(TChebyshevFilter& filter)
    : m_filter(filter), m_chunk(static_cast<size_t>(TChebyshevFilter::kChunkBytes)) {
    m_input.setReadWait(0); // the capture thread must never sleep in a read
    m_output.reserve(kInitialOutputBytes);
}

void TAloneConverter::prepareLocked() {
    m_input.clear();
    try {
        m_filter.init();
    } catch (...) {
        m_allPass.store(false, std::memory_order_release);
        throw;
    }
    m_allPass.store(m_filter.activeType() == ftAllPass, std::memory_order_release);
}

void TAloneConverter::Prepare() {
    reconfigure({});
}

void TAloneConverter::reconfigure(const std::function<void(TChebyshevFilter&)>& change) {
    // Bypass first, so a Convert arriving now passes its block through instead of trying the lock;
    // a Convert already inside finishes its block before we get the lock.
    m_bypass.store(true, std::memory_order_release);
    std::lock_guard guard(m_lock);
    struct ClearBypass {
        std::atomic<bool>& flag;
        ~ClearBypass() { flag.store(false, std::memory_order_release); }
    } clear{m_bypass};
    if (change) change(m_filter);
    prepareLocked();
}

TConverted TAloneConverter::Convert(const char* block, qint64 length) {
    const TConverted unchanged{block, length};
    if (m_bypass.load(std::memory_order_acquire)) return unchanged;
    std::unique_lock guard(m_lock, std::try_to_lock);
    if (!guard.owns_lock() || m_bypass.load(std::memory_order_acquire)) return unchanged;

    m_input.write(block, length);
    m_output.clear(); // keeps the capacity
    for (;;) {
        const qint64 ready = m_input.unreadBytes() / kFrameBytes * kFrameBytes;
        if (ready <= 0) break;
        const qint64 n = std::min(ready, TChebyshevFilter::kChunkBytes);
        const qint64 got = m_input.read(m_chunk.data(), n);
        if (got <= 0) break;
        m_filter.process(m_chunk.data(), got);
        const size_t at = m_output.size();
        m_output.resize(at + static_cast<size_t>(got));
        std::memcpy(m_output.data() + at, m_chunk.data(), static_cast<size_t>(got));
    }
    return {m_output.data(), static_cast<qint64>(m_output.size())};
}

} // namespace kz
