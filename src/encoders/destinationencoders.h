#pragma once
// The encoders of the destinations whose stream differs from the main one (another format or bit
// rate): one encoder per distinct stream, shared by every destination that asks for it, running
// while any is attached. Each encoder's chunks go into the queues of its destinations only.
//
// Threads:
// - attach, detach, finishAll, headerFor, count: main thread. Starting and finishing an encoder
//   runs the event loop (an MP3 encode thread ends through it), as the main encoder's do.
// - feed: the capture thread, once per mixed block; it only queues the block (MP3: the encoder's
//   own ring; the others: a copy into their worker's bounded queue) and never waits. It reads an
//   immutable list of runs published through an atomic pointer; a run is destroyed only after the
//   capture thread has let go of every list that held it.
// - The chunks leave each encoder on the thread that made them, into the run's TThreadSyncs.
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

class TDestinationEncoders {
public:
    // `drained`: the main thread's send step, run after chunks arrived.
    explicit TDestinationEncoders(std::function<void()> drained);
    ~TDestinationEncoders();

    // Chunks of an encoder for `d` go into `queue` from now on; the encoder starts when none makes
    // `d` yet. Raises TKazaguruError when it cannot run with these settings.
    void attach(const TStreamDescription& d, const std::shared_ptr<TChunkQueue>& queue);
    // The queue gets no more chunks; an encoder left without queues is finished.
    void detach(const std::shared_ptr<TChunkQueue>& queue);
    void finishAll();
    // The header a decoder joining `queue`'s stream needs; empty when it needs none or `queue` is
    // not attached.
    QByteArray headerFor(const std::shared_ptr<TChunkQueue>& queue) const;
    int count() const { return int(m_runs.size()); }
    // A new chained stream carrying `tags` in the encoder that feeds `queue` (every queue it feeds
    // gets it). False when `queue` is not attached or its encoder cannot chain.
    bool chain(const std::shared_ptr<TChunkQueue>& queue, const TStreamTags& tags);

    // Capture thread.
    void feed(const char* block, qint64 length);

private:
    struct TRun {
        TStreamDescription description;
        std::unique_ptr<TStreamEncoder> encoder;
        std::mutex lock; // EncodeBlock on the worker against Finish
        std::shared_ptr<TVSThread> worker;
        TThreadSyncs syncs;
        std::vector<std::shared_ptr<TChunkQueue>> queues;
    };
    using TFeedList = std::vector<std::shared_ptr<TRun>>;

    std::shared_ptr<TRun> start(const TStreamDescription& d);
    // `ending` is the last reference the main thread holds.
    void finish(const std::shared_ptr<TRun>& ending);
    void publish();

    std::function<void()> m_drained;
    std::vector<std::shared_ptr<TRun>> m_runs; // main thread
    std::atomic<std::shared_ptr<const TFeedList>> m_feedList;
};

} // namespace kz
