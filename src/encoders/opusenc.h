#pragma once
// TOpusEnc: 16-bit stereo PCM at 44100 Hz into Ogg Opus through libopusenc, which resamples to
// 48 kHz; stereo, or left and right mixed into one channel; at the bit rate, complexity and signal
// type of TOpusSettings (clamped into kOpusSettings' ranges at Prepare).
//
// Output: Start delivers the header pages (OpusHead, OpusTags) as one chunk; after that each
// EncodeBlock delivers the whole pages its block completed. Pages leave after at most about 100 ms
// of sound (the muxing delay) plus one 20 ms frame that libopusenc keeps back to place a chain.
// beginChain ends the logical stream (once it holds 100 ms) and begins one whose OpusTags carry
// TITLE and ARTIST; the packet at the boundary goes into both streams and the one before it warms
// the new stream's decoder up, so a listener hears every sample once. The new stream's pages begin
// a chunk of their own, header first. Finish drains the library: all the sound, the last page
// marked end-of-stream.
// streamHeader() is the current stream's header pages; after a chain it switches to the new
// stream's once the chunk that begins with them has been delivered.
//
// Threads: configure, Prepare, Start and Finish on the owner's thread; EncodeBlock on one worker;
// beginChain, streamHeader and active on any. m_lock guards libopusenc and the pages its write
// callback collects, so EncodeBlock and Finish exclude each other. The waiting tags, the header and
// the serial numbers are m_chain's (oggchainstate.h), so beginChain and streamHeader never wait for
// an encode. The output event is called with m_lock released: it may wait for a thread that is
// waiting for m_lock.
#include "encoders/encoder.h"
#include "encoders/oggchainstate.h"

#include <QByteArray>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

struct OggOpusEnc;

namespace kz {

class TOpusEnc : public TStreamEncoder {
public:
    static constexpr int kInputRate = 44100;
    static constexpr const char* kEncoderComment = "Kazaguru";
    // In 48 kHz samples: a page leaves once it holds 100 ms, not libopusenc's default second.
    static constexpr int kMuxingDelay = 4800;
    // One frame held back: the frame before a chain boundary can then be made a keyframe that
    // starts the new stream's decoder (libopusenc's default holds two seconds).
    static constexpr int kDecisionDelay = 960;
    // Input frames a stream carries before a chain may end it (100 ms): libopusenc loses sound, or
    // asserts, when a stream ends within the frames that began it. Tags asked for sooner wait.
    static constexpr qint64 kShortestStream = kInputRate / 10;
    // Input frames of silence a run that got no sound ends with (20 ms, one Opus frame).
    static constexpr int kSilenceBeforeDrain = kInputRate / 50;

    TOpusEnc() = default;
    ~TOpusEnc() override;
    TOpusEnc(const TOpusEnc&) = delete;
    TOpusEnc& operator=(const TOpusEnc&) = delete;

    TEncoderKind kind() const override { return ekOpus; }
    bool available() const override { return true; }
    bool encodesOnOwnThread() const override { return false; }
    bool chains() const override { return true; }
    void configure(const TEncodingSettings& settings) override;

    // A fresh encoder: the settings, the ENCODER comment, a new serial number. Raises
    // TKazaguruError when libopusenc refuses them.
    void Prepare() override;
    // Delivers the header pages in one chunk, then accepts PCM.
    void Start() override;
    // Takes 16-bit little-endian stereo frames; a trailing partial frame is dropped.
    bool EncodeBlock(const char* block, qint64 length) override;
    // Encodes what libopusenc holds and delivers it, the end-of-stream page last.
    void Finish() override;
    bool active() const override { return m_active; }

    void beginChain(const TStreamTags& tags) override;
    QByteArray streamHeader() const override;

private:
    // The pages of one delivery; `header` is set when they begin a new logical stream.
    struct TChunk {
        QByteArray pages;
        QByteArray header;
    };

    static int writePage(void* self, const unsigned char* page, int32_t length);
    static int closeStream(void* self);
    void takePage(const unsigned char* page, int length);
    void chain(const TStreamTags& tags);
    void destroyEncoder();
    void deliver(const std::vector<TChunk>& chunks);

    TOpusSettings m_settings;

    mutable std::mutex m_lock;
    OggOpusEnc* m_encoder = nullptr; // guarded by m_lock
    std::vector<TChunk> m_chunks;    // guarded by m_lock: written by libopusenc's write callback
    int m_headerPackets = -1;        // guarded by m_lock: header packets seen since a BOS page
    std::vector<float> m_pcm;        // guarded by m_lock
    int m_channels = 2;              // guarded by m_lock: the running encoder's, set by Prepare
    qint64 m_streamFrames = 0;       // guarded by m_lock: input frames since the stream began

    TOggChainState m_chain;

    std::atomic<bool> m_active{false};
};

} // namespace kz
