/*
 * Mixes the nine pad voices for the pads' output and keeps each playing voice's ring filled from
 * its file on a thread of its own. play() empties and rearms a voice and wakes the decoder;
 * decodeLoop calls decodeOne, which reads one chunk for the first voice with room, outside the
 * lock, and drops it when a stop, start or new sound bumped that voice's generation meanwhile.
 * read() sums the queued samples of the playing voices chunk by chunk under the same lock, ramps
 * gain changes, and hands the block to the broadcast queue. A voice stops playing once its file's
 * end is met and its queue is read empty.
 */
#include "player/padmixer.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace kz {

namespace {

constexpr qint64 kChunkFrames = 512;        // the sum is built this many frames at a time, on the stack
constexpr size_t kDecodeSamples = 4096 * 2; // what the decoder reads at a time (93 ms)
// 44100 * 1000 / 1000 * 2 = 88200 interleaved samples: one second of stereo, the size of each
// voice's ring.
constexpr size_t kQueueSamples = size_t(TPadMixer::kFormat.rate) * TPadMixer::kQueueMs / 1000 * 2;
// The decoder looks again this often when no start woke it: a queue read down by the output.
constexpr auto kDecodePoll = std::chrono::milliseconds(20);

} // namespace

TPadMixer::TPadMixer() {
    for (Voice& v : m_voices)
        v.queue.resize(kQueueSamples);
    // The rings are sized before the thread starts, since decodeOne indexes them modulo
    // kQueueSamples.
    m_decoder = std::thread([this] { decodeLoop(); });
}

TPadMixer::~TPadMixer() {
    {
        // m_quit is set under the lock, so a decoder between its check and its wait cannot miss
        // the notify; join then waits out a read in progress.
        std::lock_guard guard(m_lock);
        m_quit = true;
    }
    m_wake.notify_all();
    m_decoder.join();
}

qint64 TPadMixer::read(char* dst, qint64 bytes) {
    const int channels = kFormat.channels;
    // A trailing partial frame is ignored, and a negative size mixes nothing and returns 0.
    const qint64 frames = std::max<qint64>(0, bytes) / kFormat.bytesPerFrame();
    auto* out = reinterpret_cast<int16_t*>(dst);
    std::lock_guard guard(m_lock);
    for (qint64 done = 0; done < frames;) {
        const qint64 n = std::min(kChunkFrames, frames - done);
        const qint64 samples = n * channels;
        std::int32_t sum[kChunkFrames * 2] = {};
        for (Voice& v : m_voices) {
            if (!v.playing) continue;
            const qint64 take = std::min<qint64>(samples, qint64(v.queued()));
            if (take == 0) {
                // An empty queue ends the voice only once its file's end was met.
                if (v.decoded) v.playing = false;
                continue; // the decoder is behind: silence, the pad goes on
            }
            // A gain change ramps over this chunk instead of jumping, so a moved bar never clicks.
            const float step = (v.gain - v.appliedGain) / float(std::max<qint64>(1, take / channels));
            float g = v.appliedGain;
            for (qint64 i = 0; i < take; i += channels) {
                if (step != 0.0f) g = std::clamp(g + step, 0.0f, 1.0f);
                for (int c = 0; c < channels; ++c) {
                    const int16_t s = v.queue[size_t((v.head + uint64_t(i + c)) % kQueueSamples)];
                    sum[i + c] += std::int32_t(std::lrint(float(s) * g));
                }
            }
            // Set to the exact target so rounding in the ramp does not build up over reads.
            v.appliedGain = v.gain;
            v.head += uint64_t(take);
            if (v.decoded && v.queued() == 0) v.playing = false;
        }
        for (qint64 i = 0; i < samples; ++i)
            out[i] = int16_t(std::clamp<std::int32_t>(sum[i], -32768, 32767));
        out += samples;
        done += n;
    }
    const qint64 length = frames * kFormat.bytesPerFrame();
    if (m_broadcast && m_broadcastOn.load(std::memory_order_relaxed)) m_broadcast->put(dst, length);
    return length;
}

