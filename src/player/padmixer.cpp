#include "player/padmixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kz {

namespace {

constexpr qint64 kChunkFrames = 512; // the sum is built this many frames at a time, on the stack

} // namespace

qint64 TPadMixer::read(char* dst, qint64 bytes) {
    const int channels = kFormat.channels;
    const qint64 frames = std::max<qint64>(0, bytes) / kFormat.bytesPerFrame();
    auto* out = reinterpret_cast<int16_t*>(dst);
    std::lock_guard guard(m_lock);
    for (qint64 done = 0; done < frames;) {
        const qint64 n = std::min(kChunkFrames, frames - done);
        const qint64 samples = n * channels;
        std::int32_t sum[kChunkFrames * 2] = {};
        for (Voice& v : m_voices) {
            if (!v.playing) continue;
            const size_t left = v.clip->size() - v.position;
            const qint64 take = std::min<qint64>(samples, qint64(left));
            const int16_t* in = v.clip->data() + v.position;
            // A gain change ramps over this chunk instead of jumping, so a moved bar never clicks.
            const float step = (v.gain - v.appliedGain) / float(std::max<qint64>(1, take / channels));
            float g = v.appliedGain;
            for (qint64 i = 0; i < take; i += channels) {
                if (step != 0.0f) g = std::clamp(g + step, 0.0f, 1.0f);
                for (int c = 0; c < channels; ++c)
                    sum[i + c] += std::int32_t(std::lrint(float(in[i + c]) * g));
            }
            v.appliedGain = v.gain;
            v.position += size_t(take);
            if (v.position >= v.clip->size()) v.playing = false;
        }
        for (qint64 i = 0; i < samples; ++i)
            out[i] = int16_t(std::clamp<std::int32_t>(sum[i], -32768, 32767));
        out += samples;
        done += n;
    }
    return frames * kFormat.bytesPerFrame();
}

void TPadMixer::setClip(int pad, std::shared_ptr<const Clip> clip) {
    if (!valid(pad)) return;
    if (clip && clip->empty()) clip.reset();
    {
        std::lock_guard guard(m_lock);
        Voice& v = m_voices[size_t(pad - 1)];
        std::swap(v.clip, clip);
        v.playing = false;
        v.position = 0;
    }
    // `clip` now holds the old one, freed here, outside the lock.
}

bool TPadMixer::hasClip(int pad) const {
    if (!valid(pad)) return false;
    std::lock_guard guard(m_lock);
    return m_voices[size_t(pad - 1)].clip != nullptr;
}

bool TPadMixer::play(int pad) {
    if (!valid(pad)) return false;
    std::lock_guard guard(m_lock);
    Voice& v = m_voices[size_t(pad - 1)];
    if (!v.clip) return false;
    if (!v.playing) {
        v.position = 0;
        v.appliedGain = v.gain;
        v.playing = true;
    }
    return true;
}

void TPadMixer::stop(int pad) {
    if (!valid(pad)) return;
    std::lock_guard guard(m_lock);
    m_voices[size_t(pad - 1)].playing = false;
}

bool TPadMixer::isPlaying(int pad) const {
    if (!valid(pad)) return false;
    std::lock_guard guard(m_lock);
    return m_voices[size_t(pad - 1)].playing;
}

void TPadMixer::setGain(int pad, double gain) {
    if (!valid(pad)) return;
    const float g = std::isnan(gain) ? 0.0f : float(std::clamp(gain, 0.0, 1.0));
    std::lock_guard guard(m_lock);
    m_voices[size_t(pad - 1)].gain = g;
}

double TPadMixer::gain(int pad) const {
    if (!valid(pad)) return 0.0;
    std::lock_guard guard(m_lock);
    return m_voices[size_t(pad - 1)].gain;
}

} // namespace kz
