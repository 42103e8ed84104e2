/*
 * Implements the bounded chunk queue. push copies the chunk outside the lock, then either queues
 * it (with the restart header in front when one is owed) or drops it whole and counts the drop.
 * pop, setAccepting and the setters take the same lock. Stopping acceptance empties the queue, and
 * accepting again owes the header to the next chunk.
 */
#include "broadcast/chunkqueue.h"

namespace kz {

TChunkQueue::TChunkQueue(qint64 maxBytes) : m_maxBytes(maxBytes) {}

bool TChunkQueue::push(const char* data, qint64 length) {
    if (length <= 0 || data == nullptr) return true;
    QByteArray chunk(data, length); // copied before the lock
    std::lock_guard lock(m_lock);
    if (!m_accepting) return false;
    const qint64 header = m_headerFirst ? m_header.size() : 0;
    // The owed header counts against the limit too. With a 256 KiB limit, 250 KiB queued, a 4 KiB
    // header owed and a 4 KiB chunk, the total is 258 KiB, so the chunk is dropped.
    if (m_queuedBytes + header + length > m_maxBytes) {
        // Only the first refusal after a chunk that fit starts a new episode.
        if (!m_dropping) ++m_episodes;
        m_dropping = true;
        ++m_droppedChunks;
        m_droppedBytes += length;
        // The header is owed to whichever chunk fits next, so a decoder can resume after the gap.
        if (!m_header.isEmpty()) m_headerFirst = true;
        return false;
    }
    m_dropping = false;
    if (header > 0) {
        m_chunks.push_back(m_header);
        m_queuedBytes += header;
    }
    m_headerFirst = false;
    m_chunks.push_back(std::move(chunk));
    m_queuedBytes += length;
    return true;
}

std::optional<QByteArray> TChunkQueue::pop() {
    std::lock_guard lock(m_lock);
    if (m_chunks.empty()) return std::nullopt;
    QByteArray chunk = std::move(m_chunks.front());
    m_chunks.pop_front();
    m_queuedBytes -= chunk.size();
    return chunk;
}

void TChunkQueue::setAccepting(bool accepting) {
    // Declared before the lock guard, so the thrown chunks are destroyed after the lock is
    // released.
    std::deque<QByteArray> thrown; // freed after the lock is let go
    std::lock_guard lock(m_lock);
    if (accepting && !m_accepting) m_headerFirst = !m_header.isEmpty();
    m_accepting = accepting;
    if (!accepting) {
        thrown.swap(m_chunks);
        m_queuedBytes = 0;
        m_dropping = false;
    }
}

void TChunkQueue::setRestartHeader(const QByteArray& header) {
    std::lock_guard lock(m_lock);
    m_header = header;
    if (header.isEmpty()) m_headerFirst = false;
}

void TChunkQueue::setMaxBytes(qint64 maxBytes) {
    std::lock_guard lock(m_lock);
    m_maxBytes = maxBytes;
}

qint64 TChunkQueue::queuedBytes() const {
    std::lock_guard lock(m_lock);
    return m_queuedBytes;
}

qint64 TChunkQueue::droppedChunks() const {
    std::lock_guard lock(m_lock);
    return m_droppedChunks;
}

qint64 TChunkQueue::droppedBytes() const {
    std::lock_guard lock(m_lock);
    return m_droppedBytes;
}

int64_t TChunkQueue::dropEpisodes() const {
    std::lock_guard lock(m_lock);
    return m_episodes;
}

} // namespace kz
