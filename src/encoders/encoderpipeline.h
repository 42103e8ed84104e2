#pragma once
// The encoder side of a broadcast: the encoders' availability, the pool that runs every encode of
// the broadcast once (the main stream's and the destinations', encoderpool.h), the two ways the
// main stream's bytes leave (at once to the main hand-over, or through the off-memory file and its
// reader), and the stream header kept for late listeners.
//
// Threads:
// - Construction, CheckAvailability and every IBroadcastPipeline call: main thread. Starting and
//   ending encoders runs no event loop.
// - FeedEncoder: the capture thread, once per mixed block; it never waits (encoderpool.h).
// - Output handler (Encoding): the thread that produced the bytes (an encode thread or a worker);
//   it never waits for the main thread.
// - OggHeader: any thread.
#include "broadcast/broadcastpipeline.h"
#include "encoders/encoder.h"
#include "encoders/encoderfactory.h"
#include "encoders/encoderpool.h"
#include "encoders/offmemoryreader.h"

#include <QByteArray>
#include <QObject>
#include <array>
#include <atomic>
#include <memory>
#include <mutex>

namespace kz {

class TBroadcaster;
class TControlModel;
class TVSThread;

class TEncoderPipeline : public QObject, public IBroadcastPipeline {
    Q_OBJECT
public:
    TEncoderPipeline(TControlModel& model, TBroadcaster& broadcaster, QObject* parent = nullptr);
    ~TEncoderPipeline() override;

    // Start-up: which encoders can be used; their panels and radio buttons follow.
    void CheckAvailability();
    // The encoder panels' "Available" / "Not available" in the chosen language (again after a
    // change of language).
    void ShowAvailability();

    // Capture thread: hands one PCM block to every running encoder. False when the main stream's
    // encoder did not take it (not running, or no room for it).
    bool FeedEncoder(const char* block, qint64 length);
    // PCM blocks waiting in the workers' queues (an encoder with its own thread keeps none there).
    qint64 pendingWorkerBlocks() const;

    // The main stream's output: to the main hand-over, or to the off-memory file.
    // Encoding: the output handler (names table in docs/ARCHITECTURE.md)
    void Encoding(const char* data, qint64 length);

    // The Ogg stream header of the running broadcast (for listeners who join the offline monitor
    // late): the main encoder's current header, empty for a format that needs none.
    QByteArray OggHeader() const;

    // PCM blocks dropped by a full worker queue in this broadcast (shown in the queue monitor).
    qint64 droppedBlocks() const;

    // Seams for tests.
    TOffMemoryReader& offMemoryReader() { return KThdComp1; }
    // The main stream's running encoder, null while none runs.
    TStreamEncoder* mainEncoder() const { return m_pool.mainEncoder(); }
    // Replaces the encoder CheckAvailability asks about, e.g. with one whose libraries are missing.
    void replaceEncoder(std::unique_ptr<TStreamEncoder> encoder);

    // ---- IBroadcastPipeline ----
    void setAntiNyquist(int cutoffHz) override;
    void configureEncoder(const TStreamDescription& d, const QString& offMemoryFile) override;
    void setupCompressionFilter(const TStreamDescription& d) override;
    void startEncoder(const TStreamDescription& d) override;
    QByteArray streamHeader() const override;
    void finishEncoder(TEncoderKind kind, bool useAntiNyquist) override;
    void attachStream(const TStreamDescription& d, const std::shared_ptr<TChunkQueue>& queue) override;
    void detachStream(const std::shared_ptr<TChunkQueue>& queue) override;
    QByteArray joinHeader(const std::shared_ptr<TChunkQueue>& queue) const override;
    bool chainStream(const std::shared_ptr<TChunkQueue>& queue, const TStreamTags& tags) override;
    int runningEncoders() const override;
    quint16 openOfflineMonitor() override;
    void closeOfflineMonitor() override;

    // The audio side installs these; without them the filters stay as they are and offline mode
    // sends to the monitor's fixed port.
    std::function<void(int)> antiNyquistHook;
    // Sets up the compression-noise filter and returns its cut-off in Hz, 0 while it is off.
    std::function<int(const TStreamDescription&)> compressionFilterHook;
    std::function<quint16()> openOfflineMonitorHook;
    std::function<void()> closeOfflineMonitorHook;

private:
    void deliver(const char* data, qint64 length);

    TControlModel& m_model;
    TBroadcaster& m_broadcaster;
    // One encoder of each format, asked whether it can be used; a run makes its own.
    std::array<std::unique_ptr<TStreamEncoder>, kEncoderKinds.size()> m_catalogue;
    // KThdComp1: the off-memory reader (names table in docs/ARCHITECTURE.md)
    TOffMemoryReader KThdComp1;
    std::atomic<bool> m_offMemory{false}; // the output goes through KThdComp1's file
    int m_compressionCutoffHz = 0;        // the compression filter's cut-off of this broadcast, 0 = off
    TEncoderPool m_pool;
};

} // namespace kz
