/*
 * Keeps one encode run per distinct stream, shared by the main output and any attached destination
 * queues, and ends a run when its last user leaves. Main-thread calls edit m_runs and then publish
 * a fresh immutable copy through m_feedList, which the capture thread's feed reads without locks.
 * A run's encoder output goes first to the main output while feedsMain is set, then into the run's
 * TThreadSyncs queues. finish waits for the capture thread to let go of older lists before it ends
 * the encoder and its worker.
 */
#include "encoders/encoderpool.h"

#include "broadcast/streamchoice.h"
#include "core/errors.h"
#include "core/vsthread.h"
#include "encoders/encodeworker.h"

#include <QElapsedTimer>
#include <QThread>
#include <algorithm>

namespace kz {
namespace {

// An Ogg header that large is no header a listener's player could use.
constexpr qsizetype kMaxHeaderBytes = 65536;
// How long an ending encoder may take to hand over its last bytes.
constexpr int kEndWaitMs = 3000;

} // namespace

TEncoderPool::TEncoderPool(TEncoderOutput mainOutput, std::function<void()> drained, TMakeEncoder make)
    : m_mainOutput(std::move(mainOutput)), m_drained(std::move(drained)), m_make(std::move(make)),
      m_feedList(std::make_shared<const TFeedList>()) {}

TEncoderPool::~TEncoderPool() {
    finishAll();
}

// Each call copies m_runs into a new const list; a stored list is never changed, so the capture
// thread can walk the one it loaded while the main thread publishes another.
void TEncoderPool::publish() {
    m_feedList.store(std::make_shared<const TFeedList>(m_runs.begin(), m_runs.end()));
}

std::shared_ptr<TEncoderPool::TRun> TEncoderPool::find(const TStreamDescription& d) const {
    const auto it = std::find_if(m_runs.begin(), m_runs.end(),
                                 [&](const auto& run) { return SameStream(run->description, d); });
    return it != m_runs.end() ? *it : nullptr;
}

// A null queue stands for the main stream and returns m_main under m_mainLock; otherwise every
// run's queues are searched in turn, and the result is null when the queue is attached nowhere.
std::shared_ptr<TEncoderPool::TRun> TEncoderPool::runOf(const std::shared_ptr<TChunkQueue>& queue) const {
    if (!queue) {
        std::lock_guard lock(m_mainLock);
        return m_main;
    }
    for (const auto& run : m_runs)
        if (std::find(run->queues.begin(), run->queues.end(), queue) != run->queues.end()) return run;
    return nullptr;
}

std::shared_ptr<TEncoderPool::TRun> TEncoderPool::start(const TStreamDescription& d, bool main,
                                                        int compressionCutoffHz) {
    auto run = std::make_shared<TRun>();
    run->description = d;
    run->encoder = m_make(d.Kind);
    TStreamEncoder& encoder = *run->encoder;
    // Checked before configure and Start, so an unusable format throws before the run enters
    // m_runs and nothing has to be undone.
    if (!encoder.available())
        throw TKazaguruError(QStringLiteral("The %1 encoder is not available on this machine.")
                                 .arg(QString::fromLatin1(StreamFormat(d.Kind).displayName)));
    encoder.configure(d.Encoding);
    encoder.setCompressionCutoff(compressionCutoffHz);
    run->feedsMain = main; // the header Start delivers belongs to the main output too
    TRun* r = run.get();
    // Captures the raw TRun pointer rather than the shared_ptr: the encoder owns this handler, so
    // a shared_ptr here would make the run own itself.
    encoder.setOutputEvent([this, r](const char* data, qint64 length) {
        if (r->feedsMain.load(std::memory_order_acquire)) m_mainOutput(data, length);
        r->syncs.deliverEncoded(data, length);
    });
    run->syncs.setDrainStep(m_drained);
    // MakeEncodeWorker keeps references to run->encoder and run->lock, both members of this run,
    // so they live as long as the worker does.
    if (!encoder.encodesOnOwnThread()) run->worker = MakeEncodeWorker(run->encoder, run->lock);
    {
        std::lock_guard lock(run->lock);
        encoder.Prepare();
    }
    encoder.Start();
    // Published only after Start has run, so feed never hands a block to a run whose header has
    // not gone out.
    m_runs.push_back(run);
    publish();
    return run;
}

// ---- the main stream ----

void TEncoderPool::startMain(const TStreamDescription& d, int compressionCutoffHz) {
    // Ending the old main run first matters when it already makes d: with no queues it ends here,
    // find then misses, and a new run starts rather than reusing it.
    finishMain();
    std::shared_ptr<TRun> run = find(d);
    if (run) {
        // Joining a stream that runs: its current header first, nothing of a block in between.
        std::lock_guard lock(run->lock);
        const QByteArray header = run->encoder->streamHeader();
        if (!header.isEmpty()) m_mainOutput(header.constData(), header.size());
        run->feedsMain = true;
    } else {
        run = start(d, true, compressionCutoffHz);
    }
    std::lock_guard lock(m_mainLock);
    m_main = run;
}

void TEncoderPool::finishMain() {
    std::shared_ptr<TRun> run;
    {
        std::lock_guard lock(m_mainLock);
        run.swap(m_main);
    }
    if (!run) return;
    // No destination uses the run: it leaves the list and the list is republished before finish
    // waits, and feedsMain is still set so the end bytes reach the main output.
    if (run->queues.empty()) {
        m_runs.erase(std::find(m_runs.begin(), m_runs.end(), run));
        publish();
        finish(std::move(run)); // the end-of-stream page still reaches the main output
        return;
    }
    // Destinations still use the run, so it keeps running and only stops feeding the main output;
    // the lock makes the switch fall between two worker blocks.
    std::lock_guard lock(run->lock);
    run->feedsMain = false;
}

TStreamEncoder* TEncoderPool::mainEncoder() const {
    std::lock_guard lock(m_mainLock);
    return m_main ? m_main->encoder.get() : nullptr;
}

QByteArray TEncoderPool::mainHeader() const {
    std::lock_guard lock(m_mainLock);
    // The lock keeps m_main alive while its encoder is asked; the header is cut to
    // kMaxHeaderBytes, 65536 bytes.
    return m_main ? m_main->encoder->streamHeader().left(kMaxHeaderBytes) : QByteArray();
}

// ---- the destinations' streams ----

void TEncoderPool::attach(const TStreamDescription& d, const std::shared_ptr<TChunkQueue>& queue) {
    // Detaching first means a queue sits in one run only; if it was the sole user of the run for
    // d, that run ends here and a new one starts below.
    detach(queue);
    std::shared_ptr<TRun> run = find(d);
    // A destination's run gets cut-off 0, the compression filter off.
    if (!run) run = start(d, false, 0);
    run->queues.push_back(queue);
    run->syncs.addQueue(queue);
}

void TEncoderPool::detach(const std::shared_ptr<TChunkQueue>& queue) {
    std::shared_ptr<TRun> run = runOf(queue);
    if (!queue || !run) return;
    // Other queues or the main output still use the run, so the queue is only unhooked and the run
    // goes on.
    if (run->queues.size() > 1 || run->feedsMain) {
        run->syncs.removeQueue(queue);
        run->queues.erase(std::find(run->queues.begin(), run->queues.end(), queue));
        return;
    }
    // The last user gets the run's last bytes (the encoder's flush, an Ogg stream's end): a
    // recording ends whole. A connection stops taking chunks before it lets go.
    m_runs.erase(std::find(m_runs.begin(), m_runs.end(), run));
    publish();
    finish(std::move(run));
}

QByteArray TEncoderPool::headerFor(const std::shared_ptr<TChunkQueue>& queue) const {
    const std::shared_ptr<TRun> run = queue ? runOf(queue) : nullptr;
    return run ? run->encoder->streamHeader().left(kMaxHeaderBytes) : QByteArray(); // the current chain's
}

bool TEncoderPool::chain(const std::shared_ptr<TChunkQueue>& queue, const TStreamTags& tags) {
    const std::shared_ptr<TRun> run = runOf(queue);
    if (!run || !run->encoder->active() || !run->encoder->chains()) return false;
    run->encoder->beginChain(tags);
    return true;
}

// ---- the end ----

void TEncoderPool::finishAll() {
    {
        std::lock_guard lock(m_mainLock);
        // Unlike finishMain, this ends every run below, those with queues included.
        m_main.reset();
    }
    std::vector<std::shared_ptr<TRun>> ending;
    ending.swap(m_runs);
    publish();
    for (auto& run : ending)
        finish(std::move(run));
}

void TEncoderPool::finish(std::shared_ptr<TRun> ending) {
    TRun& run = *ending;
    // The capture thread may still hold an older list with this run for the block in hand: the
    // run's worker must end on this thread, not on the capture thread's last release.
    QElapsedTimer t;
    t.start();
    // Polls every millisecond, for at most one second, until this is the only reference left, i.e.
    // every published list holding the run has been released; after a second it goes on
    // regardless.
    while (ending.use_count() > 1 && t.elapsed() < 1000)
        QThread::msleep(1);
    {
        std::lock_guard lock(run.lock);
        run.encoder->Finish();
    }
    if (run.worker) {
        // The worker's drops are added to m_droppedBefore before the run disappears, so
        // droppedBlocks still counts them.
        m_droppedBefore += run.worker->droppedCount();
        run.worker->stop();
        run.worker->waitFinished(kEndWaitMs);
    } else {
        run.encoder->waitEnded(kEndWaitMs); // an encode thread's last bytes
    }
    // Cleared only after Finish and the wait, so the last bytes have already reached the main
    // output.
    run.feedsMain = false;
    run.syncs.close();
}

// ---- capture thread ----

TEncoderPool::TFeed TEncoderPool::feed(const char* block, qint64 length) {
    TFeed result;
    // The loaded shared_ptr keeps every run in this list alive until the function returns; finish
    // waits on exactly that.
    const std::shared_ptr<const TFeedList> list = m_feedList.load(std::memory_order_acquire);
    for (const auto& run : *list) {
        TStreamEncoder& encoder = *run->encoder;
        if (!encoder.active()) continue;
        bool took = false;
        if (encoder.encodesOnOwnThread()) {
            // An own-thread encoder reports whether it took the block; a post to a worker always
            // counts as taken because its bounded queue drops the oldest instead.
            took = encoder.EncodeBlock(block, length);
        } else if (run->worker) {
            run->worker->post(block, length, 0, 0);
            took = true;
        }
        // Only the run feeding the main output sets the result; with no such run in the list both
        // flags stay false.
        if (run->feedsMain.load(std::memory_order_relaxed)) {
            result.mainActive = true;
            result.mainTook = took;
        }
    }
    return result;
}

qint64 TEncoderPool::pendingBlocks() const {
    qint64 n = 0;
    const std::shared_ptr<const TFeedList> list = m_feedList.load(std::memory_order_acquire);
    for (const auto& run : *list)
        if (run->worker) n += run->worker->pendingCount();
    return n;
}

qint64 TEncoderPool::droppedBlocks() const {
    // Drops by ended runs' workers plus those by the workers in the current list.
    qint64 n = m_droppedBefore.load();
    const std::shared_ptr<const TFeedList> list = m_feedList.load(std::memory_order_acquire);
    for (const auto& run : *list)
        if (run->worker) n += run->worker->droppedCount();
    return n;
}

} // namespace kz
