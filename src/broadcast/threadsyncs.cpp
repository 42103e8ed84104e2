#include "broadcast/threadsyncs.h"

#include "core/errorpath.h"

#include <QThread>
#include <algorithm>

namespace kz {

TThreadSyncs::TThreadSyncs(QObject* parent) : QObject(parent) {}

TThreadSyncs::~TThreadSyncs() {
    close();
}

void TThreadSyncs::addQueue(std::shared_ptr<TChunkQueue> queue) {
    std::lock_guard lock(m_queuesLock);
    m_queues.push_back(std::move(queue));
}

void TThreadSyncs::removeQueue(const std::shared_ptr<TChunkQueue>& queue) {
    std::shared_ptr<TChunkQueue> removed; // the last reference may go after the lock
    std::lock_guard lock(m_queuesLock);
    const auto it = std::find(m_queues.begin(), m_queues.end(), queue);
    if (it == m_queues.end()) return;
    removed = std::move(*it);
    m_queues.erase(it);
}

bool TThreadSyncs::deliverEncoded(const char* data, qint64 length) {
    if (length <= 0 || data == nullptr) return true;
    {
        std::lock_guard lock(m_queuesLock);
        if (!m_open) return false;
        for (const auto& queue : m_queues)
            queue->push(data, length);
    }
    if (QThread::currentThread() == thread()) {
        // The main thread produced it (a header written at the start): it goes out right away.
        drain();
    } else if (!m_drainPosted.exchange(true)) {
        QMetaObject::invokeMethod(
            this, [this] { drain(); }, Qt::QueuedConnection);
    }
    return true;
}

void TThreadSyncs::drain() {
    m_drainPosted = false;
    guarded([this] {
        if (m_drainStep) m_drainStep();
    });
}

void TThreadSyncs::close() {
    std::lock_guard lock(m_queuesLock);
    m_open = false;
}

void TThreadSyncs::open() {
    std::lock_guard lock(m_queuesLock);
    m_open = true;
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
