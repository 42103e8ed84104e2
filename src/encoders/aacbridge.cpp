/*
 * Turns 16-bit little-endian PCM into an ADTS AAC stream through sessions addressed by integer
 * handles. QuerySettings checks the format and opens either an AAC-LC session on libavcodec's aac
 * encoder or an HE-AAC session on libfdk-aac, whose functions Init loads at run time. encode feeds
 * a session, which gathers samples into whole encoder frames and queues the ADTS output, then
 * hands back as much of that queue as the call allows; Final drops the session. One mutex guards
 * the sessions, the library state and the messages.
 */
#include "encoders/aacbridge.h"

#include <QFile>
#include <QtEndian>
#include <algorithm>
#include <cstring>
#include <dlfcn.h>
#include <mutex>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
}

namespace kz {

namespace {

// ADTS sampling_frequency_index, by position.
constexpr int kAdtsRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                              22050, 16000, 12000, 11025, 8000,  7350};

// The position in kAdtsRates is the ADTS index: 48000 gives 3 and 44100 gives 4, while a rate
// missing from the table gives -1, which LcSession::open refuses.
int adtsRateIndex(int sampleRate) {
    const auto* it = std::find(std::begin(kAdtsRates), std::end(kAdtsRates), sampleRate);
    return it == std::end(kAdtsRates) ? -1 : static_cast<int>(it - std::begin(kAdtsRates));
}

// The 7-byte ADTS header without CRC: MPEG-4, the object type (2 = LC) as profile − 1, full
// buffer fullness (variable rate), one raw data block.
void appendAdtsHeader(QByteArray& out, int objectType, int rateIndex, int channels, int payloadLength) {
    // The 13-bit frame length counts the 7-byte header too, so a 300-byte payload gives 307.
    const int length = payloadLength + 7;
    // Byte 2 packs objectType − 1, the rate index and the top bit of the channel count; byte 3
    // holds the two low channel bits and the top two length bits. For LC at 44100 Hz in stereo,
    // byte 2 is (1 << 6) | (4 << 2) | 0 = 0x50 and byte 3 is 0x80.
    const char header[7] = {
        char(0xFF),
        char(0xF1),
        char(((objectType - 1) << 6) | (rateIndex << 2) | (channels >> 2)),
        char(((channels & 3) << 6) | (length >> 11)),
        char((length >> 3) & 0xFF),
        char(((length & 7) << 5) | 0x1F),
        char(0xFC),
    };
    out.append(header, sizeof header);
}

QString avError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

// libfdk-aac's calling interface (aacenc_lib.h), declared here because the library is optional
// and its headers are not installed.
using FdkHandle = void*;
struct FdkBufDesc {
    int numBufs;
    void** bufs;
    int* bufferIdentifiers;
    int* bufSizes;
    int* bufElSizes;
};
struct FdkInArgs {
    int numInSamples;
    int numAncBytes;
};
struct FdkOutArgs { // the newest layout, the largest one
    int numOutBytes;
    int numInSamples;
    int numAncBytes;
    int bitResState;
};
enum FdkParam : int {
    kFdkAot = 0x0100,
    kFdkBitRate = 0x0101,
    kFdkSampleRate = 0x0103,
    kFdkChannelMode = 0x0106,
    kFdkChannelOrder = 0x0107,
    kFdkAfterburner = 0x0200,
    kFdkTransmux = 0x0300,
};
constexpr unsigned kFdkAotHeAac = 5; // AAC-LC with spectral band replication
constexpr unsigned kFdkAdts = 2;
constexpr unsigned kFdkWaveOrder = 1;
constexpr int kFdkInAudio = 0;
constexpr int kFdkOutBitstream = 3;
// AACENC_InfoStruct grew over the versions; frameLength is its fifth field in all of them.
constexpr int kFdkInfoFrameLength = 4;

} // namespace

// Init assigns m_fdk only when every pointer here resolved, so any table in m_fdk is complete.
struct TAACBridge::FdkApi {
    int (*aacEncOpen)(FdkHandle*, unsigned encModules, unsigned maxChannels) = nullptr;
    int (*aacEncClose)(FdkHandle*) = nullptr;
    int (*aacEncEncode)(FdkHandle, const FdkBufDesc*, const FdkBufDesc*, const FdkInArgs*,
                        FdkOutArgs*) = nullptr;
    int (*aacEncInfo)(FdkHandle, void* info) = nullptr;
    int (*aacEncoder_SetParam)(FdkHandle, int param, unsigned value) = nullptr;
};

