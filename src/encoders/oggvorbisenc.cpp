#include "encoders/oggvorbisenc.h"

#include "core/cpustate.h"
#include "core/errors.h"

#include <QFile>
#include <QtEndian>
#include <algorithm>
#include <dlfcn.h>
#include <ogg/ogg.h>
#include <optional>
#include <vorbis/codec.h>
#include <vorbis/vorbisenc.h>

namespace kz {

// The entry points used, resolved from the loaded libraries (the headers give only their types).
struct TOggVorbisEnc::Api {
    decltype(&::ogg_stream_init) ogg_stream_init = nullptr;
    decltype(&::ogg_stream_packetin) ogg_stream_packetin = nullptr;
    decltype(&::ogg_stream_flush) ogg_stream_flush = nullptr;
    decltype(&::ogg_stream_pageout) ogg_stream_pageout = nullptr;
    decltype(&::ogg_page_eos) ogg_page_eos = nullptr;
    decltype(&::ogg_stream_clear) ogg_stream_clear = nullptr;

    decltype(&::vorbis_info_init) vorbis_info_init = nullptr;
    decltype(&::vorbis_comment_init) vorbis_comment_init = nullptr;
    decltype(&::vorbis_comment_add_tag) vorbis_comment_add_tag = nullptr;
    decltype(&::vorbis_analysis_init) vorbis_analysis_init = nullptr;
    decltype(&::vorbis_block_init) vorbis_block_init = nullptr;
    decltype(&::vorbis_analysis_headerout) vorbis_analysis_headerout = nullptr;
    decltype(&::vorbis_analysis_buffer) vorbis_analysis_buffer = nullptr;
    decltype(&::vorbis_analysis_wrote) vorbis_analysis_wrote = nullptr;
    decltype(&::vorbis_analysis_blockout) vorbis_analysis_blockout = nullptr;
    decltype(&::vorbis_analysis) vorbis_analysis = nullptr;
    decltype(&::vorbis_bitrate_addblock) vorbis_bitrate_addblock = nullptr;
    decltype(&::vorbis_bitrate_flushpacket) vorbis_bitrate_flushpacket = nullptr;
    decltype(&::vorbis_block_clear) vorbis_block_clear = nullptr;
    decltype(&::vorbis_dsp_clear) vorbis_dsp_clear = nullptr;
    decltype(&::vorbis_comment_clear) vorbis_comment_clear = nullptr;
    decltype(&::vorbis_info_clear) vorbis_info_clear = nullptr;

