#include "encoders/encoderpipeline.h"

#include "broadcast/broadcaster.h"
#include "broadcast/streamchoice.h"
#include "core/errorpath.h"
#include "core/errors.h"
#include "core/vsthread.h"
#include "encoders/aacenc.h"
#include "encoders/encodeworker.h"
#include "settings/controlmodel.h"
#include "settings/messages.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <algorithm>

namespace kz {
namespace {

constexpr uint32_t kAvailableColor = 0x00FF00; // lime

} // namespace

TEncoderPipeline::TEncoderPipeline(TControlModel& model, TBroadcaster& broadcaster, QObject* parent)
    : QObject(parent), m_model(model), m_broadcaster(broadcaster),
      m_destinationEncoders([this] { m_broadcaster.SendStep(); }) {
    for (const TEncoderKind kind : kEncoderKinds) {
        slot(kind).encoder = MakeEncoder(kind);
        attach(*slot(kind).encoder);
    }
    KThdComp1.setOutput([this](const char* d, qint64 n) { deliver(d, n); });
}

TEncoderPipeline::~TEncoderPipeline() {
    m_broadcaster.ThreadSyncs.close(); // no producer may wait for a main thread that is leaving
    m_destinationEncoders.finishAll();
    KThdComp1.stopAndWait({});
    // The owner thread drops the last reference, after the worker has ended.
    for (TSlot& s : m_slots)
        if (const auto w = s.worker.exchange(nullptr)) {
            w->stop();
            w->waitFinished(2000);
        }
}

void TEncoderPipeline::attach(TStreamEncoder& encoder) {
    encoder.setOutputEvent([this](const char* d, qint64 n) { Encoding(d, n); });
}

void TEncoderPipeline::replaceEncoder(std::unique_ptr<TStreamEncoder> encoder) {
    attach(*encoder);
    slot(encoder->kind()).encoder = std::move(encoder);
}

void TEncoderPipeline::ShowAvailability() {
    TMainForm& f = m_model.Form1;
    const TMessages& messages = m_broadcaster.messages();
    for (const auto& [kind, panel] :
         {std::pair{ekOggVorbis, &f.VorbisPanel}, std::pair{ekAAC, &f.AACPanel}}) {
        const bool available = m_broadcaster.AvailableEncoders.count(kind) > 0;
        const QString text = messages.text(available ? "MSG_AVAILABLE" : "MSG_NOT_AVAILABLE");
        // Without language files the panels still say it.
        panel->setCaption(!text.isEmpty() ? text
                          : available     ? QStringLiteral("Available")
                                          : QStringLiteral("Not available"));
    }
}

void TEncoderPipeline::CheckAvailability() {
    TMainForm& f = m_model.Form1;
    m_broadcaster.AvailableEncoders.clear();
    for (const TStreamFormat& format : kStreamFormats) {
        const size_t index = static_cast<size_t>(format.kind);
        TRadioButton& button = FormatChoice(f, format.kind);
        if (index < m_slots.size() && m_slots[index].encoder->available()) {
            m_broadcaster.AvailableEncoders.insert(format.kind);
            continue;
        }
        button.setEnabled(false);
        if (button.checked()) f.EncType1.setChecked(true); // MP3 is always there
    }
    for (const auto& [kind, panel] : {std::pair{ekOggVorbis, &f.VorbisPanel}, std::pair{ekAAC, &f.AACPanel}})
        if (m_broadcaster.AvailableEncoders.count(kind)) panel->setColor(kAvailableColor);
    ShowAvailability();
    // A hand-edited settings file may choose none: MP3 is always there.
    const bool chosen =
        std::any_of(kStreamFormats.begin(), kStreamFormats.end(),
                    [&](const TStreamFormat& format) { return FormatChoice(f, format.kind).checked(); });
    if (!chosen) f.EncType1.setChecked(true);

    // Without an HE-AAC encoder the HE item cannot be chosen: a stream announced as "audio/aacp"
    // must carry HE audio.
    const auto* aac = dynamic_cast<const TAACEnc*>(&encoder(ekAAC));
    const bool he = aac && aac->heAvailable();
    f.ComboAACType.setItemEnabled(0, he);
    f.ComboAACType.setHint(he || !aac ? QString() : aac->heUnavailableReason());
    if (!he && f.ComboAACType.itemIndex() == 0) {
        // LC for this run; the stored choice stays HE until the DJ picks another.
        f.ComboAACType.setItemIndex(1);
        m_model.StoredHEAAC = true;
    }
}

// ---- capture thread ----

bool TEncoderPipeline::FeedEncoder(const char* block, qint64 length) {
    m_destinationEncoders.feed(block, length);
    const TEncoderKind kind = m_broadcaster.EncoderKind.load(std::memory_order_relaxed);
    if (static_cast<size_t>(kind) >= m_slots.size()) return false;
    TSlot& s = slot(kind);
    TStreamEncoder& encoder = *s.encoder;
    if (!encoder.active()) return false;
    if (encoder.encodesOnOwnThread()) {
        m_broadcaster.AppendWave(block, length);
        return encoder.EncodeBlock(block, length);
    }
    const auto worker = s.worker.load(std::memory_order_acquire);
    if (!worker) return false;
    m_broadcaster.AppendWave(block, length);
    worker->post(block, length, 0, 0);
    return true;
}

qint64 TEncoderPipeline::pendingWorkerBlocks() const {
    qint64 n = 0;
    for (const TSlot& s : m_slots)
        if (const auto w = s.worker.load()) n += w->pendingCount();
    return n;
}

// ---- workers ----

void TEncoderPipeline::stopWorker(std::atomic<std::shared_ptr<TVSThread>>& slot, bool settle) {
    const auto worker = slot.exchange(nullptr);
    if (!worker) return;
    m_droppedBefore += worker->droppedCount();
    worker->stop();
    if (settle) ProcessEventsFor(100);
    worker->waitFinished();
}

qint64 TEncoderPipeline::droppedBlocks() const {
    qint64 n = m_droppedBefore.load();
    for (const TSlot& s : m_slots)
        if (const auto w = s.worker.load()) n += w->droppedCount();
    return n;
}

// ---- output handlers ----

void TEncoderPipeline::deliver(const char* data, qint64 length) {
    m_broadcaster.ThreadSyncs.deliverEncoded(data, length);
}

void TEncoderPipeline::Encoding(const char* data, qint64 length) {
    if (m_offMemory.load(std::memory_order_acquire))
        KThdComp1.append(data, length);
    else
        deliver(data, length);
}

QByteArray TEncoderPipeline::OggHeader() const {
    const TEncoderKind kind = m_broadcaster.EncoderKind.load();
    if (static_cast<size_t>(kind) >= m_slots.size() || !StreamFormat(kind).ogg) return {};
    // 64 KiB at most: a header that large is no header a listener's player could use.
    return slot(kind).encoder->streamHeader().left(65536);
}

// ---- start and stop ----

std::unique_lock<std::mutex> TEncoderPipeline::lockProcessingEvents(std::mutex& lock) {
    std::unique_lock guard(lock, std::try_to_lock);
    while (!guard.owns_lock()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
        guard.try_lock();
    }
    return guard;
}

void TEncoderPipeline::setAntiNyquist(int cutoffHz) {
    if (antiNyquistHook) antiNyquistHook(cutoffHz);
}

void TEncoderPipeline::setupCompressionFilter(const TStreamDescription& d) {
    m_compressionCutoffHz = compressionFilterHook ? compressionFilterHook(d) : 0;
}

quint16 TEncoderPipeline::openOfflineMonitor() {
    return openOfflineMonitorHook ? openOfflineMonitorHook() : kOfflineSourcePort;
}

void TEncoderPipeline::closeOfflineMonitor() {
    if (closeOfflineMonitorHook) closeOfflineMonitorHook();
}

void TEncoderPipeline::configureEncoder(const TStreamDescription& d, const QString& offMemoryFile) {
    slot(d.Kind).encoder->configure(d.Encoding);
    m_offMemory = false;
    if (offMemoryFile.isEmpty()) return;
    QString error;
    if (!KThdComp1.start(offMemoryFile, &error)) throw TKazaguruError(error);
    m_offMemory = true;
}

void TEncoderPipeline::startEncoder(const TStreamDescription& d) {
    TSlot& s = slot(d.Kind);
    TStreamEncoder& encoder = *s.encoder;
    if (encoder.encodesOnOwnThread()) {
        // The previous broadcast's run may still be ending; its end is handled on this thread.
        QElapsedTimer t;
        t.start();
        while (encoder.active() && t.elapsed() < 3000)
            ProcessEventsFor(10);
    } else {
        s.worker.store(MakeEncodeWorker(s.encoder, s.lock));
        ProcessEventsFor(50);
    }
    encoder.setCompressionCutoff(m_compressionCutoffHz);
    {
        auto lock = lockProcessingEvents(s.lock);
        encoder.Prepare();
    }
    encoder.Start(); // an Ogg header chunk goes out from here, on this thread
}

QByteArray TEncoderPipeline::streamHeader() const {
    return OggHeader();
}

void TEncoderPipeline::finishEncoder(TEncoderKind kind, bool useAntiNyquist) {
    TSlot& s = slot(kind);
    {
        auto lock = lockProcessingEvents(s.lock);
        s.encoder->Finish();
    }
    if (s.encoder->encodesOnOwnThread())
        ProcessEventsFor(100); // the encode thread's last chunks and its end come to this thread
    else
        stopWorker(s.worker, true);
    // The anti-Nyquist filter stands before the MP3 encoder only.
    if (kind == ekMP3 && !useAntiNyquist) setAntiNyquist(0);
    KThdComp1.stopAndWait([] { QCoreApplication::processEvents(QEventLoop::AllEvents, 5); });
    m_offMemory = false;
}

// ---- the other destinations' streams ----

void TEncoderPipeline::attachStream(const TStreamDescription& d, const std::shared_ptr<TChunkQueue>& queue) {
    m_destinationEncoders.attach(d, queue);
}

void TEncoderPipeline::detachStream(const std::shared_ptr<TChunkQueue>& queue) {
    m_destinationEncoders.detach(queue);
}

QByteArray TEncoderPipeline::joinHeader(const std::shared_ptr<TChunkQueue>& queue) const {
    return m_destinationEncoders.headerFor(queue);
}

bool TEncoderPipeline::chainStream(const std::shared_ptr<TChunkQueue>& queue, const TStreamTags& tags) {
    if (queue) return m_destinationEncoders.chain(queue, tags);
    const TEncoderKind kind = m_broadcaster.EncoderKind.load();
    if (static_cast<size_t>(kind) >= m_slots.size()) return false;
    TStreamEncoder& encoder = *slot(kind).encoder;
    if (!encoder.active() || !encoder.chains()) return false;
    encoder.beginChain(tags);
    return true;
}

int TEncoderPipeline::runningEncoders() const {
    const TSlot& main = slot(m_broadcaster.EncoderKind.load());
    return m_destinationEncoders.count() + (main.encoder->active() ? 1 : 0);
}

} // namespace kz
