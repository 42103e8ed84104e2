#include "encoders/flacoggenc.h"

#include "core/cpustate.h"
#include "core/errors.h"
#include "core/oggcrc.h"
#include "settings/streamformats.h"

#include <FLAC/metadata.h>
#include <FLAC/stream_encoder.h>
#include <QtEndian>
#include <algorithm>
#include <utility>

namespace kz {

// One logical Ogg stream: a libFLAC encoder from its init to its finish.
struct TFlacOggEnc::Stream {
    FLAC__StreamEncoder* encoder = nullptr;
    FLAC__StreamMetadata* comments = nullptr; // libFLAC reads it until the finish
    QByteArray out;                           // what the write callback got since it was last taken
    long serial = 0;
    quint32 headerPages = 0;
    qint64 frames = 0;    // PCM frames given to libFLAC
    bool started = false; // its header went out

    Stream() = default;
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
    ~Stream() {
        if (encoder) FLAC__stream_encoder_delete(encoder); // drops an unfinished frame, writes nothing
        if (comments) FLAC__metadata_object_delete(comments);
    }
};

namespace {

constexpr int kBytesPerFrame = 4; // 16-bit stereo in

FLAC__StreamEncoderWriteStatus collect(const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t bytes,
                                       uint32_t, uint32_t, void* client) {
    static_cast<QByteArray*>(client)->append(reinterpret_cast<const char*>(buffer),
                                             static_cast<qsizetype>(bytes));
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

bool addComment(FLAC__StreamMetadata* comments, const TOggComment& comment) {
    FLAC__StreamMetadata_VorbisComment_Entry entry;
    if (!FLAC__metadata_object_vorbiscomment_entry_from_name_value_pair(&entry, comment.name,
                                                                        comment.value.constData()))
        return false;
    return FLAC__metadata_object_vorbiscomment_append_comment(comments, entry, /*copy=*/false);
}

// The number of whole Ogg pages at the start of `bytes`.
quint32 countPages(const QByteArray& bytes) {
    const auto* b = reinterpret_cast<const uchar*>(bytes.constData());
    quint32 pages = 0;
    qint64 at = 0;
    while (bytes.size() - at >= 27) {
        const int segments = b[at + 26];
        if (bytes.size() - at < 27 + segments) break;
        qint64 length = 27 + segments;
        for (int i = 0; i < segments; ++i)
            length += b[at + 27 + i];
        at += length;
        ++pages;
    }
    return pages;
}

// A page without packets that ends the stream: libFLAC writes its end-of-stream flag on the last
// frame, and a stream that got no samples has none.
QByteArray emptyEndPage(long serial, quint32 sequence) {
    QByteArray page(27, '\0');
    page.replace(0, 4, "OggS");
    page[5] = 0x04; // end of stream
    // granule 0: the stream holds no samples
    qToLittleEndian(static_cast<quint32>(serial), page.data() + 14);
    qToLittleEndian(sequence, page.data() + 18);
    StampOggPageCrc(page);
    return page;
}

} // namespace

TFlacOggEnc::TFlacOggEnc() = default;

TFlacOggEnc::~TFlacOggEnc() {
    std::lock_guard lock(m_lock);
    m_stream.reset();
}

void TFlacOggEnc::configure(const TEncodingSettings& settings) {
    const auto* flac = std::get_if<TFlacSettings>(&settings);
    if (!flac) return;
    m_level = ClampFormatSetting(kFlacSettings[0], flac->level);
    m_mono = flac->mono;
}

std::unique_ptr<TFlacOggEnc::Stream> TFlacOggEnc::openStream(const TStreamTags& tags) {
    auto s = std::make_unique<Stream>();
    s->encoder = FLAC__stream_encoder_new();
    s->comments = FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT);
    if (!s->encoder || !s->comments) throw TKazaguruError(QStringLiteral("FLAC: out of memory"));

    s->serial = static_cast<long>(m_chain.drawSerial());

    // Titles that are not valid UTF-8 after the conversion are left out rather than stop the show.
    for (const TOggComment& comment : OggStreamComments(tags, kEncoderName))
        addComment(s->comments, comment);

