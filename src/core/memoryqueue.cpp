/*
 * Keeps written data as a deque of copied blocks, each with a read position, and m_unread as the
 * sum of their unread rests; every member locks m_lock and keeps that sum in step. Capacity and
 * the drop setting decide what a write to a full queue does, and the read wait decides how long an
 * empty read sleeps.
 */
#include "core/memoryqueue.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace kz {

void TMemoryQueue::setReadWait(int ms) {
    std::lock_guard guard(m_lock);
    m_readWaitMs = ms;
}

int TMemoryQueue::readWait() const {
    std::lock_guard guard(m_lock);
    return m_readWaitMs;
}

void TMemoryQueue::setCapacity(int blocks) {
    std::lock_guard guard(m_lock);
    // Negative counts clamp to 0, meaning no limit.
    m_capacity = std::max(blocks, 0);
}

int TMemoryQueue::capacity() const {
    std::lock_guard guard(m_lock);
    return m_capacity;
}

void TMemoryQueue::setDropWhenFull(bool drop) {
    std::lock_guard guard(m_lock);
    m_dropWhenFull = drop;
}

bool TMemoryQueue::dropWhenFull() const {
    std::lock_guard guard(m_lock);
    return m_dropWhenFull;
}

void TMemoryQueue::write(const char* data, qint64 n) {
    if (!data || n <= 0) return;
    QByteArray copy(data, n); // allocated before taking the lock: the reader is not held up by it
    std::lock_guard guard(m_lock);
    // With capacity 4 and 4 blocks held, a write with drop leaves 3 blocks and loses its own data;
    // the next write is stored.
    if (m_capacity > 0 && std::ssize(m_blocks) >= m_capacity) {
        // Full: the block is lost either way; dropping the oldest makes room for the next one.
        if (m_dropWhenFull) dropOldest();
        return;
    }
    m_unread += n;
    m_blocks.push_back({std::move(copy), 0});
}

qint64 TMemoryQueue::read(char* dest, qint64 n) {
    if (!dest || n <= 0) return 0;
    qint64 delivered = 0;
    bool waited = false;
    std::unique_lock lock(m_lock);
    while (n > 0) {
        if (m_blocks.empty()) {
            const int waitMs = m_readWaitMs;
            // waited makes the sleep happen at most once per call, even when data arrives and then
            // runs out again.
            if (waited || waitMs <= 0) break;
            waited = true;
            // Sleep without the lock, so that the writer can fill the queue meanwhile.
            lock.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
            lock.lock();
            if (m_blocks.empty()) break;
        }
        Block& head = m_blocks.front();
        // With n 10 and a 6-byte head read up to 2, take is 4, the head is freed and the next
        // block supplies the rest.
        const qint64 take = std::min<qint64>(n, head.bytes.size() - head.readPos);
        std::memcpy(dest, head.bytes.constData() + head.readPos, static_cast<size_t>(take));
        head.readPos += take;
        m_unread -= take;
        if (head.readPos == head.bytes.size()) m_blocks.pop_front();
        dest += take;
        n -= take;
        delivered += take;
    }
    return delivered;
}

qint64 TMemoryQueue::unreadBytes() const {
    std::lock_guard guard(m_lock);
    return m_unread;
}

int TMemoryQueue::count() const {
    std::lock_guard guard(m_lock);
    return static_cast<int>(m_blocks.size());
}

void TMemoryQueue::trimTo(int maxBlocks) {
    std::lock_guard guard(m_lock);
    while (std::ssize(m_blocks) > std::max(maxBlocks, 0))
        dropOldest();
}

void TMemoryQueue::clear() {
    std::lock_guard guard(m_lock);
    m_blocks.clear();
    m_unread = 0;
}

void TMemoryQueue::dropOldest() {
    if (m_blocks.empty()) return;
    const Block& head = m_blocks.front();
    // Only the unread rest of a partly read head counts in m_unread.
    m_unread -= head.bytes.size() - head.readPos;
    m_blocks.pop_front();
}

} // namespace kz
