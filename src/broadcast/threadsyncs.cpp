#include "broadcast/threadsyncs.h"

#include "core/errorpath.h"

#include <QThread>

namespace kz {

TThreadSyncs::TThreadSyncs(QObject* parent) : QObject(parent) {}

TThreadSyncs::~TThreadSyncs() {
    close();
}

bool TThreadSyncs::deliverEncoded(const char* data, qint64 length) {
    if (length <= 0 || data == nullptr) return true;
    if (QThread::currentThread() == thread()) {
        // The main thread produced it (a header written at the start): send it right away.
        if (!m_open) return false;
        guarded([&] {
            if (m_sendStep) m_sendStep(QByteArray(data, length));
        });
        return true;
    }
    Handover handover{QByteArray(data, length)};
    uint64_t id;
    {
        std::lock_guard lock(m_pendingLock);
        if (!m_open) return false;
        id = m_nextId++;
        m_pending.emplace(id, &handover);
    }
    QMetaObject::invokeMethod(
        this, [this, id] { runSendStep(id); }, Qt::QueuedConnection);
    std::unique_lock lock(m_pendingLock);
    m_releasedSignal.wait(lock, [&] { return handover.released; });
    return true;
}

void TThreadSyncs::runSendStep(uint64_t id) {
    QByteArray data;
    {
        std::lock_guard lock(m_pendingLock);
        const auto it = m_pending.find(id);
        if (it == m_pending.end()) return; // released by a close meanwhile
        data = it->second->data;
    }
    // The chunk is freed and its producer let go in every case, even when the send step fails.
    guarded([&] {
        if (m_sendStep) m_sendStep(data);
    });
    if (m_backlogFull && m_backlogFull()) {
        m_held = id;
        return;
    }
    release(id);
}

void TThreadSyncs::release(uint64_t id) {
    std::lock_guard lock(m_pendingLock);
    const auto it = m_pending.find(id);
    if (it == m_pending.end()) return;
    it->second->released = true;
    m_pending.erase(it);
    m_releasedSignal.notify_all();
}

void TThreadSyncs::backlogDrained() {
    if (m_held == 0) return;
    if (m_backlogFull && m_backlogFull()) return;
    const uint64_t id = std::exchange(m_held, 0);
    release(id);
}

void TThreadSyncs::close() {
    std::lock_guard lock(m_pendingLock);
    m_open = false;
    for (auto& [id, handover] : m_pending)
        handover->released = true;
    m_pending.clear();
    m_held = 0;
    m_releasedSignal.notify_all();
}

void TThreadSyncs::open() {
    std::lock_guard lock(m_pendingLock);
    m_open = true;
}

size_t TThreadSyncs::pendingCount() const {
    std::lock_guard lock(m_pendingLock);
    return m_pending.size();
}

void TThreadSyncs::postMeterCopy(const char* data, qint64 length) {
    if (length <= 0 || data == nullptr) return;
    QByteArray copy(data, length); // made before the lock, so the main thread never waits on it
    QByteArray dropped;            // freed after the lock is let go
    std::unique_lock lock(m_meterLock, std::try_to_lock);
    if (!lock.owns_lock()) return;
    m_meterStaging.push_back(std::move(copy));
    if (m_meterStaging.size() > kMeterQueueLimit) {
        dropped = std::move(m_meterStaging.front());
        m_meterStaging.pop_front();
    }
}

void TThreadSyncs::collectMeterCopies() {
    {
        // Moves only: the capture thread's next try finds the lock free again within microseconds.
        std::lock_guard lock(m_meterLock);
        for (QByteArray& block : m_meterStaging)
            MeterQueue.push_back(std::move(block));
        m_meterStaging.clear();
    }
    while (MeterQueue.size() > kMeterQueueLimit)
        MeterQueue.pop_front();
}

} // namespace kz
