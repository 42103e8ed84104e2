#include "encoders/mp3encoder.h"

#include <cmath>

namespace kz {

int LameLowpassFreq(int compressionCutoffHz, int outputRate) {
    // LAME quantises whatever the program's gentle filter leaves above its cut-off; a low-pass a
    // little higher spares it that work without touching what the filter lets through. At or just
    // above the cut-off LAME would resample internally, which costs more than it saves.
    if (compressionCutoffHz <= 0) return -1;
    const int lowpass = static_cast<int>(std::lround(compressionCutoffHz * kLameLowpassOverCutoff));
    if (lowpass >= kLameLowpassCeilingHz || (outputRate > 0 && lowpass >= outputRate / 2)) return -1;
    return lowpass;
}

TMp3Encoder::TMp3Encoder() {
    m_mp3.setPriority(TThreadPriority::Highest);
    m_mp3.setOnEncoding([this](TGogoTeaMemory&, const char* data, qint64 length) {
        if (const TEncoderOutput& event = outputEvent()) event(data, length);
    });
}

void TMp3Encoder::configure(const TEncodingSettings& settings) {
    const auto* s = std::get_if<TMp3Settings>(&settings);
    if (!s) return;
    m_mp3.setUsePsyAnalize(s->psychoacoustics);
    m_mp3.setBitRate(s->bitrateKbps);
    m_mp3.setDestSamplingRate(static_cast<unsigned>(s->sampleRate));
    m_mp3.setEncodeType(s->mono ? TEncodeType::Mono : TEncodeType::Joint);
}

void TMp3Encoder::Prepare() {
    m_mp3.setLowpassFreq(LameLowpassFreq(m_compressionCutoffHz, static_cast<int>(m_mp3.DestSamplingRate())));
    m_mp3.Prepare();
}

} // namespace kz
