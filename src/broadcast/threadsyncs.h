#pragma once
// The hand-over of blocks from other threads to the main thread.
//
// - Encoded chunks: the producing thread (an encoder's thread or the off-memory reader) hands each
//   chunk over and waits until the main thread has run the send step on it. While the connection's
//   backlog is over its bound the producer stays waiting, so a slow server slows the encoder instead
//   of growing memory; the main thread itself never waits.
// - Meter copies: the capture thread leaves a copy of each mixed block in a staging list and never
//   waits; the main thread collects them into MeterQueue (the newest six) when the meters tick, so
//   the blocks wake nobody between ticks.
//
// Threads: construct, configure and close on the main thread. deliverEncoded from any producer
// thread (one block in flight per producer) or from the main thread itself (then it runs the send
// step directly). postMeterCopy from the capture thread, collectMeterCopies on the main thread; the
// staging list has a lock of its own that the capture thread only tries (a block that finds it
// held is left out of the meters). Every hand-over in flight is listed under the lock of
// PendingBlocks; closing releases every waiting producer.
#include <QByteArray>
#include <QObject>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>

namespace kz {

// TThreadSyncs: the hand-over of blocks to the main thread (names table in docs/ARCHITECTURE.md)
class TThreadSyncs : public QObject {
    Q_OBJECT
public:
    static constexpr size_t kMeterQueueLimit = 6;

    explicit TThreadSyncs(QObject* parent = nullptr);
    ~TThreadSyncs() override;

    // Runs on the main thread for each encoded chunk.
    void setSendStep(std::function<void(const QByteArray&)> step) { m_sendStep = std::move(step); }
    // Asked on the main thread after each send step and on every drain notice: while true, the
    // producer of the chunk just sent stays waiting.
    void setBacklogFull(std::function<bool()> full) { m_backlogFull = std::move(full); }

    // Producer side: returns once the chunk is written, or at once when the hand-over is closed.
    // Returns false when the chunk was not handed over (closed).
    bool deliverEncoded(const char* data, qint64 length);
    // Capture side: never waits.
    void postMeterCopy(const char* data, qint64 length);
    // Main thread: moves the blocks posted since the last call into MeterQueue.
    void collectMeterCopies();

    // Main thread: the backlog went down; release the waiting producer if it is no longer full.
    void backlogDrained();
    // Main thread: releases every waiting producer and refuses further chunks until reopened.
    void close();
    void open();

    // Hand-overs in flight (listed, not yet released).
    size_t pendingCount() const;

    // Main thread only: the newest mixed blocks, oldest first, at most six.
    std::deque<QByteArray> MeterQueue;

private:
    struct Handover {
        QByteArray data;
        bool released = false;
    };
    void runSendStep(uint64_t id);
    void release(uint64_t id);

    std::function<void(const QByteArray&)> m_sendStep;
    std::function<bool()> m_backlogFull;

    // PendingBlocks: every hand-over in flight, by its id. Guarded by m_pendingLock.
    mutable std::mutex m_pendingLock;
    std::condition_variable m_releasedSignal;
    std::map<uint64_t, Handover*> m_pending;
    uint64_t m_nextId = 1;
    bool m_open = true;

    // Main thread only: the sent chunk whose producer waits for the backlog to drain.
    uint64_t m_held = 0;

    // Posted meter copies not yet collected, at most six. Guarded by m_meterLock.
    std::mutex m_meterLock;
    std::deque<QByteArray> m_meterStaging;
};

} // namespace kz
