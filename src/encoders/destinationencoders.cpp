/*
 * Keeps one TRun per distinct stream description. A TRun holds its encoder, an encode worker when
 * the encoder has no thread of its own, the TThreadSyncs that receives the encoded bytes, and the
 * destination queues that share it. The main thread edits m_runs, and after each change publish
 * stores a fresh immutable copy for feed to read on the capture thread. finish waits for the
 * capture thread to drop its old copies before it stops the encoder, the worker and the syncs.
 */
#include "encoders/destinationencoders.h"

#include "broadcast/streamchoice.h"
#include "core/errors.h"
#include "core/vsthread.h"
#include "encoders/encoderfactory.h"
#include "encoders/encodeworker.h"

#include <QElapsedTimer>
#include <QThread>
#include <algorithm>

namespace kz {
namespace {

// An Ogg header that large is no header a listener's player could use.
constexpr qsizetype kMaxHeaderBytes = 65536;

} // namespace

TDestinationEncoders::TDestinationEncoders(std::function<void()> drained)
    : m_drained(std::move(drained)), m_feedList(std::make_shared<const TFeedList>()) {}

TDestinationEncoders::~TDestinationEncoders() {
    finishAll();
}

void TDestinationEncoders::publish() {
    m_feedList.store(std::make_shared<const TFeedList>(m_runs.begin(), m_runs.end()));
}

void TDestinationEncoders::attach(const TStreamDescription& d, const std::shared_ptr<TChunkQueue>& queue) {
    // Detaching first keeps each queue in at most one run, so attaching again with new settings
    // moves the queue. If that empties its old run, the old encoder is finished before a new one
    // starts.
    detach(queue);
    const auto same = std::find_if(m_runs.begin(), m_runs.end(),
                                   [&](const auto& run) { return SameStream(run->description, d); });
    const std::shared_ptr<TRun> run = same != m_runs.end() ? *same : start(d);
    run->queues.push_back(queue);
    run->syncs.addQueue(queue);
}

std::shared_ptr<TDestinationEncoders::TRun> TDestinationEncoders::start(const TStreamDescription& d) {
    auto run = std::make_shared<TRun>();
    run->description = d;
    run->encoder = MakeEncoder(d.Kind);
    TStreamEncoder& encoder = *run->encoder;
    if (!encoder.available())
        throw TKazaguruError(QStringLiteral("The %1 encoder is not available on this machine.")
                                 .arg(QString::fromLatin1(StreamFormat(d.Kind).displayName)));
    encoder.configure(d.Encoding);
    TThreadSyncs& syncs = run->syncs;
    // The lambda holds a reference into the run, which lives in a shared_ptr, so the reference
    // stays valid while the run is held.
    encoder.setOutputEvent([&syncs](const char* data, qint64 length) { syncs.deliverEncoded(data, length); });
    syncs.setDrainStep(m_drained);
    if (!encoder.encodesOnOwnThread()) run->worker = MakeEncodeWorker(run->encoder, run->lock);
    {
        // Prepare runs under the same lock that was handed to the worker, which already exists at
        // this point.
        std::lock_guard lock(run->lock);
        encoder.Prepare();
    }
    encoder.Start();
    // The run is added and published only after Prepare and Start return, so feed never sees a run
    // whose setup threw.
    m_runs.push_back(run);
    publish();
    return run;
}

void TDestinationEncoders::detach(const std::shared_ptr<TChunkQueue>& queue) {
    for (auto it = m_runs.begin(); it != m_runs.end(); ++it) {
        TRun& run = **it;
        const auto q = std::find(run.queues.begin(), run.queues.end(), queue);
        if (q == run.queues.end()) continue;
        run.syncs.removeQueue(queue);
        run.queues.erase(q);
        if (!run.queues.empty()) return;
        const std::shared_ptr<TRun> ending = *it;
        m_runs.erase(it);
        publish();
        finish(ending);
        return;
    }
}

void TDestinationEncoders::finishAll() {
    std::vector<std::shared_ptr<TRun>> ending;
    ending.swap(m_runs);
    // The empty list is published before any run is finished, so the capture thread stops feeding
    // all of them.
    publish();
    for (const auto& run : ending)
        finish(run);
}

void TDestinationEncoders::finish(const std::shared_ptr<TRun>& ending) {
    TRun& run = *ending;
    // The capture thread may still hold an older list with this run for the block in hand.
    QElapsedTimer t;
    t.start();
    // A use_count above 1 means a feed list still holds the run. The loop waits at most one
    // second, sleeping 1 ms at a time.
    while (ending.use_count() > 1 && t.elapsed() < 1000)
        QThread::msleep(1);
    {
        std::lock_guard lock(run.lock);
        run.encoder->Finish();
    }
    if (run.worker) {
        run.worker->stop();
        run.worker->waitFinished(2000);
    } else {
        // An MP3 encode thread's end is handled on this thread.
        t.restart();
        // Waits up to 3 seconds for the encoder's own thread to end, running the event loop in 10
        // ms steps.
        while (run.encoder->active() && t.elapsed() < 3000)
            ProcessEventsFor(10);
    }
    run.syncs.close();
}

bool TDestinationEncoders::chain(const std::shared_ptr<TChunkQueue>& queue, const TStreamTags& tags) {
    for (const auto& run : m_runs) {
        if (std::find(run->queues.begin(), run->queues.end(), queue) == run->queues.end()) continue;
        if (!run->encoder->active() || !run->encoder->chains()) return false;
        run->encoder->beginChain(tags);
        return true;
    }
    return false;
}

QByteArray TDestinationEncoders::headerFor(const std::shared_ptr<TChunkQueue>& queue) const {
    for (const auto& run : m_runs)
        if (std::find(run->queues.begin(), run->queues.end(), queue) != run->queues.end())
            return run->encoder->streamHeader().left(kMaxHeaderBytes); // the current chain's
    return {};
}

void TDestinationEncoders::feed(const char* block, qint64 length) {
    const std::shared_ptr<const TFeedList> list = m_feedList.load(std::memory_order_acquire);
    for (const auto& run : *list) {
        TStreamEncoder& encoder = *run->encoder;
        if (!encoder.active()) continue;
        if (encoder.encodesOnOwnThread())
            encoder.EncodeBlock(block, length);
        else if (run->worker)
            run->worker->post(block, length, 0, 0);
    }
}

} // namespace kz
