#pragma once
// The encoder side of a broadcast: one encoder per format (made by MakeEncoder), the worker
// thread of an encoder that encodes on the caller's thread, the two buffering modes (output events,
// or the off-memory file and its reader), the hand-over of encoded chunks to the send step, the
// stream header kept for late listeners, and the encoders' availability.
//
// Threads:
// - Construction, CheckAvailability and every IBroadcastPipeline call: main thread.
// - FeedEncoder: the capture thread, once per mixed block; the destinations' own encoders get the
//   block too (destinationencoders.h). It reads EncoderKind and the active
//   flags (atomics) and never waits: an encoder with a thread of its own queues the block itself
//   (MP3: its ring); for the others the block is copied into their worker's queue (bounded: the
//   oldest block is dropped when it is full).
// - Output handler: the thread that produced the bytes (MP3 encode thread, a worker, or the
//   off-memory reader); it waits until the main thread has written its chunk.
// - TSlot::lock: one per encoder; EncodeBlock on the worker and Finish exclude each other through
//   it. The main thread takes it while processing events, because the worker may be waiting for
//   the main thread to write a chunk while it holds the lock.
// - OggHeader: any thread (the running encoder's streamHeader()).
#include "broadcast/broadcastpipeline.h"
#include "encoders/destinationencoders.h"
#include "encoders/encoder.h"
#include "encoders/encoderfactory.h"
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

    // Capture thread: hands one PCM block to the active encoder and to the raw recording. False
    // when no encoder took it (none active, or the encoder had no room for it).
    bool FeedEncoder(const char* block, qint64 length);
    // PCM blocks waiting in the running worker's queue (0 for an encoder with its own thread).
    qint64 pendingWorkerBlocks() const;

    // Output handler of every encoder.
    // Encoding: the output handler (names table in docs/ARCHITECTURE.md)
    void Encoding(const char* data, qint64 length);

    // The Ogg stream header of the running broadcast (for listeners who join the offline monitor
    // late): the main encoder's current header, empty for a format that needs none.
    QByteArray OggHeader() const;

    // PCM blocks dropped by a full worker queue in this broadcast (shown in the queue monitor).
    qint64 droppedBlocks() const;

    // Seams for tests.
    TOffMemoryReader& offMemoryReader() { return KThdComp1; }
    TStreamEncoder& encoder(TEncoderKind kind) { return *slot(kind).encoder; }
    // Replaces the encoder of its kind, e.g. with one whose libraries are missing. Not on air.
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
    // An encoder, its lock and, while it runs on one, its worker.
    struct TSlot {
        std::unique_ptr<TStreamEncoder> encoder;
        std::mutex lock;
        std::atomic<std::shared_ptr<TVSThread>> worker;
    };
    TSlot& slot(TEncoderKind kind) { return m_slots[static_cast<size_t>(kind)]; }
    const TSlot& slot(TEncoderKind kind) const { return m_slots[static_cast<size_t>(kind)]; }
    void attach(TStreamEncoder& encoder);
    // Takes an encoder's lock on the main thread without blocking the hand-over of chunks.
    std::unique_lock<std::mutex> lockProcessingEvents(std::mutex& lock);
    void deliver(const char* data, qint64 length);
    void stopWorker(std::atomic<std::shared_ptr<TVSThread>>& worker, bool settle);

    TControlModel& m_model;
    TBroadcaster& m_broadcaster;
    std::array<TSlot, kEncoderKinds.size()> m_slots;
    // KThdComp1: the off-memory reader (names table in docs/ARCHITECTURE.md)
    TOffMemoryReader KThdComp1;
    std::atomic<bool> m_offMemory{false}; // the output goes through KThdComp1's file
    int m_compressionCutoffHz = 0;        // the compression filter's cut-off of this broadcast, 0 = off
    std::atomic<qint64> m_droppedBefore{0};
    // The other destinations' streams that the main encoder does not make.
    TDestinationEncoders m_destinationEncoders;
};

} // namespace kz
