#pragma once
// The hand-over of blocks from other threads to the main thread.
//
// - Encoded chunks: the producing thread (an encoder's thread or the off-memory reader) puts each
//   chunk into every registered queue (TChunkQueue: the connections', the recording's) and goes on
//   at once: an encoder never waits for a socket. A queue that is full drops the chunk whole. The
//   main thread is woken once for the chunks that arrived meanwhile and runs the drain step.
// - Meter copies: the capture thread leaves a copy of each mixed block in a staging list and never
//   waits; the main thread collects them into MeterQueue (the newest six) when the meters tick, so
//   the blocks wake nobody between ticks.
//
// Threads: construct, configure and close on the main thread. deliverEncoded from any producer
// thread or from the main thread itself (then the drain step runs at once). The list of queues has
// a lock of its own (m_queuesLock), held by producers only while they push. postMeterCopy from the
// capture thread, collectMeterCopies on the main thread; the staging list has a lock of its own that
// the capture thread only tries (a block that finds it held is left out of the meters).
#include "broadcast/chunkqueue.h"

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
    // Capture side: never waits.
    void postMeterCopy(const char* data, qint64 length);
    // Main thread: moves the blocks posted since the last call into MeterQueue.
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

    // Posted meter copies not yet collected, at most six. Guarded by m_meterLock.
    std::mutex m_meterLock;
    std::deque<QByteArray> m_meterStaging;
};

} // namespace kz
