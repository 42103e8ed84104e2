/*
 * Runs one server's send side. beginStream resets the counters and opens the queue with a limit
 * sized to the bit rate, pump drains the queue into the connection, tickSpeed turns the
 * connection's byte count into per-second figures, and close ends both. Built with thread syncs,
 * the queue stays registered there until destruction.
 */
#include "broadcast/destination.h"

#include "broadcast/threadsyncs.h"

#include <algorithm>
#include <numeric>

namespace kz {

TDestination::TDestination(TThreadSyncs& syncs, QObject* parent) : QObject(parent), m_syncs(&syncs) {
    m_syncs->addQueue(m_queue);
}

TDestination::TDestination(QObject* parent) : QObject(parent) {}

TDestination::~TDestination() {
    if (m_syncs) m_syncs->removeQueue(m_queue);
}

void TDestination::beginStream(int bitsPerSecond, const QByteArray& joinHeader) {
    m_bytesThisSecond = 0;
    m_totalBytesSent = 0;
    m_recentSeconds.clear();
    // A fresh encoder's start puts the header first; after drops the restart header does.
    m_queue->setRestartHeader(joinHeader);
    // Ten seconds of stream, but never below the default. At 128000 bits/s that is 16000 bytes ×
    // 10 = 160000, under 262144, so the limit stays 256 KiB.
    m_queue->setMaxBytes(
        std::max<qint64>(TChunkQueue::kDefaultMaxBytes, qint64(bitsPerSecond) / 8 * kSendQueueSeconds));
    m_queue->setAccepting(true);
}

void TDestination::close() {
    m_connection.close();
    m_queue->setAccepting(false);
}

void TDestination::pump() {
    // The backlog is checked before each pop, so one chunk may carry the backlog past the limit,
    // and the next pass stops.
    while (m_connection.isConnected() && m_connection.backlog() <= kMaxSendBacklog) {
        const auto chunk = m_queue->pop();
        if (!chunk) break;
        m_connection.write(*chunk);
    }
}

void TDestination::tickSpeed() {
    // What left this second, not what was queued: a slow path shows as slow, a stalled one as 0.
    const int64_t sent = m_connection.bytesSent();
    // Clamped at 0, and the total never falls, so a byte count lower than the total shows as 0
    // rather than a negative speed.
    m_bytesThisSecond = static_cast<int32_t>(std::max<int64_t>(0, sent - m_totalBytesSent));
    m_totalBytesSent = std::max(m_totalBytesSent, sent);
    m_recentSeconds.push_back(m_bytesThisSecond);
    while (m_recentSeconds.size() > size_t(kSpeedSeconds))
        m_recentSeconds.pop_front();
}

double TDestination::averageBytesPerSecond() const {
    if (m_recentSeconds.empty()) return 0;
    return std::accumulate(m_recentSeconds.begin(), m_recentSeconds.end(), 0.0) /
           double(m_recentSeconds.size());
}

bool TDestination::takeUntoldDrops() {
    const int64_t episodes = m_queue->dropEpisodes();
    // Compared with the episodes already told, so several episodes between calls are reported as
    // one.
    if (episodes <= m_toldDropEpisodes) return false;
    m_toldDropEpisodes = episodes;
    return true;
}

} // namespace kz
