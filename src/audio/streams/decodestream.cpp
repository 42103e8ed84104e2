#include "audio/streams/decodestream.h"

#include <QRegularExpression>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace kz {

namespace {

qint64 nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

QString avError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

} // namespace

struct TDecodeStream::Impl {
    QString source;
    Options options;
    TAudioFormat out;

    AVFormatContext* fmt = nullptr;
    AVCodecContext* codec = nullptr;
    SwrContext* swr = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int streamIndex = -1;
    qint64 lengthBytes = -1;
    QMap<QString, QString> tags;
    QString codecName;

    // The converter's input as it was set up, to notice a change of format mid-stream.
    int swrRate = 0;
    int swrFormat = -1;
    AVChannelLayout swrLayout{};

    // Decoded output not yet read.
    std::vector<uint8_t> pending;
    size_t pendingStart = 0;
    size_t pendingEnd = 0;
    bool demuxEnded = false; // no more packets; the decoder is being drained
    bool ended = false;      // decoder and converter drained: what is pending is the rest

    // After a seek: the output frame wanted first; earlier decoded frames are dropped.
    qint64 seekTarget = -1;
    // The time stamp of the first frame from the start of the file: where position 0 is. Some
    // containers (ASF) start later than the start time they report.
    qint64 firstPts = AV_NOPTS_VALUE;
    bool fromStart = true; // nothing decoded since the open or a seek to 0

    qint64 startPts() const {
        if (firstPts != AV_NOPTS_VALUE) return firstPts;
        const AVStream* stream = fmt->streams[streamIndex];
        return stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time;
    }

    std::atomic<qint64> deadlineNs{0};
    std::atomic<bool> aborted{false};
    std::mutex lock; // read against seek

    ~Impl() { close(); }

    void close() {
        swr_free(&swr);
        av_channel_layout_uninit(&swrLayout);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&fmt);
    }

    static int interrupted(void* opaque) {
        auto* self = static_cast<Impl*>(opaque);
        return self->aborted.load(std::memory_order_relaxed) ||
               nowNs() > self->deadlineNs.load(std::memory_order_relaxed);
    }

    void armDeadline() { deadlineNs = nowNs() + qint64(options.timeoutMs) * 1000000; }

    bool openInput(QString* error);
    bool setUpConverter(const AVFrame* f);
    bool decodeMore();
    void convert(const AVFrame* f);
    void append(int frames);
    void flushConverter();
};

bool TDecodeStream::isUrl(const QString& pathOrUrl) {
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*://"));
    return scheme.match(pathOrUrl).hasMatch();
}

bool TDecodeStream::Impl::openInput(QString* error) {
    const bool url = isUrl(source);
    fmt = avformat_alloc_context();
    if (!fmt) {
        *error = QStringLiteral("out of memory");
        return false;
    }
    fmt->interrupt_callback = {&Impl::interrupted, this};

    AVDictionary* dict = nullptr;
    // Files open only as files, URLs only over http(s): a playlist-like input cannot reach further.
    av_dict_set(&dict, "protocol_whitelist", url ? "http,https,tcp,tls" : "file", 0);
    if (url) {
        // A live stream must not be analysed for seconds before the first sound.
        av_dict_set(&dict, "analyzeduration", "500000", 0);
        av_dict_set(&dict, "probesize", "65536", 0);
    }
    const AVInputFormat* input = options.adts ? av_find_input_format("aac") : nullptr;
    // A path goes through the file protocol explicitly, so that a colon in a name is no scheme.
    const QByteArray location = url ? source.toUtf8() : QByteArray("file:") + source.toUtf8();

    armDeadline();
    int rc = avformat_open_input(&fmt, location.constData(), input, &dict);
    av_dict_free(&dict);
    if (rc < 0) {
        // avformat_open_input frees the context on failure.
        *error = aborted             ? QStringLiteral("aborted")
                 : interrupted(this) ? QStringLiteral("timed out")
                                     : avError(rc);
        return false;
    }
    rc = avformat_find_stream_info(fmt, nullptr);
    if (rc < 0) {
        *error = avError(rc);
        return false;
    }
    const AVCodec* decoder = nullptr;
    streamIndex = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (streamIndex < 0 || !decoder) {
        *error = streamIndex == AVERROR_DECODER_NOT_FOUND ? QStringLiteral("no decoder for its audio")
                                                          : QStringLiteral("no audio in it");
        return false;
    }
    AVStream* stream = fmt->streams[streamIndex];
    codec = avcodec_alloc_context3(decoder);
    if (!codec || avcodec_parameters_to_context(codec, stream->codecpar) < 0) {
        *error = QStringLiteral("cannot set up the decoder");
        return false;
    }
    codec->pkt_timebase = stream->time_base;
    rc = avcodec_open2(codec, decoder, nullptr);
    if (rc < 0) {
        *error = avError(rc);
        return false;
    }
    if (codec->sample_rate <= 0 || codec->ch_layout.nb_channels <= 0) {
        *error = QStringLiteral("the audio has no rate or no channels");
        return false;
    }
    packet = av_packet_alloc();
    frame = av_frame_alloc();
    if (!packet || !frame) {
        *error = QStringLiteral("out of memory");
        return false;
    }
    return true;
}

