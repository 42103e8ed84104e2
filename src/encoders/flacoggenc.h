#pragma once
// TFlacOggEnc: 16-bit PCM at 44100 Hz into FLAC in Ogg over libFLAC, lossless, stereo or both
// channels mixed into one (TFlacSettings::mono). The compression level (0..8) trades CPU for bytes
// only: every level decodes to the same samples.
//
// Output: Start delivers the header pages (the mapping's first page with STREAMINFO, then the
// VORBIS_COMMENT page) as one chunk, kept as streamHeader() for listeners who join late. Each
// EncodeBlock delivers the pages its frames completed as one chunk (none while libFLAC and libogg
// still gather a frame or a page). A chain, applied before the next block is encoded, delivers the
// old stream's last frame with its end-of-stream page, then the new stream's header pages as a
// chunk of their own (the new streamHeader() from then on), then the block's pages. Finish delivers
// the last frame and the end-of-stream page. Every stream has a serial number of its own.
//
// Pacing: libogg closes a page once it holds 4 frames and 4 KiB, or 255 frames: music goes out
// about every 0.4 s (every 0.1 s at levels 0..2), but digital silence, a few bytes a frame, only
// every 24 s (7 s at levels 0..2). A stream that gets no sample before its end (a chain or Finish
// right after Start) ends with an end-of-stream page without packets.
//
// Threads: construct, configure, Prepare, Start and Finish on the main thread (or the encoder's
// owner); EncodeBlock on the one worker; beginChain, active(), streamHeader() on any thread.
// m_lock guards the libFLAC state and the active flag, so EncodeBlock and Finish exclude each
// other; the output event is always called with m_lock released (it may wait for a thread that is
// waiting for m_lock). What other threads hand over or read (the pending chain, the header) is
// m_chain's (oggchainstate.h), whose lock is never held while encoding: beginChain and
// streamHeader() do not wait for a block.
#include "encoders/encoder.h"
#include "encoders/oggchainstate.h"

#include <QByteArray>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace kz {

class TFlacOggEnc : public TStreamEncoder {
public:
    static constexpr int kSampleRate = 44100;
    static constexpr int kMinLevel = 0;
    static constexpr int kMaxLevel = 8;
    static constexpr const char* kEncoderName = "Kazaguru"; // the ENCODER comment

    TFlacOggEnc();
    ~TFlacOggEnc() override;
    TFlacOggEnc(const TFlacOggEnc&) = delete;
    TFlacOggEnc& operator=(const TFlacOggEnc&) = delete;

    TEncoderKind kind() const override { return ekFLAC; }
    bool available() const override { return true; } // linked
    bool encodesOnOwnThread() const override { return false; }
    bool chains() const override { return true; }

    // Takes TFlacSettings: the level brought into 0..8, and mono. Used from the next Prepare.
    void configure(const TEncodingSettings& settings) override;
    int level() const { return m_level; }
    bool mono() const { return m_mono; }

    // A fresh libFLAC stream (new serial, the ENCODER comment); its header pages are kept for
    // Start. Raises TKazaguruError when libFLAC refuses the settings.
    void Prepare() override;
    // Delivers the header pages in one chunk, then accepts PCM.
    void Start() override;
    // Takes 16-bit little-endian stereo frames; a trailing partial frame is dropped.
    bool EncodeBlock(const char* block, qint64 length) override;
    // The last frame and the end-of-stream page go out; then no more blocks are taken.
    void Finish() override;
    bool active() const override { return m_active; }

    void beginChain(const TStreamTags& tags) override;
    // The header pages of the current stream (after a chain, the new one's).
    QByteArray streamHeader() const override;

private:
    // A block of digital silence gets a least-significant-bit dither, so pages keep flowing.
    void keepSilenceFlowing(std::vector<qint32>& samples);
    struct Stream;

    // A new libFLAC stream whose comments carry `tags`; its header pages in stream->out.
    std::unique_ptr<Stream> openStream(const TStreamTags& tags);
    // Ends `stream`: its last frame and end-of-stream page are appended to `out`. False when
    // libFLAC failed on the last frame.
    bool closeStream(Stream& stream, QByteArray& out);
    // Ends the current stream and begins one with `tags`; the old stream's tail and the new
    // header are appended to `chunks`. False when the new stream does not start.
    bool chainTo(const TStreamTags& tags, std::vector<QByteArray>& chunks);
    void deliver(const std::vector<QByteArray>& chunks) const;

    int m_level = 5;
    bool m_mono = false;

    // Serialises EncodeBlock, Finish and the stream set-up of Prepare and Start.
    mutable std::mutex m_lock;
    std::unique_ptr<Stream> m_stream;   // guarded by m_lock; set by Prepare
    int m_runLevel = 5;                 // guarded by m_lock: the settings of the run, from Prepare
    bool m_runMono = false;             // guarded by m_lock
    std::vector<qint32> m_samples;      // guarded by m_lock: the block as libFLAC takes it
    uint32_t m_ditherSeed = 0x9E3779B9; // guarded by m_lock
    std::atomic<bool> m_active{false};

    TOggChainState m_chain;
};

} // namespace kz
