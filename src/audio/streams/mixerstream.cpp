#include "audio/streams/mixerstream.h"

#include <algorithm>
#include <cstring>
#include <thread>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace kz {

namespace {

constexpr int kMinRate = 1000;
constexpr int kMaxRate = 384000;
constexpr int kMaxChannels = 8;
// Source frames asked for at once: bounds the conversion buffers whatever length is read.
constexpr qint64 kChunkFrames = 4096;

AVChannelLayout layoutFor(int channels) {
    AVChannelLayout layout{};
    av_channel_layout_default(&layout, channels);
    return layout;
}

} // namespace

// One source with its converter and the converted frames not yet mixed. Touched only by the
// puller, except at creation and destruction on the owner's thread.
struct TMixerStream::Channel {
    std::shared_ptr<TAudioStream> source;
    TAudioFormat in;
    TAudioFormat out;
    SwrContext* swr = nullptr; // null when the source already has the mixer's format
    std::vector<char> inBuffer;
    std::vector<std::int16_t> pending; // converted interleaved frames, from pendingStart
    qint64 pendingStart = 0;
    qint64 pendingEnd = 0;

    ~Channel() { swr_free(&swr); }

    qint64 pendingFrames() const { return pendingEnd - pendingStart; }

    void reserve(qint64 frames) {
        // Room for a whole read plus what the converter may hand out beyond it.
        const qint64 outFrames = frames + 2 * kChunkFrames;
        if (static_cast<qint64>(pending.size()) < outFrames * out.channels)
            pending.resize(outFrames * out.channels);
        if (swr && inBuffer.size() < static_cast<size_t>(kChunkFrames * in.bytesPerFrame()))
            inBuffer.resize(kChunkFrames * in.bytesPerFrame());
    }

    // Converts source frames until `frames` are pending or the source has no more now.
    void fill(qint64 frames) {
        if (pendingStart > 0) {
            std::memmove(pending.data(), pending.data() + pendingStart * out.channels,
                         pendingFrames() * out.channels * sizeof(std::int16_t));
            pendingEnd -= pendingStart;
            pendingStart = 0;
        }
        reserve(frames);
        while (pendingEnd < frames) {
            const qint64 want = frames - pendingEnd;
            if (!swr) {
                const qint64 got =
                    source->read(reinterpret_cast<char*>(pending.data() + pendingEnd * out.channels),
                                 want * out.bytesPerFrame());
                const qint64 gotFrames = std::max<qint64>(0, got) / out.bytesPerFrame();
                pendingEnd += gotFrames;
                if (gotFrames < want) return;
                continue;
            }
            // Enough source frames for what is missing (rounded up), at most one chunk.
            qint64 ask = (want * in.rate + out.rate - 1) / out.rate;
            ask = std::clamp<qint64>(ask, 1, kChunkFrames);
            const qint64 got = source->read(inBuffer.data(), ask * in.bytesPerFrame());
            const qint64 gotFrames = std::max<qint64>(0, got) / in.bytesPerFrame();
            if (gotFrames == 0) return;
            const qint64 room = static_cast<qint64>(pending.size()) / out.channels - pendingEnd;
            auto* outPtr = reinterpret_cast<uint8_t*>(pending.data() + pendingEnd * out.channels);
            const auto* inPtr = reinterpret_cast<const uint8_t*>(inBuffer.data());
            const int made =
                swr_convert(swr, &outPtr, static_cast<int>(room), &inPtr, static_cast<int>(gotFrames));
            if (made > 0) pendingEnd += made;
            if (gotFrames < ask) return;
        }
    }
};

namespace {
constexpr std::uintptr_t kBeingRead = 1;
}

TMixerStream::TMixerStream(TAudioFormat format)
    : m_format(format), m_list(std::make_shared<const ChannelList>()) {
    m_current.store(reinterpret_cast<std::uintptr_t>(m_list.get()));
}

TMixerStream::~TMixerStream() = default;