// One encoder handle: gathers the PCM into whole frames and keeps the ADTS bytes not yet returned.
struct TAACBridge::Session {
    // frame holds exactly one encoder frame of interleaved samples: with stereo and a frame length
    // of 1024, that is 2048 values.
    Session(int channels, int frameLength)
        : channels(channels), frameLength(frameLength), frame(size_t(channels) * frameLength) {}
    virtual ~Session() = default;

    // Encodes one frame of interleaved samples and appends what the encoder has ready to pending.
    virtual void encodeFrame(const qint16* samples) = 0;

    // Each value is read as two little-endian bytes. Whenever frame fills, it is encoded whole and
    // filling restarts, so a remainder shorter than a frame waits for the next call.
    void take(const char* input, int frames) {
        const auto* pcm = reinterpret_cast<const uchar*>(input);
        const size_t values = size_t(frames) * channels;
        for (size_t i = 0; i < values; ++i) {
            frame[filled++] = qFromLittleEndian<qint16>(pcm + 2 * i);
            if (filled == frame.size()) {
                encodeFrame(frame.data());
                filled = 0;
            }
        }
    }

    const int channels;
    const int frameLength;
    std::vector<qint16> frame;
    size_t filled = 0;
    QByteArray pending;
};

struct TAACBridge::LcSession : Session {
    LcSession(int channels, int frameLength, int rateIndex, AVCodecContext* context)
        : Session(channels, frameLength), rateIndex(rateIndex), context(context) {}
    ~LcSession() override {
        // Drained and dropped: what the encoder still holds is the tail of a stream that has ended.
        if (packet && avcodec_send_frame(context, nullptr) == 0)
            while (avcodec_receive_packet(context, packet) == 0)
                av_packet_unref(packet);
        av_packet_free(&packet);
        av_frame_free(&avFrame);
        avcodec_free_context(&context);
    }

    // Rates without an ADTS index are refused because every packet gets an ADTS header built from
    // that index. The frame length comes from the opened context's frame_size.
    static std::unique_ptr<LcSession> open(int sampleRate, int channels, int bitRate, QString& error) {
        const int rateIndex = adtsRateIndex(sampleRate);
        const AVCodec* codec = avcodec_find_encoder_by_name("aac");
        if (!codec || rateIndex < 0) {
            error = codec ? QStringLiteral("AAC cannot be encoded at %1 Hz").arg(sampleRate)
                          : QStringLiteral("AAC-LC needs libavcodec's aac encoder, which is missing");
            return nullptr;
        }
        AVCodecContext* context = avcodec_alloc_context3(codec);
        context->sample_fmt = AV_SAMPLE_FMT_FLTP;
        context->sample_rate = sampleRate;
        av_channel_layout_default(&context->ch_layout, channels);
        context->bit_rate = bitRate;
        context->profile = FF_PROFILE_AAC_LOW;
        if (const int result = avcodec_open2(context, codec, nullptr); result < 0) {
            error = QStringLiteral("The AAC-LC encoder does not open at %1 bit/s: %2")
                        .arg(bitRate)
                        .arg(avError(result));
            avcodec_free_context(&context);
            return nullptr;
        }
        // From here the session owns the context; returning nullptr below destroys the session and
        // frees what it holds.
        auto session = std::make_unique<LcSession>(channels, context->frame_size, rateIndex, context);
        session->avFrame = av_frame_alloc();
        session->avFrame->format = context->sample_fmt;
        session->avFrame->sample_rate = sampleRate;
        session->avFrame->nb_samples = context->frame_size;
        av_channel_layout_copy(&session->avFrame->ch_layout, &context->ch_layout);
        session->packet = av_packet_alloc();
        if (av_frame_get_buffer(session->avFrame, 0) < 0 || !session->packet) {
            error = QStringLiteral("Out of memory for the AAC-LC encoder");
            return nullptr;
        }
        return session;
    }

    // Interleaved samples become one float plane per channel, scaled by 1/32768: -32768 gives -1.0
    // and 16384 gives 0.5. A frame the encoder refuses is dropped, and every packet received gets
    // an LC ADTS header (object type 2) before it is queued.
    void encodeFrame(const qint16* samples) override {
        if (av_frame_make_writable(avFrame) < 0) return;
        for (int c = 0; c < channels; ++c) {
            auto* plane = reinterpret_cast<float*>(avFrame->data[c]);
            for (int i = 0; i < frameLength; ++i)
                plane[i] = samples[i * channels + c] / 32768.0f;
        }
        avFrame->pts = pts;
        pts += frameLength;
        if (avcodec_send_frame(context, avFrame) < 0) return;
        while (avcodec_receive_packet(context, packet) == 0) {
            appendAdtsHeader(pending, 2, rateIndex, channels, packet->size);
            pending.append(reinterpret_cast<const char*>(packet->data), packet->size);
            av_packet_unref(packet);
        }
    }

