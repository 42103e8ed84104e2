/*
 * Passes PCM from one writer thread to one reader thread through a fixed ring buffer. One mutex
 * guards everything, and one condition variable is shared by all members. write, finishInput and
 * interrupt change state under the lock, then wake the pull that sleeps on its predicate.
 */
#include "encoders/mp3inputring.h"

#include <algorithm>
#include <cstring>

namespace kz {

TMp3InputRing::TMp3InputRing() : m_buffer(std::make_unique<char[]>(kSize)) {}

bool TMp3InputRing::write(const char* data, qint64 length) {
    if (!data || length <= 0) return true;
    {
        std::lock_guard guard(m_lock);
        // One byte always stays empty, so that a full ring differs from an empty one; a block as
        // long as the free space is therefore refused too.
        const qint64 free = kSize - 1 - usedLocked();
        if (length >= free) return false;
        // Splits a block that crosses the end. With m_write 2097000 and length 300, first is 152,
        // the other 148 bytes go to offset 0, and m_write becomes 148; when nothing wraps, the
        // second copy moves zero bytes.
        const qint64 first = std::min(length, kSize - m_write);
        std::memcpy(m_buffer.get() + m_write, data, size_t(first));
        std::memcpy(m_buffer.get(), data + first, size_t(length - first));
        m_write = (m_write + length) % kSize;
    }
    // The notify comes after the lock is released, so the woken pull can take the lock at once.
    m_changed.notify_one();
    return true;
}

void TMp3InputRing::finishInput() {
    {
        std::lock_guard guard(m_lock);
        m_inputFinished = true;
    }
    m_changed.notify_one();
}

void TMp3InputRing::reset() {
    std::lock_guard guard(m_lock);
    m_write = 0;
    m_read = 0;
    m_inputFinished = false;
    m_interrupted = false;
}

TMp3InputRing::TPull TMp3InputRing::pull(char* dest, qint64 length) {
    std::unique_lock lock(m_lock);
    m_changed.wait(lock, [&] { return usedLocked() >= length || m_inputFinished || m_interrupted; });
    const qint64 available = usedLocked();
    // Waking short of a full frame while input is still open can only come from an interrupt, so
    // the read index is left untouched.
    if (available < length && !m_inputFinished) return TPull::Interrupted;
    if (available == 0) return TPull::End;
    const qint64 taken = std::min(length, available);
    const qint64 first = std::min(taken, kSize - m_read);
    std::memcpy(dest, m_buffer.get() + m_read, size_t(first));
    std::memcpy(dest + first, m_buffer.get(), size_t(taken - first));
    m_read = (m_read + taken) % kSize;
    lock.unlock();
    // The padding writes only the caller's buffer, so it is done after the lock is released.
    std::memset(dest + taken, 0, size_t(length - taken));
    return TPull::Data;
}

void TMp3InputRing::interrupt() {
    {
        std::lock_guard guard(m_lock);
        m_interrupted = true;
    }
    m_changed.notify_one();
}

void TMp3InputRing::clearInterrupt() {
    std::lock_guard guard(m_lock);
    m_interrupted = false;
}

qint64 TMp3InputRing::freeSpace() const {
    std::lock_guard guard(m_lock);
    return kSize - 1 - usedLocked();
}

qint64 TMp3InputRing::used() const {
    std::lock_guard guard(m_lock);
    return usedLocked();
}

} // namespace kz