bool TDecodeStream::Impl::setUpConverter(const AVFrame* f) {
    if (swr && swrRate == f->sample_rate && swrFormat == f->format &&
        av_channel_layout_compare(&swrLayout, &f->ch_layout) == 0)
        return true;
    swr_free(&swr);
    AVChannelLayout outLayout{};
    av_channel_layout_default(&outLayout, out.channels);
    AVChannelLayout inLayout{};
    // A layout without named channels (a plain WAVE file) is taken in the usual order for its count.
    if (f->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&inLayout, f->ch_layout.nb_channels);
    else
        av_channel_layout_copy(&inLayout, &f->ch_layout);
    int rc = swr_alloc_set_opts2(&swr, &outLayout, AV_SAMPLE_FMT_S16, out.rate, &inLayout,
                                 static_cast<AVSampleFormat>(f->format), f->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&outLayout);
    av_channel_layout_uninit(&inLayout);
    if (rc >= 0 && f->ch_layout.nb_channels == 1) {
        // Mono to every output channel at full level (the default matrix would take 3 dB off).
        std::vector<double> matrix(out.channels, 1.0);
        rc = swr_set_matrix(swr, matrix.data(), 1);
    }
    if (rc >= 0) rc = swr_init(swr);
    if (rc < 0) {
        swr_free(&swr);
        return false;
    }
    swrRate = f->sample_rate;
    swrFormat = f->format;
    av_channel_layout_uninit(&swrLayout);
    av_channel_layout_copy(&swrLayout, &f->ch_layout);
    return true;
}

// Room for `frames` more output frames at the end of `pending`.
void TDecodeStream::Impl::append(int frames) {
    const size_t need = size_t(frames) * out.bytesPerFrame();
    if (pendingStart > 0) {
        std::memmove(pending.data(), pending.data() + pendingStart, pendingEnd - pendingStart);
        pendingEnd -= pendingStart;
        pendingStart = 0;
    }
    if (pending.size() < pendingEnd + need) pending.resize(pendingEnd + need);
}

void TDecodeStream::Impl::convert(const AVFrame* f) {
    if (!setUpConverter(f)) return;
    const qint64 pts = f->best_effort_timestamp;
    if (fromStart) {
        fromStart = false;
        if (firstPts == AV_NOPTS_VALUE) firstPts = pts;
    }
    int skip = 0;
    if (seekTarget >= 0) {
        // Drop what lies before the seek target, counted in the frame's own samples.
        const AVStream* stream = fmt->streams[streamIndex];
        if (pts != AV_NOPTS_VALUE) {
            const qint64 at =
                av_rescale_q(pts - startPts(), stream->time_base, AVRational{1, f->sample_rate});
            const qint64 target = av_rescale(seekTarget, f->sample_rate, out.rate);
            skip = static_cast<int>(std::clamp<qint64>(target - at, 0, f->nb_samples));
        }
        if (skip >= f->nb_samples) return;
        seekTarget = -1;
    }
    const int bytesPerSample = av_get_bytes_per_sample(static_cast<AVSampleFormat>(f->format));
    const bool planar = av_sample_fmt_is_planar(static_cast<AVSampleFormat>(f->format));
    const int channels = f->ch_layout.nb_channels;
    const uint8_t* in[AV_NUM_DATA_POINTERS] = {};
    std::vector<const uint8_t*> inPlanes; // more planes than AVFrame::data holds
    const uint8_t** inPtr = in;
    if (planar && channels > AV_NUM_DATA_POINTERS) {
        inPlanes.resize(channels);
        inPtr = inPlanes.data();
    }
    for (int c = 0; c < (planar ? channels : 1); ++c)
        inPtr[c] = f->extended_data[c] + size_t(skip) * bytesPerSample * (planar ? 1 : channels);
    const int inFrames = f->nb_samples - skip;
    const int room = swr_get_out_samples(swr, inFrames);
    append(room);
    uint8_t* outPtr = pending.data() + pendingEnd;
    const int made = swr_convert(swr, &outPtr, room, inPtr, inFrames);
    if (made > 0) pendingEnd += size_t(made) * out.bytesPerFrame();
}

