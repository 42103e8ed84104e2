#pragma once
// Every encode of a broadcast, each running once: one run per distinct stream (format and its
// settings, rate, channels: SameStream), whoever wants it. The main stream's run hands its bytes to
// the main output (the pipeline's: the off-memory file or the main hand-over, which carries the
// main connection, the encoded recording and the offline monitor); a run also puts its bytes into
// the queues of the destinations attached to it. A run starts with its first user and ends with
// its last.
//
// Threads:
// - Everything but feed, pendingBlocks, droppedBlocks and mainHeader: main thread. A run's end
//   needs no events: Finish, then the worker's end or the encode thread's (waitEnded).
// - feed: the capture thread, once per mixed block; it only queues the block (an encoder with its
//   own thread: its ring; the others: a copy into their worker's bounded queue) and never waits.
//   It reads an immutable list of runs published through an atomic pointer; the main thread
//   destroys a run only after the capture thread has let go of every list that held it.
// - mainHeader: any thread (the offline monitor's); m_mainLock keeps the main run alive meanwhile.
// - The bytes leave each encoder on the thread that made them: the main output, then the run's
//   TThreadSyncs (never waits for the main thread).
// - TRun::lock: EncodeBlock on the worker against Finish, a chain and the main output's join.
#include "broadcast/streamdescription.h"
#include "broadcast/threadsyncs.h"
#include "encoders/encoder.h"

#include <QByteArray>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace kz {

class TChunkQueue;
class TVSThread;

class TEncoderPool {
public:
    using TMakeEncoder = std::function<std::unique_ptr<TStreamEncoder>(TEncoderKind)>;

    // `mainOutput`: where the main stream's bytes go, on the encoding thread. `drained`: the main
    // thread's send step, run after chunks arrived in a destination's queue.
    TEncoderPool(TEncoderOutput mainOutput, std::function<void()> drained, TMakeEncoder make);
    ~TEncoderPool();

    // ---- the main stream ----
    // Its bytes go to the main output from now on: a run for `d` starts (with the compression
    // filter's cut-off) unless one makes `d` already, whose current header then goes first.
    // Raises TKazaguruError when the encoder cannot run with these settings.
    void startMain(const TStreamDescription& d, int compressionCutoffHz);
    // The main output gets no more bytes; a run left without users ends (an Ogg stream with its
    // end-of-stream page, into the main output).
    void finishMain();
    // The main run's encoder while it runs, else null.
    TStreamEncoder* mainEncoder() const;
    // The current header of the main stream (Ogg's), at most 64 KiB; empty for none.
    QByteArray mainHeader() const;

    // ---- the destinations' streams ----
    // Chunks of the run for `d` go into `queue` from now on. Raises TKazaguruError as startMain.
    void attach(const TStreamDescription& d, const std::shared_ptr<TChunkQueue>& queue);
    void detach(const std::shared_ptr<TChunkQueue>& queue);
    // The header a decoder joining `queue`'s stream needs; empty when it needs none or `queue` is
    // not attached.
    QByteArray headerFor(const std::shared_ptr<TChunkQueue>& queue) const;

    // A new chained stream carrying `tags` in the run that feeds `queue` (null: the main stream);
    // every user of that run gets it. False when there is no such run or its encoder cannot chain.
    bool chain(const std::shared_ptr<TChunkQueue>& queue, const TStreamTags& tags);
    // Ends every run (the program is ending).
    void finishAll();
    int count() const { return int(m_runs.size()); }

    // ---- capture thread ----
    struct TFeed {
        bool mainActive = false; // the main stream's encoder runs
        bool mainTook = false;   // and took this block
    };
    TFeed feed(const char* block, qint64 length);
    // Blocks waiting in the workers' queues, and those their bounds dropped (since the start).
    qint64 pendingBlocks() const;
    qint64 droppedBlocks() const;

private:
    struct TRun {
        TStreamDescription description;
        std::unique_ptr<TStreamEncoder> encoder;
        std::mutex lock;
        std::shared_ptr<TVSThread> worker;
        TThreadSyncs syncs;
        std::vector<std::shared_ptr<TChunkQueue>> queues;
        std::atomic<bool> feedsMain{false};
    };
    using TFeedList = std::vector<std::shared_ptr<TRun>>;

    std::shared_ptr<TRun> find(const TStreamDescription& d) const;
    std::shared_ptr<TRun> runOf(const std::shared_ptr<TChunkQueue>& queue) const;
    std::shared_ptr<TRun> start(const TStreamDescription& d, bool main, int compressionCutoffHz);
    // Ends a run nobody uses any more; `ending` is the last reference the main thread holds.
    void finish(std::shared_ptr<TRun> ending);
    void publish();

    TEncoderOutput m_mainOutput;
    std::function<void()> m_drained;
    TMakeEncoder m_make;
    std::vector<std::shared_ptr<TRun>> m_runs; // main thread
    mutable std::mutex m_mainLock;
    std::shared_ptr<TRun> m_main; // guarded by m_mainLock; written on the main thread only
    std::atomic<std::shared_ptr<const TFeedList>> m_feedList;
    std::atomic<qint64> m_droppedBefore{0}; // by the workers of ended runs
};

} // namespace kz
