#pragma once
// What a broadcast asks of an encoder, whatever its format: configure it with the stream's
// settings, Prepare, Start, EncodeBlock for each PCM block (16-bit little-endian, 2 channels
// interleaved, 44100 Hz), Finish. Every encoded byte leaves through the output event, whoever
// consumes it (a destination's queue, the encoded recording, the off-memory file): an encoder
// writes no files. MakeEncoder (encoderfactory.h) makes the encoder of each format.
//
// Errors: configure, Prepare and Start raise TKazaguruError when the encoder cannot run with the
// settings (a missing library, a refused setting). A run that fails later ends by itself: active()
// drops.
//
// Threads:
// - configure, setCompressionCutoff, Prepare, Start and Finish: the main thread, or the thread
//   that owns the encoder; configure only while the encoder is not active.
// - EncodeBlock: when encodesOnOwnThread(), the capture thread (one producer; it only queues the
//   block and never waits); otherwise one worker thread the caller gives the encoder, because the
//   block is encoded on the spot.
// - beginChain: any thread; the new chained stream begins on the encoding thread, before the next
//   block is encoded.
// - active(), waitEnded(), available(), kind() and streamHeader(): any thread. active() drops when the run
// has
//   ended, on whichever thread ends it: nobody needs the main thread's events to see an end.
// - The output event runs on the thread that produced the bytes (Start's and Finish's caller
//   included) and may wait for another thread, so no encoder holds its own lock while calling it.
//   Each encoder excludes EncodeBlock and Finish from each other with its own lock.
#include "broadcast/streamdescription.h"

#include <QByteArray>
#include <QString>
#include <functional>

namespace kz {

// (bytes, length) of one encoded chunk.
using TEncoderOutput = std::function<void(const char* data, qint64 length)>;

class TStreamEncoder {
public:
    virtual ~TStreamEncoder() = default;

    virtual TEncoderKind kind() const = 0;
    // The encoder can be used (its libraries are there).
    virtual bool available() const = 0;
    // true: EncodeBlock queues the block for a thread of the encoder's own; false: EncodeBlock
    // encodes it at once and the caller runs it on a worker.
    virtual bool encodesOnOwnThread() const = 0;

    // Takes the stream's settings (the alternative of the encoder's own format; another is
    // ignored); they reach the library at the next Prepare.
    virtual void configure(const TEncodingSettings& settings) = 0;
    // The cut-off of the program's own compression filter in Hz, 0 while it is off: what lies
    // above it need not be encoded. Reaches the library at the next Prepare.
    virtual void setCompressionCutoff(int hz) { (void)hz; }

    virtual void Prepare() = 0;
    // Begins the stream; an Ogg encoder delivers its header pages from here, before any audio.
    virtual void Start() = 0;
    // One PCM block (length > 0). False when the block was not taken (not active, or no room).
    virtual bool EncodeBlock(const char* block, qint64 length) = 0;
    // Ends the run: what the library holds is encoded and delivered, an Ogg stream ends with its
    // end-of-stream page, then no more blocks are taken. Blocks an encoder with its own thread has
    // queued but not yet encoded are dropped.
    virtual void Finish() = 0;
    virtual bool active() const = 0;
    // Waits up to `ms` for the end of a run after Finish (an encoder with its own thread hands over
    // its last bytes there); true once it has ended. Needs no event loop.
    virtual bool waitEnded(int ms) const {
        (void)ms;
        return !active();
    }

    // Whether beginChain starts a new chained stream (the Ogg formats); false: it does nothing.
    virtual bool chains() const { return false; }
    // Ends the current logical stream at a packet boundary (its end-of-stream page) and begins a
    // new one whose comments carry `tags`, so that a listener's player shows them at this point of
    // the sound. The sound goes on without a gap: every sample given is encoded exactly once. The
    // new stream's header becomes streamHeader(). Takes effect before the next block is encoded;
    // a second call before then replaces the tags.
    virtual void beginChain(const TStreamTags& tags) { (void)tags; }

    // What a listener who joins a running stream needs before its next chunk: the header pages
    // of the current Ogg stream (after a chain, the new one's); empty for formats whose frames
    // stand alone.
    virtual QByteArray streamHeader() const { return {}; }

    void setOutputEvent(TEncoderOutput event) { m_outputEvent = std::move(event); }

protected:
    const TEncoderOutput& outputEvent() const { return m_outputEvent; }

private:
    TEncoderOutput m_outputEvent;
};

} // namespace kz