void TDecodeStream::Impl::flushConverter() {
    if (!swr) return;
    for (;;) {
        const int room = std::max(swr_get_out_samples(swr, 0), 0);
        if (room == 0) return;
        append(room);
        uint8_t* outPtr = pending.data() + pendingEnd;
        const int made = swr_convert(swr, &outPtr, room, nullptr, 0);
        if (made <= 0) return;
        pendingEnd += size_t(made) * out.bytesPerFrame();
    }
}

// Decodes until some output is pending or the stream has ended; false at the end.
bool TDecodeStream::Impl::decodeMore() {
    while (!ended) {
        int rc = avcodec_receive_frame(codec, frame);
        if (rc == 0) {
            convert(frame);
            av_frame_unref(frame);
            if (pendingEnd > pendingStart) return true;
            continue;
        }
        // Wanting more input, or a broken frame while more is to come: the next packet.
        if (rc != AVERROR_EOF && !demuxEnded) {
            armDeadline();
            rc = av_read_frame(fmt, packet);
            if (rc < 0) {
                // The end of the file, a read error or a silent server: drain what the decoder holds.
                demuxEnded = true;
                avcodec_send_packet(codec, nullptr);
                continue;
            }
            if (packet->stream_index == streamIndex)
                avcodec_send_packet(codec, packet); // a bad packet is skipped
            av_packet_unref(packet);
            continue;
        }
        // Drained: the converter's last frames end the stream.
        flushConverter();
        ended = true;
    }
    return pendingEnd > pendingStart;
}

TDecodeStream::TDecodeStream(std::unique_ptr<Impl> impl) : d(std::move(impl)) {}

TDecodeStream::~TDecodeStream() = default;

std::unique_ptr<TDecodeStream> TDecodeStream::open(const QString& pathOrUrl, TAudioError* error,
                                                   const Options& options) {
    auto impl = std::make_unique<Impl>();
    impl->source = pathOrUrl;
    impl->options = options;
    QString why;
    if (pathOrUrl.isEmpty())
        why = QStringLiteral("no file name");
    else if (!impl->openInput(&why))
        impl->close();
    if (!why.isEmpty()) {
        if (error) error->message = QStringLiteral("Cannot open \"%1\": %2").arg(pathOrUrl, why);
        return nullptr;
    }

    const AVCodecContext* codec = impl->codec;
    impl->codecName = QString::fromLatin1(avcodec_get_name(codec->codec_id));
    impl->out = options.format.value_or(TAudioFormat{codec->sample_rate, codec->ch_layout.nb_channels});
    if (impl->out.rate <= 0 || impl->out.channels <= 0 || impl->out.channels > 8) {
        if (error)
            error->message = QStringLiteral("Cannot open \"%1\": unsupported output format").arg(pathOrUrl);
        return nullptr;
    }

    const AVFormatContext* fmt = impl->fmt;
    const AVStream* stream = fmt->streams[impl->streamIndex];
    double seconds = -1;
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
        seconds = stream->duration * av_q2d(stream->time_base);
        // An MP3 with a LAME header starts at the encoder delay that the decoder skips: the
        // stream's duration still counts it.
        if (stream->codecpar->codec_id == AV_CODEC_ID_MP3 && stream->start_time != AV_NOPTS_VALUE &&
            stream->start_time > 0)
            seconds -= stream->start_time * av_q2d(stream->time_base);
    } else if (fmt->duration != AV_NOPTS_VALUE && fmt->duration > 0) {
        seconds = double(fmt->duration) / AV_TIME_BASE;
    }
    if (seconds > 0) impl->lengthBytes = qint64(seconds * impl->out.rate + 0.5) * impl->out.bytesPerFrame();

    // The container's tags first; a stream's own (Ogg keeps its comments there) fill in the rest.
    for (const AVDictionary* dict : {static_cast<const AVDictionary*>(fmt->metadata),
                                     static_cast<const AVDictionary*>(stream->metadata)}) {
        const AVDictionaryEntry* entry = nullptr;
        while ((entry = av_dict_get(dict, "", entry, AV_DICT_IGNORE_SUFFIX))) {
            const QString key = QString::fromUtf8(entry->key);
            if (!impl->tags.contains(key)) impl->tags.insert(key, QString::fromUtf8(entry->value));
        }
    }
    return std::unique_ptr<TDecodeStream>(new TDecodeStream(std::move(impl)));
}

