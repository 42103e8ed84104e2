#pragma once
// The hand-over of blocks from other threads to the main thread.
//
// - Encoded chunks: the producing thread (an encoder's thread or the off-memory reader) puts each
//   chunk into every registered queue (TChunkQueue: the connections', the recording's) and goes on
//   at once: an encoder never waits for a socket. A queue that is full drops the chunk whole. The
//   main thread is woken once for the chunks that arrived meanwhile and runs the drain step.
// - Meter copies: the programme reaches the meters through a frame ring the capture thread writes
//   (the program bus's meter tap); the main thread moves what it holds into MeterQueue (the newest
//   six blocks) when the meters tick, so the blocks wake nobody between ticks.
//
// Threads: construct, configure and close on the main thread. deliverEncoded from any producer
// thread or from the main thread itself (then the drain step runs at once). The list of queues has
// a lock of its own (m_queuesLock), held by producers only while they push. setMeterSource and
// collectMeterCopies on the main thread (the ring's one reader).
#include "broadcast/chunkqueue.h"
#include "core/framering.h"

#include <QByteArray>
#include <QObject>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace kz {

// TThreadSyncs: the hand-over of blocks to the main thread (names table in docs/ARCHITECTURE.md)
class TThreadSyncs : public QObject {
    Q_OBJECT
public:
    static constexpr size_t kMeterQueueLimit = 6;
    static constexpr qint64 kMeterBlockFrames = 4410; // a block of MeterQueue: 100 ms at most

    explicit TThreadSyncs(QObject* parent = nullptr);
    ~TThreadSyncs() override;

    // Main thread: runs after chunks were queued (once for all that arrived since the last run).
    void setDrainStep(std::function<void()> step) { m_drainStep = std::move(step); }
    // Main thread: the queues every chunk goes to.
    void addQueue(std::shared_ptr<TChunkQueue> queue);
    void removeQueue(const std::shared_ptr<TChunkQueue>& queue);

    // Producer side: queues the chunk everywhere and returns at once. False when the hand-over is
    // closed (the program is ending).
    bool deliverEncoded(const char* data, qint64 length);
    // Main thread: the ring the meters' copies come from (null: none).
    void setMeterSource(TFrameRing* ring) { m_meterSource = ring; }
    // Main thread: moves what the ring got since the last call into MeterQueue.
    void collectMeterCopies();

    // Main thread: refuses further chunks until reopened.
    void close();
    void open();

    // Main thread only: the newest mixed blocks, oldest first, at most six.
    std::deque<QByteArray> MeterQueue;

private:
    void drain();

    std::function<void()> m_drainStep;

    // The queues and whether chunks are taken at all. Guarded by m_queuesLock.
    std::mutex m_queuesLock;
    std::vector<std::shared_ptr<TChunkQueue>> m_queues;
    bool m_open = true;
    // A drain is posted and has not run yet: chunks arriving meanwhile wake nobody.
    std::atomic<bool> m_drainPosted{false};

    TFrameRing* m_meterSource = nullptr;
};

} // namespace kz
