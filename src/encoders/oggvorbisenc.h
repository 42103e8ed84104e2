#pragma once
// TOggVorbisEnc: 16-bit stereo PCM at 44100 Hz into one Ogg Vorbis stream, variable bit rate at the
// quality of TrackQuality. libogg, libvorbis, libvorbisenc and libvorbisfile are loaded at run time,
// so a machine without them still runs the program, only without Ogg Vorbis.
//
// Output: Start delivers all header pages as one chunk (the chunk the window keeps as OggHeader);
// after that each chunk is the pages that one encoded packet completed. Finish analyses what
// libvorbis still holds and delivers it, ending with the end-of-stream page; the next Prepare
// starts a new logical stream with its own serial number. beginChain does the same in the middle
// of the sound: the current stream ends (its tail and end-of-stream page as one chunk), a new one
// with a new serial and the given TITLE and ARTIST begins (its header pages as one chunk), and
// the end-of-stream granule position trims the padding, so no sample is lost or repeated. The
// current header chunk is kept as streamHeader() for listeners who join the stream late.
//
// Threads: construct, Prepare, Start and Finish on the main thread; EncodeBlock on the worker;
// beginChain and streamHeader on any thread (the tags and the header are m_chain's, see
// oggchainstate.h: beginChain only stores the tags, the worker applies them under m_lock before its
// next block). m_lock guards the Vorbis state and the active flag, so EncodeBlock and Finish
// exclude each other: a block racing with Finish is either encoded completely or dropped. The
// output event is always called with m_lock released, because it may wait for the main thread, and
// the main thread may just then be waiting for m_lock in Finish.
#include "encoders/encoder.h"
#include "encoders/oggchainstate.h"

#include <QByteArray>
#include <QStringList>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace kz {

class TOggVorbisEnc : public TStreamEncoder {
public:
    static constexpr int kChannels = 2;
    static constexpr int kSampleRate = 44100;
    static constexpr const char* kEncoderName = "TOggVorbisEnc";
    static constexpr int kAnalysisSlice = 1024; // frames handed to the analysis at a time

    // The sonames of libogg, libvorbis, libvorbisenc and libvorbisfile, in the order they load.
    static QStringList defaultLibraries();

    // Loads the four libraries in this order and stops at the first that fails to load; the encoder
    // is available only when all four load and every entry point it uses is found.
    explicit TOggVorbisEnc(const QStringList& libraries = defaultLibraries());
    ~TOggVorbisEnc() override;
    TOggVorbisEnc(const TOggVorbisEnc&) = delete;
    TOggVorbisEnc& operator=(const TOggVorbisEnc&) = delete;

    TEncoderKind kind() const override { return ekOggVorbis; }
    bool available() const override;
    bool encodesOnOwnThread() const override { return false; }
    void configure(const TEncodingSettings& settings) override {
        if (const auto* vorbis = std::get_if<TVorbisSettings>(&settings)) setQuality(vorbis->quality / 100.0);
    }
    // Why Ogg Vorbis is not available; empty when it is.
    const QString& unavailableReason() const { return m_unavailableReason; }

    // −0.2 to 1.0 (TrackQuality / 100); used from the next Prepare.
    void setQuality(double quality) { m_quality = quality; }
    double quality() const { return m_quality; }
    // The quality the library accepted at the last Prepare (see Prepare).
    double effectiveQuality() const { return m_effectiveQuality; }
    // A faint dummy signal (-4..-2 on every sample) added before the analysis, so that digital
    // silence does not starve the stream of pages. Off unless set; reaches the next EncodeBlock.
    void setSilenceDither(bool on) { m_silenceDither = on; }

    // A fresh stream: Vorbis state, the ENCODER comment, a new serial number, the three header
    // packets queued. Raises TKazaguruError when Ogg Vorbis is not available.
    void Prepare() override;
    // Delivers the header pages in one chunk, then accepts PCM.
    void Start() override;
    // Takes 16-bit little-endian stereo frames; a trailing partial frame is dropped.
    bool EncodeBlock(const char* block, qint64 length) override;
    // Ends the stream with what libvorbis holds and the end-of-stream page; stops accepting PCM.
    void Finish() override;
    bool active() const override { return m_active; }
    bool chains() const override { return true; }
    void beginChain(const TStreamTags& tags) override;
    // The header pages of the current logical stream (of the last Start or chain).
    QByteArray streamHeader() const override;

private:
    struct Api;
    struct State;

    void loadLibraries(const QStringList& libraries);
    void clearState();
    void deliver(const std::vector<QByteArray>& chunks) const;
    // Under m_lock.
    void beginStreamLocked(State& s, const TStreamTags& tags, int serial);
    QByteArray endStreamLocked(State& s);
    void drainPacketsLocked(State& s, std::vector<QByteArray>& chunks);
    void chainLocked(const TStreamTags& tags, std::vector<QByteArray>& chunks);

    std::vector<void*> m_libraries; // dlopen handles, in load order
    std::unique_ptr<Api> m_api;     // null unless every entry point resolved
    QString m_unavailableReason;

    double m_quality = 0.5;
    double m_effectiveQuality = 0.5;

    // Serialises EncodeBlock, Finish and the stream set-up of Prepare and Start.
    mutable std::mutex m_lock;
    std::unique_ptr<State> m_state; // guarded by m_lock; set by Prepare
    uint32_t m_ditherSeed = 0;      // guarded by m_lock
    std::atomic<bool> m_active{false};
    std::atomic<bool> m_silenceDither{false};
    // Serials of 0 to 1000, as the program's Vorbis streams have always had.
    TOggChainState m_chain{0, 1000};
};

} // namespace kz