TAudioFormat TDecodeStream::format() const {
    return d->out;
}

qint64 TDecodeStream::length() const {
    return d->lengthBytes;
}

QMap<QString, QString> TDecodeStream::tags() const {
    return d->tags;
}

QString TDecodeStream::codecName() const {
    return d->codecName;
}

void TDecodeStream::abort() {
    d->aborted = true;
}

qint64 TDecodeStream::read(char* dst, qint64 bytes) {
    std::unique_lock guard(d->lock, std::try_to_lock);
    if (!guard.owns_lock()) return 0; // a seek is under way
    if (!d->codec) return 0;          // a reopening failed: the stream is gone
    const int frameBytes = d->out.bytesPerFrame();
    const qint64 wanted = std::max<qint64>(0, bytes) / frameBytes * frameBytes;
    qint64 done = 0;
    while (done < wanted) {
        if (d->pendingEnd == d->pendingStart && !d->decodeMore()) break;
        const qint64 n = std::min<qint64>(wanted - done, qint64(d->pendingEnd - d->pendingStart));
        std::memcpy(dst + done, d->pending.data() + d->pendingStart, size_t(n));
        d->pendingStart += size_t(n);
        done += n;
    }
    m_position.fetch_add(done, std::memory_order_relaxed);
    if (d->ended && d->pendingEnd == d->pendingStart) m_atEnd = true;
    return done;
}

bool TDecodeStream::seek(qint64 bytes) {
    std::lock_guard guard(d->lock);
    if (!d->codec) return false; // a reopening failed: the stream is gone
    const int frameBytes = d->out.bytesPerFrame();
    const qint64 target = std::max<qint64>(0, bytes) / frameBytes; // in output frames
    AVStream* stream = d->fmt->streams[d->streamIndex];
    const qint64 ts = d->startPts() + av_rescale_q(target, AVRational{1, d->out.rate}, stream->time_base);
    d->armDeadline();
    // A network stream cannot go back (some demuxers claim they did); a file may lack an index.
    const bool seekable = d->fmt->pb && (d->fmt->pb->seekable & AVIO_SEEKABLE_NORMAL);
    if (!seekable || (av_seek_frame(d->fmt, d->streamIndex, ts, AVSEEK_FLAG_BACKWARD) < 0 &&
                      avformat_seek_file(d->fmt, d->streamIndex, INT64_MIN, ts, ts, 0) < 0)) {
        if (target != 0) return false;
        // Back to the start: open it again, in place (the input keeps this Impl as its interrupt
        // callback's context).
        d->close();
        QString why;
        if (!d->openInput(&why)) {
            d->close();
            d->ended = true;
            m_atEnd = true;
            return false;
        }
        d->firstPts = AV_NOPTS_VALUE;
    } else {
        avcodec_flush_buffers(d->codec);
    }
    swr_free(&d->swr); // set up afresh from the next frame, without the old tail
    d->pendingStart = d->pendingEnd = 0;
    d->demuxEnded = d->ended = false;
    d->seekTarget = target;
    d->fromStart = target == 0;
    m_position = target * frameBytes;
    m_atEnd = false;
    return true;
}

} // namespace kz
