/*
 * Connects the broadcast to its encoders. The capture thread's PCM goes through FeedEncoder into
 * m_pool, which runs the main encoder and the encoders of the other destinations' streams. The
 * main encoder's bytes arrive in Encoding and go either into KThdComp1, when an off-memory file is
 * configured, or to the broadcaster's ThreadSyncs. A catalogue with one encoder per kind backs
 * CheckAvailability, which enables the format buttons and the HE-AAC item. configureEncoder sets
 * the off-memory route, and finishEncoder stops the pool before KThdComp1.
 */
#include "encoders/encoderpipeline.h"

#include "broadcast/broadcaster.h"
#include "broadcast/streamchoice.h"
#include "core/errorpath.h"
#include "core/errors.h"
#include "encoders/aacenc.h"
#include "settings/controlmodel.h"
#include "settings/messages.h"

#include <algorithm>

namespace kz {
namespace {

constexpr uint32_t kAvailableColor = 0x00FF00; // lime

} // namespace

// m_pool gets three callbacks: main-encoder bytes go to Encoding, the second runs the
// broadcaster's SendStep, and MakeEncoder builds each encoder the pool starts.
TEncoderPipeline::TEncoderPipeline(TControlModel& model, TBroadcaster& broadcaster, QObject* parent)
    : QObject(parent), m_model(model), m_broadcaster(broadcaster),
      m_pool([this](const char* d, qint64 n) { Encoding(d, n); }, [this] { m_broadcaster.SendStep(); },
             MakeEncoder) {
    // Each catalogue entry sits at the index of its TEncoderKind value. In this file the entries
    // serve only the availability checks and the HE decision.
    for (const TEncoderKind kind : kEncoderKinds)
        m_catalogue[static_cast<size_t>(kind)] = MakeEncoder(kind);
    KThdComp1.setOutput([this](const char* d, qint64 n) { deliver(d, n); });
}

TEncoderPipeline::~TEncoderPipeline() {
    m_broadcaster.ThreadSyncs.close(); // nothing more for a main thread that is leaving
    // KThdComp1 is stopped only after the pool, so bytes delivered during Finish through Encoding
    // still find it running.
    m_pool.finishAll();
    KThdComp1.stopAndWait({});
}

void TEncoderPipeline::replaceEncoder(std::unique_ptr<TStreamEncoder> encoder) {
    const auto index = static_cast<size_t>(encoder->kind());
    m_catalogue[index] = std::move(encoder);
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
        // The size check makes a format beyond the catalogue count as unavailable.
        if (index < m_catalogue.size() && m_catalogue[index]->available()) {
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
    const auto* aac = dynamic_cast<const TAACEnc*>(m_catalogue[static_cast<size_t>(ekAAC)].get());
    // dynamic_cast yields null when replaceEncoder put another type in the AAC slot. HE then
    // counts as unavailable, and no hint is shown.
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
    const TEncoderPool::TFeed fed = m_pool.feed(block, length);
    // Only the main encoder's acceptance is reported; how the other streams' encoders took the
    // block is not returned.
    return fed.mainTook;
}

qint64 TEncoderPipeline::pendingWorkerBlocks() const {
    return m_pool.pendingBlocks();
}

qint64 TEncoderPipeline::droppedBlocks() const {
    return m_pool.droppedBlocks();
}

// ---- output handlers ----

void TEncoderPipeline::deliver(const char* data, qint64 length) {
    m_broadcaster.ThreadSyncs.deliverEncoded(data, length);
}

void TEncoderPipeline::Encoding(const char* data, qint64 length) {
    // While the off-memory file runs, main-encoder bytes go to KThdComp1, whose output reaches
    // deliver. Otherwise they go straight to the broadcaster's ThreadSyncs.
    if (m_offMemory.load(std::memory_order_acquire))
        KThdComp1.append(data, length);
    else
        deliver(data, length);
}

QByteArray TEncoderPipeline::OggHeader() const {
    return m_pool.mainHeader();
}

// ---- start and stop ----

void TEncoderPipeline::setAntiNyquist(int cutoffHz) {
    if (antiNyquistHook) antiNyquistHook(cutoffHz);
}

void TEncoderPipeline::setupCompressionFilter(const TStreamDescription& d) {
    // The value is 0, meaning no cutoff, when no hook is set. startEncoder passes it to the pool.
    m_compressionCutoffHz = compressionFilterHook ? compressionFilterHook(d) : 0;
}

quint16 TEncoderPipeline::openOfflineMonitor() {
    return openOfflineMonitorHook ? openOfflineMonitorHook() : kOfflineSourcePort;
}

void TEncoderPipeline::closeOfflineMonitor() {
    if (closeOfflineMonitorHook) closeOfflineMonitorHook();
}

void TEncoderPipeline::configureEncoder(const TStreamDescription& d, const QString& offMemoryFile) {
    (void)d; // the encoder is made and configured when the stream starts
    // Cleared first, so a failed start leaves the main stream going straight to ThreadSyncs. The
    // flag is set only once KThdComp1 has started.
    m_offMemory = false;
    if (offMemoryFile.isEmpty()) return;
    QString error;
    if (!KThdComp1.start(offMemoryFile, &error)) throw TKazaguruError(error);
    m_offMemory = true;
}

void TEncoderPipeline::startEncoder(const TStreamDescription& d) {
    m_pool.startMain(d, m_compressionCutoffHz);
}

QByteArray TEncoderPipeline::streamHeader() const {
    return OggHeader();
}

void TEncoderPipeline::finishEncoder(TEncoderKind kind, bool useAntiNyquist) {
    // The pool finishes first, so the main encoder's last bytes reach KThdComp1 before it is
    // stopped and m_offMemory is cleared.
    m_pool.finishMain();
    // The anti-Nyquist filter stands before the MP3 encoder only.
    if (kind == ekMP3 && !useAntiNyquist) setAntiNyquist(0);
    KThdComp1.stopAndWait({});
    m_offMemory = false;
}

// ---- the other destinations' streams ----

void TEncoderPipeline::attachStream(const TStreamDescription& d, const std::shared_ptr<TChunkQueue>& queue) {
    m_pool.attach(d, queue);
}

void TEncoderPipeline::detachStream(const std::shared_ptr<TChunkQueue>& queue) {
    m_pool.detach(queue);
}

QByteArray TEncoderPipeline::joinHeader(const std::shared_ptr<TChunkQueue>& queue) const {
    return m_pool.headerFor(queue);
}

bool TEncoderPipeline::chainStream(const std::shared_ptr<TChunkQueue>& queue, const TStreamTags& tags) {
    return m_pool.chain(queue, tags);
}

int TEncoderPipeline::runningEncoders() const {
    return m_pool.count();
}

} // namespace kz
