#pragma once
// The encoder side of a broadcast: the three encoders, their worker threads, the two buffering
// modes (output events, or the off-memory file and its reader), the output handlers that hand
// encoded chunks to the send step, the captured Ogg header, and the encoders' availability.
//
// Threads:
// - Construction, CheckAvailability and every IBroadcastPipeline call: main thread.
// - FeedEncoder: the capture thread, once per mixed block. It reads EncoderKind and the active
//   flags (atomics) and never waits: MP3 blocks go into the encoder's ring, Ogg and AAC blocks are
//   copied into their worker's queue (bounded: the oldest block is dropped when it is full).
// - Output handlers: the thread that produced the bytes (MP3 encode thread, a worker, or the
//   off-memory reader); each waits until the main thread has written its chunk.
// - m_oggLock / m_aacLock: one per worker-driven encoder; EncodeBlock and Finish exclude each
//   other through it. The main thread takes it while processing events, because the worker may be
//   waiting for the main thread to write a chunk while it holds the lock.
// - OggHeader: written where the header chunk is produced, read by the offline monitor; guarded
//   by m_headerLock.
#include "broadcast/broadcastpipeline.h"
#include "encoders/offmemoryreader.h"

#include <QByteArray>
#include <QObject>
#include <atomic>
#include <memory>
#include <mutex>

namespace kz {

class TAACEnc;
class TBroadcaster;
class TControlModel;
class TGogoTeaMemory;
class TOggVorbisEnc;
class TVSThread;

// The low-pass LAME gets while the program's own compression filter runs: about 1.3 x its cut-off,
// or -1 (LAME's low-pass off) when the filter is off or the value would reach 20 kHz or the output's
// Nyquist frequency.
inline constexpr double kLameLowpassOverCutoff = 1.3;
inline constexpr int kLameLowpassCeilingHz = 20000;
int LameLowpassFreq(int compressionCutoffHz, int outputRate);

class TEncoderPipeline : public QObject, public IBroadcastPipeline {
    Q_OBJECT
public:
    // A worker keeps at most this many PCM blocks (about 20 s at 100 ms a block) before it drops
    // the oldest: a network slower than the stream must not grow memory until the program dies.
    static constexpr qint64 kWorkerQueueLimit = 200;

    TEncoderPipeline(TControlModel& model, TBroadcaster& broadcaster, QObject* parent = nullptr);
    ~TEncoderPipeline() override;

    // Start-up: which encoders can be used; their panels and radio buttons follow.
    void CheckAvailability();

    // Capture thread: hands one PCM block to the active encoder and to the raw recording. False
    // when no encoder took it (none active, or the MP3 ring had no room for it).
    bool FeedEncoder(const char* block, qint64 length);
    // PCM blocks waiting in the running worker's queue (0 for MP3).
    qint64 pendingWorkerBlocks() const;

    // Output handlers.
    void GogoTeaMemory1Encoding(const char* data, qint64 length);
    void OggEncoding(const char* data, qint64 length);
    void AACEncoding(const char* data, qint64 length);

    // The Ogg stream header of the running broadcast (for listeners who join the offline monitor late).
    QByteArray OggHeader() const;

    // PCM blocks dropped by a full worker queue in this broadcast (shown in the queue monitor).
    qint64 droppedBlocks() const;

    // Seams for tests.
    TOffMemoryReader& offMemoryReader() { return KThdComp1; }
    TGogoTeaMemory& mp3() { return *GogoTeaMemory1; }
    TOggVorbisEnc& ogg() { return *OggEnc; }
    TAACEnc& aac() { return *AACEnc; }
    // Replaces the Ogg and AAC encoders, e.g. with ones whose libraries are missing.
    void replaceStreamEncoders(std::unique_ptr<TOggVorbisEnc> ogg, std::unique_ptr<TAACEnc> aac);

    // ---- IBroadcastPipeline ----
    void setAntiNyquist(int cutoffHz) override;
    void configureEncoder(const TStreamDescription& d, const QString& offMemoryFile) override;
    void setupCompressionFilter(const TStreamDescription& d) override;
    void startEncoder(const TStreamDescription& d) override;
    void finishEncoder(TEncoderKind kind, bool useAntiNyquist) override;
    quint16 openOfflineMonitor() override;
    void closeOfflineMonitor() override;

    // The audio side installs these; without them the filters stay as they are and offline mode
    // sends to the monitor's fixed port.
    std::function<void(int)> antiNyquistHook;
    // Sets up the compression-noise filter and returns its cut-off in Hz, 0 while it is off.
    std::function<int(const TStreamDescription&)> compressionFilterHook;
    std::function<quint16()> openOfflineMonitorHook;
    std::function<void()> closeOfflineMonitorHook;

    std::atomic<bool> OggHeaderCapture{false};

private:
    void restartOnFreshFile(); // off-memory reader thread
    // Takes an encoder's lock on the main thread without blocking the hand-over of chunks.
    std::unique_lock<std::mutex> lockProcessingEvents(std::mutex& lock);
    void deliver(const char* data, qint64 length);
    void waitProcessingEvents(int ms);
    std::shared_ptr<TVSThread> makeWorker(TEncoderKind kind);
    void stopWorker(std::atomic<std::shared_ptr<TVSThread>>& worker, bool settle);

    TControlModel& m_model;
    TBroadcaster& m_broadcaster;
    std::unique_ptr<TGogoTeaMemory> GogoTeaMemory1;
    std::unique_ptr<TOggVorbisEnc> OggEnc;
    std::unique_ptr<TAACEnc> AACEnc;
    std::atomic<std::shared_ptr<TVSThread>> OggWorker;
    std::atomic<std::shared_ptr<TVSThread>> AACWorker;
    TOffMemoryReader KThdComp1;
    QString m_offMemoryFile;
    bool m_offMemory = false;
    int m_compressionCutoffHz = 0; // the compression filter's cut-off of this broadcast, 0 = off
    std::mutex m_oggLock;
    std::mutex m_aacLock;
    mutable std::mutex m_headerLock;
    QByteArray m_oggHeader;
    std::atomic<qint64> m_droppedBefore{0};
};

} // namespace kz
