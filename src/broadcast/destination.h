#pragma once
// One server the show goes to: its connection, the queue of encoded chunks waiting for it, and the
// count of what has left. The send step moves the queue into the socket while the socket's backlog
// is under kMaxSendBacklog; once a second the speed tick counts what left since the last one.
//
// Threads: main thread only. The queue itself is filled by the encoders' threads through
// TThreadSyncs (see chunkqueue.h); the destination registers it there for its lifetime.
#include "broadcast/chunkqueue.h"
#include "broadcast/sourceconnection.h"

#include <QObject>
#include <cstdint>
#include <deque>
#include <memory>

namespace kz {

class TThreadSyncs;

// Encoded bytes allowed to wait in a connection's socket; more wait in its queue, which drops
// whole chunks when the server cannot keep up (the encoder never waits).
inline constexpr qint64 kMaxSendBacklog = 128 * 1024;
// The seconds of stream a destination's queue holds before it drops: a main thread held up for a
// few seconds loses nothing.
inline constexpr int kSendQueueSeconds = 10;

class TDestination : public QObject {
    Q_OBJECT
public:
    // The queue is registered with `syncs` for the destination's lifetime.
    explicit TDestination(TThreadSyncs& syncs, QObject* parent = nullptr);
    // The queue is registered by its owner (an encoder of the destination's own stream).
    explicit TDestination(QObject* parent = nullptr);
    ~TDestination() override;

    // Seconds the speed shown is averaged over: an Ogg stream leaves in pages of a second or more.
    static constexpr int kSpeedSeconds = 4;

    TSourceConnection& connection() { return m_connection; }
    const TSourceConnection& connection() const { return m_connection; }
    const TChunkQueue& queue() const { return *m_queue; }
    const std::shared_ptr<TChunkQueue>& queueHandle() const { return m_queue; }

    // The handshake is written: from here the stream's chunks are kept for this server, as many
    // as kSendQueueSeconds of a stream of `bitsPerSecond`. The counters start from nothing.
    // `joinHeader`: a stream that runs already puts its header (Ogg's) in front of the first chunk.
    void beginStream(int bitsPerSecond, const QByteArray& joinHeader = {});
    // The header a decoder needs to pick the stream up again after drops (Ogg's); empty for none.
    void setRestartHeader(const QByteArray& header) { m_queue->setRestartHeader(header); }
    // The connection goes, and whatever waited for it.
    void close();
    // Moves waiting chunks into the socket while its backlog allows.
    void pump();

    // Once a second: counts what left since the last tick.
    void tickSpeed();
    // Bytes that left in the last tick's second, in all (handshake included), and the average of
    // the last kSpeedSeconds ticks.
    int32_t bytesThisSecond() const { return m_bytesThisSecond; }
    int64_t totalBytesSent() const { return m_totalBytesSent; }
    double averageBytesPerSecond() const;
    // True once for each episode of dropped chunks not told yet.
    bool takeUntoldDrops();

private:
    TThreadSyncs* m_syncs = nullptr;
    TSourceConnection m_connection;
    std::shared_ptr<TChunkQueue> m_queue = std::make_shared<TChunkQueue>();
    int32_t m_bytesThisSecond = 0;
    int64_t m_totalBytesSent = 0;
    std::deque<int32_t> m_recentSeconds; // bytes per second, the newest last
    int64_t m_toldDropEpisodes = 0;
};

} // namespace kz