    decltype(&::vorbis_encode_init_vbr) vorbis_encode_init_vbr = nullptr;
};

// One logical stream, from Prepare to the next Prepare or the destructor.
struct TOggVorbisEnc::State {
    vorbis_info info{};
    vorbis_comment comment{};
    vorbis_dsp_state dsp{};
    vorbis_block block{};
    ogg_stream_state stream{};
    ogg_page page{};
    ogg_packet packet{};
    ogg_packet identification{};
    ogg_packet commentHeader{};
    ogg_packet codebooks{};
};

namespace {

enum Library { kOgg, kVorbis, kVorbisEnc, kVorbisFile, kLibraryCount };

template <typename F> bool resolve(void* library, const char* name, F& entry, QString& missing) {
    entry = reinterpret_cast<F>(dlsym(library, name));
    if (!entry && missing.isEmpty()) missing = QString::fromLatin1(name);
    return entry != nullptr;
}

void appendPage(QByteArray& chunk, const ogg_page& page) {
    chunk.append(reinterpret_cast<const char*>(page.header), page.header_len);
    chunk.append(reinterpret_cast<const char*>(page.body), page.body_len);
}

constexpr uint32_t kDitherSeed = 0x9E3779B9;

// One sample with the silence dither: xorshift noise of -4..-2.
int16_t ditherSample(int16_t sample, uint32_t& seed) {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    return static_cast<int16_t>(std::clamp(sample + static_cast<int>(seed % 3) - 4, -32768, 32767));
}

} // namespace

QStringList TOggVorbisEnc::defaultLibraries() {
    return {QStringLiteral("libogg.so.0"), QStringLiteral("libvorbis.so.0"),
            QStringLiteral("libvorbisenc.so.2"), QStringLiteral("libvorbisfile.so.3")};
}

TOggVorbisEnc::TOggVorbisEnc(const QStringList& libraries) {
    loadLibraries(libraries);
}

TOggVorbisEnc::~TOggVorbisEnc() {
    {
        std::lock_guard lock(m_lock);
        clearState();
    }
    m_api.reset();
    for (auto it = m_libraries.rbegin(); it != m_libraries.rend(); ++it)
        dlclose(*it);
}

void TOggVorbisEnc::loadLibraries(const QStringList& libraries) {
    if (libraries.size() != kLibraryCount) {
        m_unavailableReason =
            QStringLiteral("Ogg Vorbis needs libogg, libvorbis, libvorbisenc and libvorbisfile");
        return;
    }
    for (const QString& name : libraries) {
        void* handle = dlopen(QFile::encodeName(name).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            m_unavailableReason = QStringLiteral("Ogg Vorbis needs %1, which cannot be loaded: %2")
                                      .arg(name, QString::fromLocal8Bit(dlerror()));
            return;
        }
        m_libraries.push_back(handle);
    }
    auto api = std::make_unique<Api>();
    QString missing;
    bool ok = true;
#define KZ_RESOLVE(library, entry) ok = resolve(m_libraries[library], #entry, api->entry, missing) && ok
    KZ_RESOLVE(kOgg, ogg_stream_init);
    KZ_RESOLVE(kOgg, ogg_stream_packetin);
    KZ_RESOLVE(kOgg, ogg_stream_flush);
    KZ_RESOLVE(kOgg, ogg_stream_pageout);
    KZ_RESOLVE(kOgg, ogg_page_eos);
    KZ_RESOLVE(kOgg, ogg_stream_clear);
    KZ_RESOLVE(kVorbis, vorbis_info_init);
    KZ_RESOLVE(kVorbis, vorbis_comment_init);
    KZ_RESOLVE(kVorbis, vorbis_comment_add_tag);
    KZ_RESOLVE(kVorbis, vorbis_analysis_init);
    KZ_RESOLVE(kVorbis, vorbis_block_init);
    KZ_RESOLVE(kVorbis, vorbis_analysis_headerout);
    KZ_RESOLVE(kVorbis, vorbis_analysis_buffer);
    KZ_RESOLVE(kVorbis, vorbis_analysis_wrote);
    KZ_RESOLVE(kVorbis, vorbis_analysis_blockout);
    KZ_RESOLVE(kVorbis, vorbis_analysis);
    KZ_RESOLVE(kVorbis, vorbis_bitrate_addblock);
    KZ_RESOLVE(kVorbis, vorbis_bitrate_flushpacket);
    KZ_RESOLVE(kVorbis, vorbis_block_clear);
    KZ_RESOLVE(kVorbis, vorbis_dsp_clear);
    KZ_RESOLVE(kVorbis, vorbis_comment_clear);
    KZ_RESOLVE(kVorbis, vorbis_info_clear);
    KZ_RESOLVE(kVorbisEnc, vorbis_encode_init_vbr);
#undef KZ_RESOLVE
    if (!ok) {
        m_unavailableReason =
            QStringLiteral("Ogg Vorbis: %1 is missing from the Vorbis libraries").arg(missing);
        return;
    }
    m_api = std::move(api);
}

bool TOggVorbisEnc::available() const {
    return m_api != nullptr;
}

void TOggVorbisEnc::clearState() {
    if (!m_state) return;
    const Api& a = *m_api;
    a.ogg_stream_clear(&m_state->stream);
    a.vorbis_block_clear(&m_state->block);
    a.vorbis_dsp_clear(&m_state->dsp);
    a.vorbis_comment_clear(&m_state->comment);
    a.vorbis_info_clear(&m_state->info);
    m_state.reset();
}

void TOggVorbisEnc::Prepare() {
    if (!available())
        throw TKazaguruError(QStringLiteral("Ogg Vorbis is not available. %1").arg(m_unavailableReason));
    const Api& a = *m_api;
    std::lock_guard lock(m_lock);
    m_active = false;
    clearState();
    auto s = std::make_unique<State>();

    // libvorbis refuses qualities below its lowest for 44100 Hz stereo (−0.1 for libvorbis 1.3; the
    // window goes down to −0.2). Rather than encode with a refused, empty setup, go up in steps of
    // 0.1 to the first quality it accepts, so the broadcast still goes on air, at the library's
    // lowest quality.
    double q = m_quality >= -1.0 ? std::min(m_quality, 1.0) : -1.0; // NaN too
    int result = 0;
    ClearUpperVectorState(); // the set-up computes its masking curves in plain SSE code: 30 ms against 1
    for (;;) {
        a.vorbis_info_init(&s->info);
        result = a.vorbis_encode_init_vbr(&s->info, kChannels, kSampleRate, static_cast<float>(q));
        if (result == 0 || q >= 1.0) break; // on refusal the library has already cleared the info
        q = std::min(q + 0.1, 1.0);
    }
    if (result != 0)
        throw TKazaguruError(
            QStringLiteral("The Vorbis library refuses to encode 44100 Hz stereo (error %1)").arg(result));
    m_effectiveQuality = q;

    m_chain.reset();
    // A serial number of its own for every stream, so that a listener's player can tell a restarted
    // stream from the previous one.
    beginStreamLocked(*s, {}, static_cast<int>(m_chain.drawSerial()));
    m_state = std::move(s);
    m_ditherSeed = kDitherSeed;
}

void TOggVorbisEnc::beginStreamLocked(State& s, const TStreamTags& tags, int serial) {
    const Api& a = *m_api;
    a.vorbis_comment_init(&s.comment);
    for (const TOggComment& comment : OggStreamComments(tags, kEncoderName, TEncoderCommentPlace::First))
        a.vorbis_comment_add_tag(&s.comment, comment.name, comment.value.constData());
    a.vorbis_analysis_init(&s.dsp, &s.info);
    a.vorbis_block_init(&s.dsp, &s.block);
    a.ogg_stream_init(&s.stream, serial);
    a.vorbis_analysis_headerout(&s.dsp, &s.comment, &s.identification, &s.commentHeader, &s.codebooks);
    a.ogg_stream_packetin(&s.stream, &s.identification);
    a.ogg_stream_packetin(&s.stream, &s.commentHeader);
    a.ogg_stream_packetin(&s.stream, &s.codebooks);
}

QByteArray TOggVorbisEnc::endStreamLocked(State& s) {
    const Api& a = *m_api;
    ClearUpperVectorState();
    const TFlushDenormals flushDenormals;
    // No more samples: libvorbis pads its last block and marks the last packet end-of-stream, whose
    // granule position tells a decoder how much of that padding to drop.
    a.vorbis_analysis_wrote(&s.dsp, 0);
    std::vector<QByteArray> chunks;
    drainPacketsLocked(s, chunks);
    QByteArray tail;
    for (const QByteArray& chunk : chunks)
        tail += chunk;
    while (a.ogg_stream_flush(&s.stream, &s.page) != 0)
        appendPage(tail, s.page);
    return tail;
}

void TOggVorbisEnc::drainPacketsLocked(State& s, std::vector<QByteArray>& chunks) {
    const Api& a = *m_api;
    while (a.vorbis_analysis_blockout(&s.dsp, &s.block) == 1) {
        a.vorbis_analysis(&s.block, nullptr);
        a.vorbis_bitrate_addblock(&s.block);
        while (a.vorbis_bitrate_flushpacket(&s.dsp, &s.packet) == 1) {
            a.ogg_stream_packetin(&s.stream, &s.packet);
            QByteArray chunk;
            while (a.ogg_stream_pageout(&s.stream, &s.page) != 0) {
                appendPage(chunk, s.page);
                if (a.ogg_page_eos(&s.page)) break;
            }
            if (!chunk.isEmpty()) chunks.push_back(std::move(chunk));
        }
    }
}

void TOggVorbisEnc::chainLocked(const TStreamTags& tags, std::vector<QByteArray>& chunks) {
    const Api& a = *m_api;
    State& s = *m_state;
    QByteArray tail = endStreamLocked(s);
    if (!tail.isEmpty()) chunks.push_back(std::move(tail));
    // The set-up (vorbis_info) stays; the analysis, the comments and the Ogg stream begin anew.
    a.ogg_stream_clear(&s.stream);
    a.vorbis_block_clear(&s.block);
    a.vorbis_dsp_clear(&s.dsp);
    a.vorbis_comment_clear(&s.comment);
    s.stream = {};
    s.block = {};
    s.dsp = {};
    s.comment = {};
    beginStreamLocked(s, tags, static_cast<int>(m_chain.drawSerial()));
    QByteArray header;
    while (a.ogg_stream_flush(&s.stream, &s.page) != 0)
        appendPage(header, s.page);
    m_chain.setHeader(header);
    chunks.push_back(std::move(header));
}

void TOggVorbisEnc::beginChain(const TStreamTags& tags) {
    m_chain.setPendingTags(tags);
}

void TOggVorbisEnc::deliver(const std::vector<QByteArray>& chunks) const {
    const TEncoderOutput& event = outputEvent();
    if (!event) return;
    for (const QByteArray& chunk : chunks)
        event(chunk.constData(), chunk.size());
}

void TOggVorbisEnc::Start() {
    std::vector<QByteArray> header(1);
    {
        std::lock_guard lock(m_lock);
        if (!m_state) return;
        while (m_api->ogg_stream_flush(&m_state->stream, &m_state->page) != 0)
            appendPage(header[0], m_state->page);
        m_chain.setHeader(header[0]);
    }
    // The header goes out before the first data chunk can: EncodeBlock does nothing until active.
    if (!header[0].isEmpty()) deliver(header);
    std::lock_guard lock(m_lock);
    m_active = true;
}

QByteArray TOggVorbisEnc::streamHeader() const {
    return m_chain.header();
}

bool TOggVorbisEnc::EncodeBlock(const char* block, qint64 length) {
    const int frames = static_cast<int>(length / (kChannels * 2));
    std::vector<QByteArray> chunks;
    {
        std::unique_lock lock(m_lock);
        if (!m_state || !m_active) return false;
        const std::optional<TStreamTags> chain = m_chain.takePendingTags();
        if (chain) chainLocked(*chain, chunks);
        // No frames: nothing to analyse, and vorbis_analysis_wrote(0) would end the stream.
        if (frames <= 0) {
            lock.unlock();
            deliver(chunks);
            return true;
        }
        const bool dither = m_silenceDither.load(std::memory_order_relaxed);
        const Api& a = *m_api;
        State& s = *m_state;
        // libvorbis is plain SSE code, and its psycho-acoustics decay into denormals on every
        // block; oggenc, too, runs it with denormals flushed to zero.
        ClearUpperVectorState();
        const TFlushDenormals flushDenormals;
        // The analysis takes the block in slices of 1024 frames: libvorbis moves its whole pending
        // buffer for every block it emits, so a small buffer keeps that work small.
        const auto* pcm = reinterpret_cast<const uchar*>(block);
        for (int done = 0; done < frames; done += kAnalysisSlice) {
            const int slice = std::min(kAnalysisSlice, frames - done);
            float** buffer = a.vorbis_analysis_buffer(&s.dsp, slice);
            const uchar* in = pcm + 4 * static_cast<qint64>(done);
            if (dither) {
                for (int i = 0; i < slice; ++i) {
                    buffer[0][i] =
                        ditherSample(qFromLittleEndian<qint16>(in + 4 * i), m_ditherSeed) / 32768.0f;
                    buffer[1][i] =
                        ditherSample(qFromLittleEndian<qint16>(in + 4 * i + 2), m_ditherSeed) / 32768.0f;
                }
            } else {
                for (int i = 0; i < slice; ++i) {
                    buffer[0][i] = qFromLittleEndian<qint16>(in + 4 * i) / 32768.0f;
                    buffer[1][i] = qFromLittleEndian<qint16>(in + 4 * i + 2) / 32768.0f;
                }
            }
            a.vorbis_analysis_wrote(&s.dsp, slice);
            drainPacketsLocked(s, chunks);
        }
    }
    deliver(chunks);
    return true;
}

void TOggVorbisEnc::Finish() {
    std::vector<QByteArray> tail;
    {
        std::lock_guard lock(m_lock);
        if (m_state && m_active) tail.push_back(endStreamLocked(*m_state));
        m_active = false;
        m_chain.dropPendingTags(); // the stream ends here: nothing follows to chain to
    }
    if (!tail.empty() && !tail.front().isEmpty()) deliver(tail);
}

} // namespace kz