bool TPadMixer::decodeOne(std::unique_lock<std::mutex>& lock, std::vector<int16_t>& chunk) {
    for (Voice& v : m_voices) {
        // A voice is skipped until 8192 samples of its ring are free, so tail never passes head by
        // more than the ring.
        if (!v.playing || v.decoded || !v.sound || kQueueSamples - v.queued() < kDecodeSamples) continue;
        const std::shared_ptr<TAudioFile> sound = v.sound;
        const uint64_t generation = v.generation;
        const bool rewind = std::exchange(v.rewind, false);
        lock.unlock();
        // A failed seek reads nothing, which the code below treats as the file's end.
        bool ok = !rewind || sound->seek(0);
        const qint64 got =
            ok ? sound->read(reinterpret_cast<char*>(chunk.data()), qint64(chunk.size() * 2)) : 0;
        lock.lock();
        // The chunk is dropped; true makes the loop look again at once instead of waiting.
        if (v.generation != generation) return true; // stopped or started again meanwhile
        // 16384 bytes read give 4096 frames, 8192 samples; a partial frame is dropped.
        const qint64 samples = std::max<qint64>(0, got) / kFormat.bytesPerFrame() * kFormat.channels;
        if (samples == 0) {
            v.decoded = true; // the end, or a file that cannot go on: what is queued plays out
            if (v.queued() == 0) v.playing = false;
        }
        for (qint64 i = 0; i < samples; ++i)
            v.queue[size_t((v.tail + uint64_t(i)) % kQueueSamples)] = chunk[size_t(i)];
        v.tail += uint64_t(samples);
        return true;
    }
    return false;
}

void TPadMixer::decodeLoop() {
    pthread_setname_np(pthread_self(), "kz-pads");
    std::vector<int16_t> chunk(kDecodeSamples);
    std::unique_lock lock(m_lock);
    while (!m_quit) {
        // The timeout is needed because read() draining a queue does not notify.
        if (!decodeOne(lock, chunk)) m_wake.wait_for(lock, kDecodePoll);
    }
}

void TPadMixer::setSound(int pad, std::shared_ptr<TAudioFile> sound) {
    if (!valid(pad)) return;
    {
        std::lock_guard guard(m_lock);
        Voice& v = m_voices[size_t(pad - 1)];
        std::swap(v.sound, sound);
        v.playing = false;
        // Setting head to tail empties the ring, and the new generation discards any chunk being
        // decoded.
        v.head = v.tail;
        ++v.generation;
    }
    // `sound` now holds the old one, freed here, outside the lock (or by the decoder, when it is
    // still reading it).
}

bool TPadMixer::hasSound(int pad) const {
    if (!valid(pad)) return false;
    std::lock_guard guard(m_lock);
    return m_voices[size_t(pad - 1)].sound != nullptr;
}

bool TPadMixer::play(int pad) {
    if (!valid(pad)) return false;
    {
        std::lock_guard guard(m_lock);
        Voice& v = m_voices[size_t(pad - 1)];
        if (!v.sound) return false;
        if (v.playing) return true;
        v.head = v.tail;
        ++v.generation;
        v.rewind = true;
        v.decoded = false;
        // A fresh start takes the current gain at once, with no ramp from the last one.
        v.appliedGain = v.gain;
        v.playing = true;
    }
    m_wake.notify_one();
    return true;
}

void TPadMixer::stop(int pad) {
    if (!valid(pad)) return;
    std::lock_guard guard(m_lock);
    Voice& v = m_voices[size_t(pad - 1)];
    v.playing = false;
    v.head = v.tail;
    ++v.generation;
}

bool TPadMixer::isPlaying(int pad) const {
    if (!valid(pad)) return false;
    std::lock_guard guard(m_lock);
    return m_voices[size_t(pad - 1)].playing;
}

qint64 TPadMixer::queuedFrames(int pad) const {
    if (!valid(pad)) return 0;
    std::lock_guard guard(m_lock);
    return qint64(m_voices[size_t(pad - 1)].queued()) / kFormat.channels;
}

bool TPadMixer::decodedAll(int pad) const {
    if (!valid(pad)) return false;
    std::lock_guard guard(m_lock);
    return m_voices[size_t(pad - 1)].decoded;
}

void TPadMixer::setGain(int pad, double gain) {
    if (!valid(pad)) return;
    // NaN is mapped to silence before the clamp.
    const float g = std::isnan(gain) ? 0.0f : float(std::clamp(gain, 0.0, 1.0));
    std::lock_guard guard(m_lock);
    m_voices[size_t(pad - 1)].gain = g;
}

double TPadMixer::gain(int pad) const {
    if (!valid(pad)) return 0.0;
    std::lock_guard guard(m_lock);
    return m_voices[size_t(pad - 1)].gain;
}

void TPadMixer::setBroadcast(std::shared_ptr<TPushStream> queue) {
    {
        std::lock_guard guard(m_lock);
        // The old queue leaves with `queue` after the lock is released.
        std::swap(m_broadcast, queue);
    }
}

} // namespace kz
