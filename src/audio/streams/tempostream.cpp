#include "audio/streams/tempostream.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <soundtouch/SoundTouch.h>

static_assert(std::is_same_v<soundtouch::SAMPLETYPE, float>, "SoundTouch is expected with float samples");

namespace kz {

namespace {

// Source frames handed to the shifter at once.
constexpr qint64 kChunkFrames = 2048;
// Primed beyond the shifter's swing, for content that makes it swing wider than nominal.
constexpr qint64 kSlackFrames = 1024;

} // namespace

TTempoStream::TTempoStream(std::shared_ptr<TAudioStream> source)
    : m_source(std::move(source)), m_format(m_source->format()),
      m_shifter(std::make_unique<soundtouch::SoundTouch>()) {
    m_shifter->setSampleRate(static_cast<uint>(m_format.rate));
    m_shifter->setChannels(static_cast<uint>(m_format.channels));
    m_shifter->setTempo(1.0);
    m_shifter->setRate(1.0);
    m_shifter->setPitchSemiTones(0.0);
}

TTempoStream::~TTempoStream() = default;

double TTempoStream::semitonesForRatio(double ratio) {
    return 12.0 * std::log2(ratio);
}

void TTempoStream::setPitch(double semitones) {
    m_semitones = semitones;
    m_shifter->setPitchSemiTones(semitones);
}

void TTempoStream::reset() {
    m_shifter->clear();
    m_primed = false;
}

// Feeds the shifter until it has wantFrames ready or the source has no more now.
void TTempoStream::pull(qint64 wantFrames) {
    const int channels = m_format.channels;
    if (m_in.size() < static_cast<size_t>(kChunkFrames * m_format.bytesPerFrame())) {
        m_in.resize(kChunkFrames * m_format.bytesPerFrame());
        m_samples.resize(std::max<size_t>(m_samples.size(), kChunkFrames * channels));
    }
    while (static_cast<qint64>(m_shifter->numSamples()) < wantFrames) {
        const qint64 ask = std::min(kChunkFrames, wantFrames - static_cast<qint64>(m_shifter->numSamples()));
        const qint64 got = m_source->read(m_in.data(), ask * m_format.bytesPerFrame());
        const qint64 frames = std::max<qint64>(0, got) / m_format.bytesPerFrame();
        if (frames == 0) return;
        const auto* s16 = reinterpret_cast<const std::int16_t*>(m_in.data());
        for (qint64 i = 0; i < frames * channels; ++i)
            m_samples[i] = s16[i] * (1.0f / 32768.0f);
        m_shifter->putSamples(m_samples.data(), static_cast<uint>(frames));
        if (frames < ask) return;
    }
}

qint64 TTempoStream::read(char* dst, qint64 bytes) {
    const int channels = m_format.channels;
    const qint64 frames = std::max<qint64>(0, bytes) / m_format.bytesPerFrame();
    auto* out = reinterpret_cast<std::int16_t*>(dst);
    // What the shifter holds back swings by one processing step (its nominal output sequence) as
    // it works; priming asks for that step and a little more on top of the read, so that later
    // reads of a source that keeps pace always find their length ready.
    const qint64 margin =
        m_primed ? 0 : std::max(0, m_shifter->getSetting(SETTING_NOMINAL_OUTPUT_SEQUENCE)) + kSlackFrames;
    pull(frames + margin);

    const qint64 ready = m_shifter->numSamples();
    if (!m_primed && ready >= frames + margin) m_primed = true;
    const qint64 sound = m_primed ? std::min(ready, frames) : 0;
    if (sound < frames) m_primed = false; // the source fell short: prime again
    const qint64 silence = frames - sound;
    std::fill(out, out + silence * channels, std::int16_t(0));

    if (static_cast<qint64>(m_samples.size()) < sound * channels) m_samples.resize(sound * channels);
    const qint64 received = m_shifter->receiveSamples(m_samples.data(), static_cast<uint>(sound));
    std::int16_t* to = out + silence * channels;
    for (qint64 i = 0; i < received * channels; ++i)
        to[i] = static_cast<std::int16_t>(std::clamp(std::lround(m_samples[i] * 32768.0f), -32768L, 32767L));
    std::fill(to + received * channels, out + frames * channels, std::int16_t(0));
    return frames * m_format.bytesPerFrame();
}

} // namespace kz