    const int rateIndex;
    AVCodecContext* context;
    AVFrame* avFrame = nullptr;
    AVPacket* packet = nullptr;
    int64_t pts = 0;
};

struct TAACBridge::HeSession : Session {
    HeSession(int channels, int frameLength, const FdkApi& api, FdkHandle handle)
        : Session(channels, frameLength), api(api), handle(handle) {}
    ~HeSession() override { api.aacEncClose(&handle); }

    static std::unique_ptr<HeSession> open(const FdkApi& api, int sampleRate, int channels, int bitRate,
                                           QString& error) {
        FdkHandle handle = nullptr;
        if (api.aacEncOpen(&handle, 0, channels) != 0) {
            error = QStringLiteral("libfdk-aac cannot open an HE-AAC encoder");
            return nullptr;
        }
        // ADTS transmux makes the library frame its own output, which is why HE packets get no
        // appendAdtsHeader.
        const std::pair<int, unsigned> settings[] = {
            {kFdkAot, kFdkAotHeAac},
            {kFdkSampleRate, unsigned(sampleRate)},
            {kFdkChannelMode, unsigned(channels)},
            {kFdkChannelOrder, kFdkWaveOrder},
            {kFdkBitRate, unsigned(bitRate)},
            {kFdkTransmux, kFdkAdts},
            {kFdkAfterburner, 1},
        };
        bool ok = true;
        for (const auto& [param, value] : settings)
            ok = api.aacEncoder_SetParam(handle, param, value) == 0 && ok;
        // The info buffer is larger than any layout of the info struct; only the frame-length
        // field is read.
        unsigned info[64] = {};
        // A call without buffers applies the settings.
        ok = ok && api.aacEncEncode(handle, nullptr, nullptr, nullptr, nullptr) == 0 &&
             api.aacEncInfo(handle, info) == 0;
        const int frameLength = int(info[kFdkInfoFrameLength]);
        // A frame length of 0 or less would leave Session no frame to fill, so it counts as a
        // refusal and the handle is closed.
        if (!ok || frameLength <= 0) {
            error = QStringLiteral("libfdk-aac refuses HE-AAC at %1 Hz, %2 channels, %3 bit/s")
                        .arg(sampleRate)
                        .arg(channels)
                        .arg(bitRate);
            api.aacEncClose(&handle);
            return nullptr;
        }
        return std::make_unique<HeSession>(channels, frameLength, api, handle);
    }

    // The whole frame is offered, then again whatever the encoder left unconsumed. The loop stops
    // on an error, or when a call neither consumes samples nor yields bytes; the rest of that
    // frame is dropped.
    void encodeFrame(const qint16* samples) override {
        // At most one access unit per frame, of at most 6144 bits per channel, behind its header.
        char out[6144 / 8 * 8 + 64];
        int offered = frameLength * channels;
        const qint16* next = samples;
        while (offered > 0) {
            void* inBuf = const_cast<qint16*>(next);
            int inId = kFdkInAudio, inSize = offered * 2, inElSize = 2;
            void* outBuf = out;
            int outId = kFdkOutBitstream, outSize = sizeof out, outElSize = 1;
            const FdkBufDesc inDesc{1, &inBuf, &inId, &inSize, &inElSize};
            const FdkBufDesc outDesc{1, &outBuf, &outId, &outSize, &outElSize};
            const FdkInArgs inArgs{offered, 0};
            FdkOutArgs outArgs{};
            if (api.aacEncEncode(handle, &inDesc, &outDesc, &inArgs, &outArgs) != 0) return;
            if (outArgs.numOutBytes > 0) pending.append(out, outArgs.numOutBytes);
            if (outArgs.numInSamples <= 0 && outArgs.numOutBytes <= 0) return;
            offered -= outArgs.numInSamples;
            next += outArgs.numInSamples;
        }
    }

    // This refers to the table in the bridge's m_fdk, which ~TAACBridge releases only after
    // clearing the sessions.
    const FdkApi& api;
    FdkHandle handle;
};

