#include "encoders/opusenc.h"

#include "core/cpustate.h"
#include "core/errors.h"
#include "settings/streamformats.h"

#include <QtEndian>
#include <opus/opusenc.h>

namespace kz {

namespace {

constexpr quint8 kBosFlag = 0x02;

int opusSignal(TOpusSignal signal) {
    switch (signal) {
    case TOpusSignal::Music:
        return OPUS_SIGNAL_MUSIC;
    case TOpusSignal::Voice:
        return OPUS_SIGNAL_VOICE;
    case TOpusSignal::Auto:
        break;
    }
    return OPUS_AUTO;
}

// The comments of a new stream: TITLE and ARTIST when given, and the program as ENCODER.
OggOpusComments* makeComments(const TStreamTags& tags) {
    OggOpusComments* comments = ope_comments_create();
    if (!comments) return nullptr;
    for (const TOggComment& comment : OggStreamComments(tags, TOpusEnc::kEncoderComment))
        ope_comments_add(comments, comment.name, comment.value.constData());
    return comments;
}

// Packets that end on an Ogg page: each lacing value below 255 ends one.
int packetsEnding(const unsigned char* page, int length) {
    if (length < 27) return 0;
    const int segments = page[26];
    int ended = 0;
    for (int i = 0; i < segments && 27 + i < length; ++i)
        if (page[27 + i] < 255) ++ended;
    return ended;
}

} // namespace

TOpusEnc::~TOpusEnc() {
    std::lock_guard lock(m_lock);
    destroyEncoder();
}

void TOpusEnc::configure(const TEncodingSettings& settings) {
    if (const auto* opus = std::get_if<TOpusSettings>(&settings)) m_settings = *opus;
}

int TOpusEnc::writePage(void* self, const unsigned char* page, int32_t length) {
    static_cast<TOpusEnc*>(self)->takePage(page, length);
    return 0;
}

int TOpusEnc::closeStream(void*) {
    return 0; // the pages went out through the write callback; nothing to close
}

// libopusenc hands over one whole page per call, with m_lock held by the caller of the library.
void TOpusEnc::takePage(const unsigned char* page, int length) {
    const bool bos = length > 5 && (page[5] & kBosFlag);
    // A new stream begins a chunk of its own, so that a listener can be started on it.
    if (bos) {
        if (m_chunks.empty() || !m_chunks.back().pages.isEmpty()) m_chunks.emplace_back();
        m_headerPackets = 0;
    } else if (m_chunks.empty()) {
        m_chunks.emplace_back();
    }
    const auto* bytes = reinterpret_cast<const char*>(page);
    TChunk& chunk = m_chunks.back();
    chunk.pages.append(bytes, length);
    // OpusHead and OpusTags: the header runs to the page that ends the second packet.
    if (m_headerPackets >= 0) {
        chunk.header.append(bytes, length);
        m_headerPackets += packetsEnding(page, length);
        if (m_headerPackets >= 2) m_headerPackets = -1;
    }
}

void TOpusEnc::destroyEncoder() {
    if (m_encoder) ope_encoder_destroy(m_encoder);
    m_encoder = nullptr;
    m_chunks.clear();
    m_headerPackets = -1;
    m_streamFrames = 0;
}

void TOpusEnc::Prepare() {
    const int bitrate = ClampFormatSetting(kOpusSettings[0], m_settings.bitrateKbps);
    const int complexity = ClampFormatSetting(kOpusSettings[1], m_settings.complexity);
    const int channels = m_settings.mono ? 1 : 2;
    m_chain.reset();
    std::lock_guard lock(m_lock);
    m_active = false;
    destroyEncoder();
    m_channels = channels;

    static const OpusEncCallbacks callbacks{&TOpusEnc::writePage, &TOpusEnc::closeStream};
    OggOpusComments* comments = makeComments({});
    if (!comments) throw TKazaguruError(QStringLiteral("Opus: no memory for the stream's comments"));
    int error = OPE_OK;
    // Mapping family 0: one or two channels, the plain Ogg Opus layout every player knows.
    m_encoder = ope_encoder_create_callbacks(&callbacks, this, comments, kInputRate, channels, 0, &error);
    ope_comments_destroy(comments);
    if (!m_encoder || error != OPE_OK) {
        destroyEncoder();
        throw TKazaguruError(QStringLiteral("libopusenc refuses to encode %1 Hz with %2 channel(s): %3")
                                 .arg(kInputRate)
                                 .arg(channels)
                                 .arg(QString::fromUtf8(ope_strerror(error))));
    }
    const struct {
        const char* what;
        int result;
    } steps[] = {
        {"bit rate", ope_encoder_ctl(m_encoder, OPUS_SET_BITRATE(bitrate * 1000))},
        {"complexity", ope_encoder_ctl(m_encoder, OPUS_SET_COMPLEXITY(complexity))},
        {"signal", ope_encoder_ctl(m_encoder, OPUS_SET_SIGNAL(opusSignal(m_settings.signal)))},
        {"muxing delay", ope_encoder_ctl(m_encoder, OPE_SET_MUXING_DELAY(kMuxingDelay))},
        {"decision delay", ope_encoder_ctl(m_encoder, OPE_SET_DECISION_DELAY(kDecisionDelay))},
        // Padding lets a file's tags be edited in place; a stream only pays for it.
        {"comment padding", ope_encoder_ctl(m_encoder, OPE_SET_COMMENT_PADDING(0))},
        {"serial number",
         ope_encoder_ctl(m_encoder, OPE_SET_SERIALNO(static_cast<int32_t>(m_chain.drawSerial())))},
    };
    for (const auto& step : steps) {
        if (step.result == OPE_OK) continue;
        destroyEncoder();
        throw TKazaguruError(
            QStringLiteral("libopusenc refuses the %1: %2")
                .arg(QString::fromLatin1(step.what), QString::fromUtf8(ope_strerror(step.result))));
    }
}

void TOpusEnc::deliver(const std::vector<TChunk>& chunks) {
    const TEncoderOutput& event = outputEvent();
    for (const TChunk& chunk : chunks) {
        if (event && !chunk.pages.isEmpty()) event(chunk.pages.constData(), chunk.pages.size());
        // Whoever joins after this chunk needs the new stream's header, not the old one's.
        if (!chunk.header.isEmpty()) m_chain.setHeader(chunk.header);
    }
}

void TOpusEnc::Start() {
    std::vector<TChunk> chunks;
    {
        std::lock_guard lock(m_lock);
        if (!m_encoder) return;
        const int result = ope_encoder_flush_header(m_encoder);
        chunks = std::move(m_chunks);
        m_chunks.clear();
        if (result != OPE_OK)
            throw TKazaguruError(QStringLiteral("libopusenc cannot write the stream's header: %1")
                                     .arg(QString::fromUtf8(ope_strerror(result))));
    }
    // The header goes out before the first data chunk can: EncodeBlock does nothing until active.
    deliver(chunks);
    std::lock_guard lock(m_lock);
    if (m_encoder) m_active = true;
}

QByteArray TOpusEnc::streamHeader() const {
    return m_chain.header();
}

void TOpusEnc::beginChain(const TStreamTags& tags) {
    m_chain.setPendingTags(tags);
}

// With m_lock held. The current stream ends where the sound written so far ends.
void TOpusEnc::chain(const TStreamTags& tags) {
    OggOpusComments* comments = makeComments(tags);
    if (!comments) return;
    const int result = ope_encoder_chain_current(m_encoder, comments);
    ope_comments_destroy(comments);
    if (result == OPE_OK)
        ope_encoder_ctl(m_encoder, OPE_SET_SERIALNO(static_cast<int32_t>(m_chain.drawSerial())));
}

bool TOpusEnc::EncodeBlock(const char* block, qint64 length) {
    const qint64 frames = length / 4;
    std::vector<TChunk> chunks;
    {
        std::lock_guard lock(m_lock);
        if (!m_encoder || !m_active) return false;
        if (frames <= 0) return true;
        std::optional<TStreamTags> tags;
        if (m_streamFrames >= kShortestStream) tags = m_chain.takePendingTags();
        if (tags) {
            chain(*tags);
            m_streamFrames = 0;
        }
        m_streamFrames += frames;

        const auto* in = reinterpret_cast<const uchar*>(block);
        // The channels the encoder was made with: configure may already hold the next run's.
        m_pcm.resize(static_cast<size_t>(frames) * m_channels);
        if (m_channels == 1) {
            for (qint64 i = 0; i < frames; ++i)
                m_pcm[i] =
                    (qFromLittleEndian<qint16>(in + 4 * i) + qFromLittleEndian<qint16>(in + 4 * i + 2)) /
                    65536.0f;
        } else {
            for (qint64 i = 0; i < 2 * frames; ++i)
                m_pcm[i] = qFromLittleEndian<qint16>(in + 2 * i) / 32768.0f;
        }
        ClearUpperVectorState();
        const int result = ope_encoder_write_float(m_encoder, m_pcm.data(), static_cast<int>(frames));
        chunks = std::move(m_chunks);
        m_chunks.clear();
        if (result != OPE_OK) m_active = false; // libopusenc cannot go on: the run ends here
    }
    deliver(chunks);
    return true;
}

void TOpusEnc::Finish() {
    std::vector<TChunk> chunks;
    {
        std::lock_guard lock(m_lock);
        // After a failed run there is nothing left that could be drained.
        if (m_encoder && m_active) {
            // libopusenc drains a stream that got no sound from memory it never set, and now and
            // then aborts on it (a stop right after going on air): a frame of silence first.
            if (m_streamFrames == 0) {
                m_pcm.assign(size_t(kSilenceBeforeDrain) * m_channels, 0.0f);
                ope_encoder_write_float(m_encoder, m_pcm.data(), kSilenceBeforeDrain);
            }
            ope_encoder_drain(m_encoder);
        }
        m_active = false;
        chunks = std::move(m_chunks);
        destroyEncoder();
    }
    m_chain.dropPendingTags();
    deliver(chunks);
}

} // namespace kz
