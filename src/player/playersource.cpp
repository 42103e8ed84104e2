#include "player/playersource.h"

#include "audio/streams/pushstream.h"

#include <algorithm>
#include <chrono>
#include <pthread.h>
#include <vector>

namespace kz {
namespace {
constexpr qint64 kChunkFrames = 4096;
} // namespace

std::shared_ptr<TPlayerSource> TPlayerSource::open(const QString& path, TAudioError* error) {
    std::unique_ptr<TAudioFile> file = openAudioFile(path, error);
    if (!file) return nullptr;
    return std::shared_ptr<TPlayerSource>(new TPlayerSource(std::move(file)));
}

TPlayerSource::TPlayerSource(std::unique_ptr<TAudioFile> file)
    : m_file(std::move(file)), m_format(m_file->format()), m_length(m_file->length()) {
    const qint64 ahead = qint64(m_format.rate) * kAheadMs / 1000 * m_format.bytesPerFrame();
    m_ring = std::make_unique<TPushStream>(m_format, ahead);
    m_thread = std::thread([this] { decodeLoop(); });
}

TPlayerSource::~TPlayerSource() {
    {
        std::lock_guard lock(m_mutex);
        m_quit.store(true);
    }
    m_wake.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

void TPlayerSource::seek(qint64 bytes) {
    const qint64 frame = m_format.bytesPerFrame();
    {
        // No put of the old position can land after this: the decoder puts under the same lock.
        std::lock_guard lock(m_mutex);
        // Past the end is the end: the decoder has nothing left to give, the position stays there.
        const qint64 target =
            m_length >= 0 ? std::clamp<qint64>(bytes, 0, m_length) : std::max<qint64>(0, bytes);
        m_seekTarget.store(target / frame * frame);
        m_requested.fetch_add(1);
        m_ended.store(false);
    }
    m_wake.notify_all();
}

qint64 TPlayerSource::position() const {
    if (m_requested.load() != m_handled.load()) return m_seekTarget.load(); // a seek on its way
    return m_seekTarget.load() + m_taken.load();
}

double TPlayerSource::bytesToSeconds(qint64 bytes) const {
    return double(bytes / m_format.bytesPerFrame()) / m_format.rate;
}

qint64 TPlayerSource::secondsToBytes(double seconds) const {
    return qint64(seconds * m_format.rate) * m_format.bytesPerFrame();
}

qint64 TPlayerSource::read(char* dst, qint64 bytes) {
    const quint64 requested = m_requested.load();
    if (requested != m_cleared.load()) {
        // What was decoded for the old position goes; the decoder may move now.
        m_ring->clear();
        m_taken.store(0);
        m_cleared.store(requested);
        m_wake.notify_all();
        return 0;
    }
    if (m_handled.load() != requested || !m_playing.load()) return 0;
    const qint64 got = m_ring->read(dst, bytes);
    m_taken.fetch_add(got);
    if (got == 0 && m_decodeEnded.load() && m_ring->available() == 0) m_ended.store(true);
    // No wake-up call from here: the decoder looks for room every 20 ms on its own, and a futex
    // wake is kernel work the capture thread should not do for every block.
    return got;
}

void TPlayerSource::decodeLoop() {
    pthread_setname_np(pthread_self(), "kz-player");
    const qint64 chunk = kChunkFrames * m_format.bytesPerFrame();
    std::vector<char> buffer(static_cast<size_t>(chunk));
    quint64 handled = 0;
    while (!m_quit.load()) {
        const quint64 requested = m_requested.load();
        if (requested != handled) {
            if (m_cleared.load() != requested) {
                // The puller has not emptied the ring yet; wait for its next read.
                std::unique_lock lock(m_mutex);
                m_wake.wait_for(lock, std::chrono::milliseconds(20));
                continue;
            }
            // At the end there is nothing to move to (a decoder asked to go there may land elsewhere).
            const qint64 target = m_seekTarget.load();
            const bool moved = (m_length < 0 || target < m_length) && m_file->seek(target);
            m_decodeEnded.store(!moved);
            handled = requested;
            m_handled.store(handled);
            continue;
        }
        if (m_decodeEnded.load() || m_ring->capacity() - m_ring->available() < chunk) {
            std::unique_lock lock(m_mutex);
            m_wake.wait_for(lock, std::chrono::milliseconds(20));
            continue;
        }
        const qint64 got = m_file->read(buffer.data(), chunk);
        std::lock_guard lock(m_mutex);
        if (m_requested.load() != handled) continue; // decoded for a position that is gone
        if (got > 0)
            m_ring->put(buffer.data(), got);
        else
            m_decodeEnded.store(true); // the end of the file, or a file that cannot go on
    }
}

} // namespace kz