// The reason stays at this text until Init resolves every entry point and clears it.
TAACBridge::TAACBridge(const QString& heLibrary)
    : m_heLibrary(heLibrary),
      m_heReason(QStringLiteral("HE-AAC needs libfdk-aac (%1), which is not installed").arg(heLibrary)) {
    // FFmpeg's chatter (statistics printed when an encoder closes) is not for the DJ: errors only.
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_ERROR); });
}

// The order matters: sessions go first, then the function table, and only then is the library
// unloaded.
TAACBridge::~TAACBridge() {
    m_sessions.clear(); // HE sessions call into the library
    m_fdk.reset();
    if (m_fdkLibrary) dlclose(m_fdkLibrary);
}

// The work runs once per bridge. A library that does not load keeps the default reason; one
// lacking an entry point names the first missing symbol.
void TAACBridge::Init() {
    std::lock_guard lock(m_lock);
    if (m_initialised) return;
    m_initialised = true;
    m_fdkLibrary = dlopen(QFile::encodeName(m_heLibrary).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!m_fdkLibrary) return;
    auto api = std::make_unique<FdkApi>();
    QString missing;
    const auto resolve = [&](const char* name, auto& entry) {
        entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(dlsym(m_fdkLibrary, name));
        if (!entry && missing.isEmpty()) missing = QString::fromLatin1(name);
    };
    resolve("aacEncOpen", api->aacEncOpen);
    resolve("aacEncClose", api->aacEncClose);
    resolve("aacEncEncode", api->aacEncEncode);
    resolve("aacEncInfo", api->aacEncInfo);
    resolve("aacEncoder_SetParam", api->aacEncoder_SetParam);
    if (!missing.isEmpty()) {
        m_heReason = QStringLiteral("HE-AAC needs libfdk-aac (%1), whose copy here lacks %2")
                         .arg(m_heLibrary, missing);
        return;
    }
    m_fdk = std::move(api);
    m_heReason.clear();
}

// Destroying a session drains or closes its encoder; an unknown handle changes nothing.
void TAACBridge::Final(int handle) {
    std::lock_guard lock(m_lock);
    m_sessions.erase(handle);
}

// The result is a new handle or 0, with the reason in lastError; quality is ignored. Every call
// clears the previous message first.
int TAACBridge::QuerySettings(int sampleRate, int channels, int bitsPerSample, int bitRate, int /*quality*/,
                              int profile) {
    std::lock_guard lock(m_lock);
    m_lastError.clear();
    std::unique_ptr<Session> session;
    if (bitsPerSample != 16 || channels < 1 || channels > 2) {
        m_lastError = QStringLiteral("The AAC encoder takes 16-bit mono or stereo PCM only");
    } else if (profile == kProfileLC) {
        session = LcSession::open(sampleRate, channels, bitRate, m_lastError);
    } else if (profile == kProfileHE) {
        if (m_fdk)
            session = HeSession::open(*m_fdk, sampleRate, channels, bitRate, m_lastError);
        else
            m_lastError = m_heReason;
    } else {
        m_lastError = QStringLiteral("AAC profile %1 is not supported; choose HE or LC").arg(profile);
    }
    if (!session) return 0;
    const int handle = m_nextHandle++;
    m_sessions.emplace(handle, std::move(session));
    return handle;
}

// inputLength counts bytes and becomes whole sample frames of 2 bytes per channel, dropping any
// partial frame: 4099 bytes of stereo make 1024 frames. At most twice inputLength bytes are copied
// to output, and the rest of pending waits for the next call.
int TAACBridge::encode(char* output, int handle, int inputLength, const char* input, int /*flags*/) {
    std::lock_guard lock(m_lock);
    const auto it = m_sessions.find(handle);
    if (it == m_sessions.end() || !output || !input || inputLength <= 0) return 0;
    Session& session = *it->second;
    session.take(input, inputLength / (session.channels * 2));
    const int n = static_cast<int>(std::min<qint64>(session.pending.size(), 2 * qint64(inputLength)));
    std::memcpy(output, session.pending.constData(), size_t(n));
    session.pending.remove(0, n);
    return n;
}

// This reports only libavcodec's aac encoder; HE-AAC depends on heAvailable.
int TAACBridge::Loaded() const {
    return avcodec_find_encoder_by_name("aac") ? 1 : 0;
}

bool TAACBridge::heAvailable() const {
    std::lock_guard lock(m_lock);
    return m_fdk != nullptr;
}

QString TAACBridge::heAacUnavailableReason() const {
    std::lock_guard lock(m_lock);
    return m_heReason;
}

QString TAACBridge::lastError() const {
    std::lock_guard lock(m_lock);
    return m_lastError;
}

} // namespace kz