bool TMixerStream::addChannel(std::shared_ptr<TAudioStream> source, TAudioError* error) {
    auto fail = [&](const char* text) {
        if (error) error->message = QString::fromLatin1(text);
        return false;
    };
    if (!source) return fail("mixer: no source stream");
    for (const auto& c : *m_list)
        if (c->source == source) return fail("mixer: the stream is already a source of this mixer");
    const TAudioFormat in = source->format();
    if (in.channels < 1 || in.channels > kMaxChannels || in.rate < kMinRate || in.rate > kMaxRate)
        return fail("mixer: the source's format cannot be converted");

    auto channel = std::make_shared<Channel>();
    channel->source = std::move(source);
    channel->in = in;
    channel->out = m_format;
    if (!(in == m_format)) {
        AVChannelLayout inLayout = layoutFor(in.channels);
        AVChannelLayout outLayout = layoutFor(m_format.channels);
        int rc = swr_alloc_set_opts2(&channel->swr, &outLayout, AV_SAMPLE_FMT_S16, m_format.rate, &inLayout,
                                     AV_SAMPLE_FMT_S16, in.rate, 0, nullptr);
        if (rc >= 0 && in.channels == 1) {
            // Mono to every output channel at full level (the default matrix would take 3 dB off).
            std::vector<double> matrix(m_format.channels, 1.0);
            rc = swr_set_matrix(channel->swr, matrix.data(), 1);
        }
        if (rc >= 0) rc = swr_init(channel->swr);
        av_channel_layout_uninit(&inLayout);
        av_channel_layout_uninit(&outLayout);
        if (rc < 0) return fail("mixer: cannot set up the conversion of the source");
    }
    channel->reserve(m_largestRead.load(std::memory_order_relaxed));

    auto list = std::make_shared<ChannelList>(*m_list);
    list->push_back(std::move(channel));
    publish(std::move(list));
    return true;
}

bool TMixerStream::removeChannel(const std::shared_ptr<TAudioStream>& source) {
    auto list = std::make_shared<ChannelList>(*m_list);
    const auto it =
        std::find_if(list->begin(), list->end(), [&](const auto& c) { return c->source == source; });
    if (it == list->end()) return false;
    list->erase(it);
    publish(std::move(list));
    return true;
}

int TMixerStream::channelCount() const {
    return static_cast<int>(m_list->size());
}

void TMixerStream::publish(std::shared_ptr<const ChannelList> list) {
    const std::uintptr_t old =
        m_current.exchange(reinterpret_cast<std::uintptr_t>(list.get()), std::memory_order_acq_rel);
    if (old & kBeingRead) {
        // A read walks the old list: it lets go within one read.
        while (!m_oldListReleased.load(std::memory_order_acquire))
            std::this_thread::yield();
        m_oldListReleased.store(false, std::memory_order_relaxed);
    }
    m_list = std::move(list); // the old list, and a removed channel with it, goes here
}

void TMixerStream::reserveFor(qint64 frames) {
    if (static_cast<qint64>(m_sum.size()) >= frames * m_format.channels) return;
    m_sum.resize(frames * m_format.channels);
    if (frames > m_largestRead.load(std::memory_order_relaxed))
        m_largestRead.store(frames, std::memory_order_relaxed);
}

qint64 TMixerStream::read(char* dst, qint64 bytes) {
    const qint64 frames = std::max<qint64>(0, bytes) / m_format.bytesPerFrame();
    const qint64 samples = frames * m_format.channels;
    auto* out = reinterpret_cast<std::int16_t*>(dst);

    reserveFor(frames);
    const std::uintptr_t taken = m_current.fetch_or(kBeingRead, std::memory_order_acquire) & ~kBeingRead;
    const auto* list = reinterpret_cast<const ChannelList*>(taken);
    qint64 summed = 0; // frames at the start of m_sum that any source has added to (and zeroed first)
    for (const auto& channel : *list) {
        channel->fill(frames);
        const qint64 take = std::min(frames, channel->pendingFrames());
        if (take > summed) {
            std::fill(m_sum.begin() + summed * m_format.channels, m_sum.begin() + take * m_format.channels,
                      0);
            summed = take;
        }
        const std::int16_t* from = channel->pending.data() + channel->pendingStart * m_format.channels;
        for (qint64 i = 0; i < take * m_format.channels; ++i)
            m_sum[i] += from[i];
        channel->pendingStart += take;
    }
    // Let go of the list; if the owner swapped it meanwhile, it waits for word that this read is done.
    std::uintptr_t expected = taken | kBeingRead;
    if (!m_current.compare_exchange_strong(expected, taken, std::memory_order_release,
                                           std::memory_order_relaxed))
        m_oldListReleased.store(true, std::memory_order_release);

    // Silence where no source gave anything (the usual state of an idle source) costs one memset.
    const qint64 summedSamples = summed * m_format.channels;
    for (qint64 i = 0; i < summedSamples; ++i)
        out[i] = static_cast<std::int16_t>(std::clamp<std::int32_t>(m_sum[i], -32768, 32767));
    std::fill(out + summedSamples, out + samples, std::int16_t(0));
    return frames * m_format.bytesPerFrame();
}

} // namespace kz
