#include "audio/engine/loudnesswatch.h"

#include <pthread.h>

namespace kz {

namespace {
// Frames read from the ring per feed: a tenth of a second at 44.1 kHz, so one wake-up's worth
// usually goes in a single feed.
constexpr qint64 kReadFrames = 4410;
} // namespace

TLoudnessWatch::TLoudnessWatch(int sampleRate)
    : m_rate(sampleRate), m_tap(qint64(sampleRate) * kRingSeconds), m_meter(sampleRate),
      m_buffer(size_t(kReadFrames) * 2) {}

TLoudnessWatch::~TLoudnessWatch() {
    stop();
}

void TLoudnessWatch::start() {
    if (m_thread.joinable()) return;
    {
        std::lock_guard lock(m_wakeLock);
        m_quit = false;
    }
    m_thread = std::thread([this] { readLoop(); });
}

void TLoudnessWatch::stop() {
    if (!m_thread.joinable()) return;
    {
        std::lock_guard lock(m_wakeLock);
        m_quit = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

bool TLoudnessWatch::takeLossToTell() {
    if (lostFrames() == 0 || m_lossTold.load(std::memory_order_relaxed)) return false;
    return !m_lossTold.exchange(true);
}

void TLoudnessWatch::readLoop() {
    pthread_setname_np(pthread_self(), "kz-loudness");
    std::unique_lock lock(m_wakeLock);
    while (!m_quit) {
        // The capture thread never signals (it must not touch a lock): the reader looks on a clock.
        m_wake.wait_for(lock, std::chrono::milliseconds(kWakeMs), [this] { return m_quit; });
        lock.unlock();
        drain();
        lock.lock();
    }
    lock.unlock();
    drain(); // what came before stop(), even when the loop never ran
}

void TLoudnessWatch::drain() {
    TFrameRing& ring = m_tap.ring();
    for (;;) {
        const TFrameRing::TRead got = ring.read(m_buffer.data(), kReadFrames);
        if (got.frames <= 0) return;
        m_meter.feed(m_buffer.data(), got.frames);
        m_measuredUpTo.store(got.firstFrame + std::uint64_t(got.frames), std::memory_order_release);
    }
}

QString LoudnessText(const std::optional<double>& value) {
    if (!value) return QStringLiteral("—");
    return QString::number(*value, 'f', 1);
}

} // namespace kz