    FLAC__StreamEncoder* e = s->encoder;
    const bool set = FLAC__stream_encoder_set_ogg_serial_number(e, s->serial) &&
                     FLAC__stream_encoder_set_verify(e, false) &&
                     FLAC__stream_encoder_set_streamable_subset(e, true) &&
                     FLAC__stream_encoder_set_channels(e, m_runMono ? 1 : 2) &&
                     FLAC__stream_encoder_set_bits_per_sample(e, 16) &&
                     FLAC__stream_encoder_set_sample_rate(e, kSampleRate) &&
                     FLAC__stream_encoder_set_compression_level(e, static_cast<uint32_t>(m_runLevel)) &&
                     FLAC__stream_encoder_set_metadata(e, &s->comments, 1);
    if (!set) throw TKazaguruError(QStringLiteral("FLAC: the encoder refuses its settings"));
    // Only a write callback: a live stream cannot seek back to complete STREAMINFO, so its sample
    // count and MD5 stay "unknown", which decoders accept. libFLAC writes the header pages here.
    const FLAC__StreamEncoderInitStatus status =
        FLAC__stream_encoder_init_ogg_stream(e, nullptr, collect, nullptr, nullptr, nullptr, &s->out);
    if (status != FLAC__STREAM_ENCODER_INIT_STATUS_OK)
        throw TKazaguruError(QStringLiteral("FLAC: the encoder does not start (%1)")
                                 .arg(QString::fromLatin1(FLAC__StreamEncoderInitStatusString[status])));
    s->headerPages = countPages(s->out);
    return s;
}

bool TFlacOggEnc::closeStream(Stream& stream, QByteArray& out) {
    const bool ok = FLAC__stream_encoder_finish(stream.encoder);
    out += std::exchange(stream.out, {});
    if (stream.frames == 0) out += emptyEndPage(stream.serial, stream.headerPages);
    return ok;
}

void TFlacOggEnc::deliver(const std::vector<QByteArray>& chunks) const {
    const TEncoderOutput& event = outputEvent();
    if (!event) return;
    for (const QByteArray& chunk : chunks)
        if (!chunk.isEmpty()) event(chunk.constData(), chunk.size());
}

void TFlacOggEnc::Prepare() {
    std::lock_guard lock(m_lock);
    m_active = false;
    m_chain.reset();
    m_stream.reset();
    m_runLevel = m_level;
    m_runMono = m_mono;
    m_stream = openStream({});
}

void TFlacOggEnc::Start() {
    std::vector<QByteArray> header(1);
    {
        std::lock_guard lock(m_lock);
        if (!m_stream || m_stream->started) return;
        m_stream->started = true;
        header[0] = std::exchange(m_stream->out, {});
        m_chain.setHeader(header[0]);
    }
    // The header goes out before any data chunk can: EncodeBlock does nothing until active.
    deliver(header);
    std::lock_guard lock(m_lock);
    if (m_stream) m_active = true;
}

QByteArray TFlacOggEnc::streamHeader() const {
    return m_chain.header();
}

void TFlacOggEnc::beginChain(const TStreamTags& tags) {
    m_chain.setPendingTags(tags);
}

bool TFlacOggEnc::chainTo(const TStreamTags& tags, std::vector<QByteArray>& chunks) {
    QByteArray tail;
    closeStream(*m_stream, tail); // a failed last frame still leaves the new stream to begin
    chunks.push_back(std::move(tail));
    m_stream.reset();
    try {
        m_stream = openStream(tags);
    } catch (const TKazaguruError&) {
        return false;
    }
    m_stream->started = true;
    chunks.push_back(std::exchange(m_stream->out, {}));
    m_chain.setHeader(chunks.back());
    return true;
}

// Digital silence packs into frames of a few bytes, and libogg closes a page only once it holds
// 4 KiB: a silent studio would send a page every 24 s, and servers drop a source that quiet. A
// block of nothing but zeros gets a least-significant-bit dither (about -90 dBFS) instead; any
// other block stays as it is, sample for sample.
void TFlacOggEnc::keepSilenceFlowing(std::vector<qint32>& samples) {
    if (std::any_of(samples.begin(), samples.end(), [](qint32 s) { return s != 0; })) return;
    for (qint32& s : samples) {
        m_ditherSeed ^= m_ditherSeed << 13;
        m_ditherSeed ^= m_ditherSeed >> 17;
        m_ditherSeed ^= m_ditherSeed << 5;
        s = static_cast<qint32>(m_ditherSeed % 3) - 1;
    }
}

bool TFlacOggEnc::EncodeBlock(const char* block, qint64 length) {
    const qint64 frames = length / kBytesPerFrame;
    std::vector<QByteArray> chunks;
    bool taken = true;
    {
        std::lock_guard lock(m_lock);
        if (!m_stream || !m_active) return false;
        const std::optional<TStreamTags> chain = m_chain.takePendingTags();
        if (chain && !chainTo(*chain, chunks)) {
            m_active = false;
            taken = false;
        } else if (frames > 0) {
            ClearUpperVectorState(); // libFLAC has plain SSE paths too (core/cpustate.h)
            const auto* in = reinterpret_cast<const uchar*>(block);
            if (m_runMono) {
                m_samples.resize(static_cast<size_t>(frames));
                for (qint64 i = 0; i < frames; ++i) {
                    const int left = qFromLittleEndian<qint16>(in + 4 * i);
                    const int right = qFromLittleEndian<qint16>(in + 4 * i + 2);
                    m_samples[i] = (left + right) >> 1; // the mean, rounded down, in 16 bits
                }
            } else {
                m_samples.resize(static_cast<size_t>(2 * frames));
                for (qint64 i = 0; i < 2 * frames; ++i)
                    m_samples[i] = qFromLittleEndian<qint16>(in + 2 * i);
            }
            keepSilenceFlowing(m_samples);
            if (!FLAC__stream_encoder_process_interleaved(m_stream->encoder, m_samples.data(),
                                                          static_cast<uint32_t>(frames))) {
                m_active = false;
                taken = false;
            } else {
                m_stream->frames += frames;
            }
            chunks.push_back(std::exchange(m_stream->out, {}));
        }
    }
    deliver(chunks);
    return taken;
}

void TFlacOggEnc::Finish() {
    std::vector<QByteArray> tail(1);
    {
        std::lock_guard lock(m_lock);
        m_active = false;
        m_chain.dropPendingTags();
        if (!m_stream) return;
        if (m_stream->started) closeStream(*m_stream, tail[0]);
        m_stream.reset();
    }
    deliver(tail);
}

} // namespace kz
