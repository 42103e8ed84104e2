#pragma once
// What the broadcast start and stop ask of the audio and encoder side. The audio engine and the
// encoders implement it; without one installed, a broadcast carries the handshake and no audio.
#include "broadcast/streamdescription.h"

#include <QByteArray>
#include <memory>

namespace kz {

class TChunkQueue;

class IBroadcastPipeline {
public:
    virtual ~IBroadcastPipeline() = default;
    // The anti-Nyquist low-pass before the MP3 encoder: 0 for all-pass, else its cut-off in Hz.
    // Applied with the converter bypassed while the filter changes.
    virtual void setAntiNyquist(int cutoffHz) = 0;
    // Configures the encoder of `d.Kind` from the controls; with off-memory buffering `offMemoryFile`
    // names the temporary file and its reader starts here.
    virtual void configureEncoder(const TStreamDescription& d, const QString& offMemoryFile) = 0;
    // The compression-noise low-pass, set up for the broadcast's nominal rate and sample rate.
    virtual void setupCompressionFilter(const TStreamDescription& d) = 0;
    // Starts the configured encoder: from now on blocks are encoded and sent.
    virtual void startEncoder(const TStreamDescription& d) = 0;
    // The header a decoder needs before any chunk of the running stream (Ogg's header pages), for a
    // connection that picks the stream up in the middle; empty when the stream needs none.
    virtual QByteArray streamHeader() const { return {}; }
    // Finishes the encoder of the ended broadcast and stops its threads (the off-memory reader too).
    virtual void finishEncoder(TEncoderKind kind, bool useAntiNyquist) = 0;
    // ---- the streams of the other destinations ----
    // From now until detachStream, the chunks of an encoder for `d` go into `queue`; everyone
    // asking for the same stream (the main stream too) shares one encoder, which runs while any
    // uses it. Raises TKazaguruError when the encoder cannot run with these settings.
    virtual void attachStream(const TStreamDescription& d, const std::shared_ptr<TChunkQueue>& queue) {
        (void)d;
        (void)queue;
    }
    virtual void detachStream(const std::shared_ptr<TChunkQueue>& queue) { (void)queue; }
    // The header a decoder joining `queue`'s stream needs first (Ogg's); empty for none.
    virtual QByteArray joinHeader(const std::shared_ptr<TChunkQueue>& queue) const {
        (void)queue;
        return {};
    }
    // The title goes inside the stream of `queue` (null: the main stream) from the next block on: a
    // new chained Ogg stream whose comments carry `tags`. False when no running encoder of that
    // stream can chain (not Ogg, not running).
    virtual bool chainStream(const std::shared_ptr<TChunkQueue>& queue, const TStreamTags& tags) {
        (void)queue;
        (void)tags;
        return false;
    }
    // Encoders running now, the main stream's included.
    virtual int runningEncoders() const { return 0; }
    // Opens the offline monitor and returns the port of its source listener.
    virtual quint16 openOfflineMonitor() = 0;
    virtual void closeOfflineMonitor() = 0;
};

} // namespace kz
