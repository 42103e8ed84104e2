/*
 * Producers push chunks into every queue under one lock and post at most one pending drain to the
 * main thread. Meter blocks are pulled from a ring into a bounded queue.
 */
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
    // Locals die in reverse order, so the lock is released before `removed`, and a queue dropped
    // for good is destroyed outside it.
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
    // The flag is cleared before the step runs, so a chunk arriving during the step posts a fresh
    // drain instead of waiting unseen.
    m_drainPosted = false;
    guarded([this] {
        if (m_drainStep) m_drainStep();
    });
}

void TThreadSyncs::close() {
    std::lock_guard lock(m_queuesLock);
    // Holding the lock means no producer is mid-push once close returns.
    m_open = false;
}

void TThreadSyncs::open() {
    std::lock_guard lock(m_queuesLock);
    m_open = true;
}

void TThreadSyncs::collectMeterCopies() {
    if (!m_meterSource) return;
    while (m_meterSource->available() > 0) {
        // At four bytes a frame a block holds 17640 bytes. It is cut to what was read, and beyond
        // six blocks the oldest is dropped.
        QByteArray block(kMeterBlockFrames * 4, Qt::Uninitialized);
        const TFrameRing::TRead got =
            m_meterSource->read(reinterpret_cast<int16_t*>(block.data()), kMeterBlockFrames);
        if (got.frames <= 0) break;
        block.truncate(got.frames * 4);
        MeterQueue.push_back(std::move(block));
        if (MeterQueue.size() > kMeterQueueLimit) MeterQueue.pop_front();
    }
}

} // namespace kz
