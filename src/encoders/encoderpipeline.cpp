#include "encoders/encoderpipeline.h"

#include "broadcast/broadcaster.h"
#include "core/errorpath.h"
#include "core/vsthread.h"
#include "encoders/aacenc.h"
#include "encoders/gogoteamemory.h"
#include "encoders/oggvorbisenc.h"
#include "settings/controlmodel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cmath>
#include <QFile>
#include <QThread>
#include <algorithm>
#include <vector>

namespace kz {
namespace {

constexpr uint32_t kAvailableColor = 0x00FF00; // lime

int16_t clampSample(int v) { return static_cast<int16_t>(std::clamp(v, -32768, 32767)); }

} // namespace

TEncoderPipeline::TEncoderPipeline(TControlModel& model, TBroadcaster& broadcaster, QObject* parent)
    : QObject(parent), m_model(model), m_broadcaster(broadcaster), GogoTeaMemory1(std::make_unique<TGogoTeaMemory>()),
      OggEnc(std::make_unique<TOggVorbisEnc>()), AACEnc(std::make_unique<TAACEnc>()) {
    GogoTeaMemory1->setEncodeMode(TEncodeMode::Memory); // PCM comes from the capture, through the ring
    GogoTeaMemory1->setPriority(TThreadPriority::Highest);
    GogoTeaMemory1->setOnEncoding([this](TGogoTeaMemory&, const char* d, qint64 n) { GogoTeaMemory1Encoding(d, n); });
    OggEnc->setOutputEvent([this](const char* d, qint64 n) { OggEncoding(d, n); });
    AACEnc->setOutputEvent([this](const char* d, qint64 n) { AACEncoding(d, n); });
    KThdComp1.setOutput([this](const char* d, qint64 n) {
        if (n > 0) deliver(d, n); // the Ogg header read back from the file is not captured
    });
    KThdComp1.setRestart([this] { restartOnFreshFile(); });
}

TEncoderPipeline::~TEncoderPipeline() {
    m_broadcaster.ThreadSyncs.close(); // no producer may wait for a main thread that is leaving
    KThdComp1.stopAndWait({});
    // The owner thread drops the last reference, after the worker has ended.
    for (auto* slot : {&OggWorker, &AACWorker})
        if (const auto w = slot->exchange(nullptr)) {
            w->stop();
            w->waitFinished(2000);
        }
}

void TEncoderPipeline::replaceStreamEncoders(std::unique_ptr<TOggVorbisEnc> ogg, std::unique_ptr<TAACEnc> aac) {
    OggEnc = std::move(ogg);
    AACEnc = std::move(aac);
    OggEnc->setOutputEvent([this](const char* d, qint64 n) { OggEncoding(d, n); });
    AACEnc->setOutputEvent([this](const char* d, qint64 n) { AACEncoding(d, n); });
}

void TEncoderPipeline::CheckAvailability() {
    TMainForm& f = m_model.Form1;
    m_broadcaster.AvailableEncoders = {ekMP3};
    const auto apply = [&](bool available, TEncoderKind kind, TPanel& panel, TRadioButton& button) {
        if (available) {
            panel.setCaption(QStringLiteral("Available"));
            panel.setColor(kAvailableColor);
            m_broadcaster.AvailableEncoders.insert(kind);
            return;
        }
        panel.setCaption(QStringLiteral("Not Available"));
        button.setEnabled(false);
        if (button.checked()) f.EncType1.setChecked(true);
    };
    apply(OggEnc->available(), ekOggVorbis, f.VorbisPanel, f.EncType2);
    apply(AACEnc->available(), ekAAC, f.AACPanel, f.EncType3);
    // A hand-edited settings file may choose none: MP3 is always there.
    if (!f.EncType1.checked() && !f.EncType2.checked() && !f.EncType3.checked()) f.EncType1.setChecked(true);

    // Without an HE-AAC encoder the HE item cannot be chosen: a stream announced as "audio/aacp"
    // must carry HE audio.
    const bool he = AACEnc->heAvailable();
    f.ComboAACType.setItemEnabled(0, he);
    f.ComboAACType.setHint(he ? QString() : AACEnc->heUnavailableReason());
    if (!he && f.ComboAACType.itemIndex() == 0) {
        // LC for this run; the stored choice stays HE until the DJ picks another.
        f.ComboAACType.setItemIndex(1);
        m_model.StoredHEAAC = true;
    }
}

// ---- capture thread ----

bool TEncoderPipeline::FeedEncoder(const char* block, qint64 length) {
    switch (m_broadcaster.EncoderKind.load(std::memory_order_relaxed)) {
    case ekMP3:
        if (!GogoTeaMemory1->IsEncoding()) return false;
        m_broadcaster.AppendWave(block, length);
        return GogoTeaMemory1->EncodeBlock(block, length);
    case ekOggVorbis:
    case ekAAC: {
        const bool ogg = m_broadcaster.EncoderKind.load(std::memory_order_relaxed) == ekOggVorbis;
        const TStreamEncoder& encoder = ogg ? static_cast<TStreamEncoder&>(*OggEnc) : *AACEnc;
        if (!encoder.active()) return false;
        const auto worker = (ogg ? OggWorker : AACWorker).load(std::memory_order_acquire);
        if (!worker) return false;
        m_broadcaster.AppendWave(block, length);
        worker->post(block, length, 0, 0);
        return true;
    }
    }
    return false;
}

qint64 TEncoderPipeline::pendingWorkerBlocks() const {
    qint64 n = 0;
    for (const auto* slot : {&OggWorker, &AACWorker})
        if (const auto w = slot->load()) n += w->pendingCount();
    return n;
}

// ---- workers ----

std::shared_ptr<TVSThread> TEncoderPipeline::makeWorker(TEncoderKind kind) {
    std::shared_ptr<TVSThread> worker;
    if (kind == ekOggVorbis) {
        // A faint dummy signal (-4..-2 on every sample) keeps digital silence from starving the stream.
        worker = std::make_shared<TVSThread>([this, samples = std::vector<int16_t>(), seed = uint32_t(0x9E3779B9)](
                                                 TVSThread&, const char* data, qint64 length, qint64, qint64) mutable {
            if (!OggEnc->active()) return true;
            const size_t count = static_cast<size_t>(length) / 2;
            samples.resize(count);
            std::memcpy(samples.data(), data, count * 2);
            for (int16_t& s : samples) {
                seed ^= seed << 13;
                seed ^= seed >> 17;
                seed ^= seed << 5;
                s = clampSample(s + static_cast<int>(seed % 3) - 4);
            }
            std::lock_guard lock(m_oggLock);
            if (OggEnc->active())
                OggEnc->EncodeBlock(reinterpret_cast<const char*>(samples.data()), static_cast<qint64>(count * 2));
            return true;
        });
    } else {
        worker = std::make_shared<TVSThread>([this](TVSThread&, const char* data, qint64 length, qint64, qint64) {
            std::lock_guard lock(m_aacLock);
            if (AACEnc->active()) AACEnc->EncodeBlock(data, length);
            return true;
        });
    }
    worker->setCopyMode(true);
    worker->setQueueLimit(kWorkerQueueLimit);
    return worker;
}

void TEncoderPipeline::stopWorker(std::atomic<std::shared_ptr<TVSThread>>& slot, bool settle) {
    const auto worker = slot.exchange(nullptr);
    if (!worker) return;
    m_droppedBefore += worker->droppedCount();
    worker->stop();
    if (settle) waitProcessingEvents(100);
    worker->waitFinished();
}

qint64 TEncoderPipeline::droppedBlocks() const {
    qint64 n = m_droppedBefore.load();
    for (const auto* slot : {&OggWorker, &AACWorker})
        if (const auto w = slot->load()) n += w->droppedCount();
    return n;
}

// ---- output handlers ----

void TEncoderPipeline::deliver(const char* data, qint64 length) {
    m_broadcaster.ThreadSyncs.deliverEncoded(data, length);
}

void TEncoderPipeline::GogoTeaMemory1Encoding(const char* data, qint64 length) { deliver(data, length); }

void TEncoderPipeline::OggEncoding(const char* data, qint64 length) {
    if (OggHeaderCapture.load()) {
        std::lock_guard lock(m_headerLock);
        m_oggHeader = QByteArray(data, std::min<qint64>(length, 65536));
    }
    deliver(data, length);
}

void TEncoderPipeline::AACEncoding(const char* data, qint64 length) { deliver(data, length); }

QByteArray TEncoderPipeline::OggHeader() const {
    std::lock_guard lock(m_headerLock);
    return m_oggHeader;
}

// ---- start and stop ----

void TEncoderPipeline::waitProcessingEvents(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
}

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

int LameLowpassFreq(int compressionCutoffHz, int outputRate) {
    // LAME quantises whatever the program's gentle filter leaves above its cut-off; a low-pass a
    // little higher spares it that work without touching what the filter lets through. At or just
    // above the cut-off LAME would resample internally, which costs more than it saves.
    if (compressionCutoffHz <= 0) return -1;
    const int lowpass = static_cast<int>(std::lround(compressionCutoffHz * kLameLowpassOverCutoff));
    if (lowpass >= kLameLowpassCeilingHz || (outputRate > 0 && lowpass >= outputRate / 2)) return -1;
    return lowpass;
}

quint16 TEncoderPipeline::openOfflineMonitor() {
    return openOfflineMonitorHook ? openOfflineMonitorHook() : kOfflineSourcePort;
}

void TEncoderPipeline::closeOfflineMonitor() {
    if (closeOfflineMonitorHook) closeOfflineMonitorHook();
}

void TEncoderPipeline::configureEncoder(const TStreamDescription& d, const QString& offMemoryFile) {
    const TMainForm& f = m_model.Form1;
    m_offMemoryFile = offMemoryFile;
    m_offMemory = !offMemoryFile.isEmpty();
    switch (d.Kind) {
    case ekMP3: {
        TGogoTeaMemory& mp3 = *GogoTeaMemory1;
        mp3.setUsePsyAnalize(f.EncodeUsePsyAnalize.checked());
        mp3.setUseLPF(false);
        mp3.setBitRate(d.NominalRate);
        mp3.setDestSamplingRate(static_cast<unsigned>(d.SampleRate));
        mp3.setEncodeType(f.EncodeChannel.itemIndex() == 0 ? TEncodeType::Mono : TEncodeType::Joint);
        mp3.setDestType(m_offMemory ? TEncodeMode::File : TEncodeMode::Memory);
        mp3.setDestinationFile(offMemoryFile);
        break;
    }
    case ekOggVorbis:
        OggEnc->setQuality(f.TrackQuality.position() / 100.0);
        OggEnc->setMemoryOutput(!m_offMemory);
        OggEnc->setOutputFileName(offMemoryFile);
        break;
    case ekAAC:
        AACEnc->setBitRate(f.ComboAACBit.selectedText().toInt() * 1000);
        AACEnc->setProfile(f.ComboAACType.itemIndex() == 0 ? 0 : 1);
        AACEnc->setMemoryOutput(!m_offMemory);
        AACEnc->setOutputFileName(offMemoryFile);
        break;
    }
    if (m_offMemory) KThdComp1.start(offMemoryFile);
}

void TEncoderPipeline::startEncoder(const TStreamDescription& d) {
    switch (d.Kind) {
    case ekMP3: {
        // The previous broadcast's encoder may still be ending; its end is handled on this thread.
        QElapsedTimer t;
        t.start();
        while (GogoTeaMemory1->IsEncoding() && t.elapsed() < 3000) waitProcessingEvents(10);
        // LAME's low-pass is fixed for the run: a slider move on air reaches it at the next start.
        GogoTeaMemory1->setLowpassFreq(LameLowpassFreq(m_compressionCutoffHz, d.SampleRate));
        GogoTeaMemory1->Prepare();
        GogoTeaMemory1->Start();
        break;
    }
    case ekOggVorbis:
        OggWorker.store(makeWorker(ekOggVorbis));
        waitProcessingEvents(50);
        {
            auto lock = lockProcessingEvents(m_oggLock);
            OggEnc->Prepare();
        }
        OggHeaderCapture = !m_offMemory;
        OggEnc->Start(); // the header chunk goes out from here, on this thread
        OggHeaderCapture = false;
        break;
    case ekAAC:
        AACWorker.store(makeWorker(ekAAC));
        waitProcessingEvents(50);
        {
            auto lock = lockProcessingEvents(m_aacLock);
            AACEnc->Prepare();
        }
        AACEnc->Start();
        break;
    }
}

void TEncoderPipeline::finishEncoder(TEncoderKind kind, bool useAntiNyquist) {
    switch (kind) {
    case ekMP3:
        if (GogoTeaMemory1->IsEncoding()) {
            GogoTeaMemory1->EncodeBlock(nullptr, 0);
            GogoTeaMemory1->Stop();
        }
        waitProcessingEvents(100);
        if (!useAntiNyquist) setAntiNyquist(0);
        break;
    case ekOggVorbis: {
        {
            auto lock = lockProcessingEvents(m_oggLock);
            OggEnc->Finish();
        }
        stopWorker(OggWorker, false);
        break;
    }
    case ekAAC: {
        {
            auto lock = lockProcessingEvents(m_aacLock);
            AACEnc->Finish();
        }
        stopWorker(AACWorker, true);
        break;
    }
    }
    KThdComp1.stopAndWait([] { QCoreApplication::processEvents(QEventLoop::AllEvents, 5); });
    m_offMemory = false;
}

// Off-memory reader thread: the file has grown past its limit; the encoder starts over on a fresh one.
void TEncoderPipeline::restartOnFreshFile() {
    switch (m_broadcaster.EncoderKind.load()) {
    case ekMP3:
        GogoTeaMemory1->EncodeBlock(nullptr, 0);
        GogoTeaMemory1->Stop();
        while (GogoTeaMemory1->IsEncoding() && !KThdComp1.stopRequested())
            QThread::msleep(1); // the main thread handles its end
        QFile::remove(m_offMemoryFile);
        if (KThdComp1.stopRequested()) return; // the broadcast is ending: no new encoder run
        GogoTeaMemory1->Prepare();
        GogoTeaMemory1->Start();
        break;
    case ekOggVorbis: {
        std::lock_guard lock(m_oggLock);
        OggEnc->Finish();
        QFile::remove(m_offMemoryFile);
        if (KThdComp1.stopRequested()) return;
        OggEnc->Prepare();
        OggEnc->Start();
        break;
    }
    case ekAAC: {
        std::lock_guard lock(m_aacLock);
        AACEnc->Finish();
        QFile::remove(m_offMemoryFile);
        if (KThdComp1.stopRequested()) return;
        AACEnc->Prepare();
        AACEnc->Start();
        break;
    }
    }
}

} // namespace kz
