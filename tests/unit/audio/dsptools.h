#pragma once
// Small signal helpers for the filter and effect tests: 16-bit stereo PCM at 44100 Hz held as
// interleaved int16 samples, tones, and the amplitude of one frequency measured by a one-bin DFT.
#include <QtGlobal>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace kz::dsptest {

inline constexpr int kRate = 44100;
inline constexpr int kBlockFrames = 4410; // 100 ms
inline constexpr qint64 kBlockBytes = 4LL * kBlockFrames;

using Pcm = std::vector<int16_t>; // left, right, left, right, ...

inline char* bytes(Pcm& pcm) {
    return reinterpret_cast<char*>(pcm.data());
}
inline const char* bytes(const Pcm& pcm) {
    return reinterpret_cast<const char*>(pcm.data());
}
inline qint64 byteSize(const Pcm& pcm) {
    return static_cast<qint64>(pcm.size() * sizeof(int16_t));
}

inline int16_t toSample(double v) {
    return static_cast<int16_t>(std::clamp(std::lrint(v * 32768.0), -32768L, 32767L));
}

// A sine of `amplitude` (full scale 1.0) on both channels.
inline Pcm sine(double hz, double amplitude, int frames) {
    Pcm pcm(2 * static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i)
        pcm[2 * i] = pcm[2 * i + 1] = toSample(amplitude * std::sin(2 * std::numbers::pi * hz * i / kRate));
    return pcm;
}

inline Pcm constant(int16_t value, int frames) {
    return Pcm(2 * static_cast<size_t>(frames), value);
}

inline Pcm impulse(int16_t value, int frames) {
    Pcm pcm(2 * static_cast<size_t>(frames), 0);
    pcm[0] = pcm[1] = value;
    return pcm;
}

inline int16_t at(const Pcm& pcm, int frame, int channel = 0) {
    return pcm[2 * static_cast<size_t>(frame) + channel];
}

// The amplitude (full scale 1.0) of the `hz` component of one channel over frames
// [first, first + count). With a whole number of periods in the window there is no leakage.
inline double amplitudeAt(const Pcm& pcm, double hz, int first, int count, int channel = 0) {
    double re = 0, im = 0;
    const double w = 2 * std::numbers::pi * hz / kRate;
    for (int i = 0; i < count; ++i) {
        const double v = at(pcm, first + i, channel) / 32768.0;
        re += v * std::cos(w * (first + i));
        im += v * std::sin(w * (first + i));
    }
    return 2.0 * std::hypot(re, im) / count;
}

inline double dB(double ratio) {
    return 20.0 * std::log10(ratio);
}

} // namespace kz::dsptest
