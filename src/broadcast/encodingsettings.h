#pragma once
// What an encoder is set up with, one struct per format: the encode of a stream is the format
// and these values, so two streams with equal settings are one encode (the pool shares it).
//
// Threads: plain values.
#include "settings/streamformats.h"

#include <QString>
#include <variant>

namespace kz {

struct TMp3Settings {
    int bitrateKbps = 128;       // constant bit rate
    int sampleRate = 44100;      // output rate
    bool mono = false;           // mono, else joint stereo
    bool psychoacoustics = true; // full psycho-acoustic analysis
    bool operator==(const TMp3Settings&) const = default;
};

struct TVorbisSettings {
    int quality = 50; // the quality slider's position, -20..100 (libvorbis: quality / 100)
    bool operator==(const TVorbisSettings&) const = default;
};

inline constexpr int kAacProfileHE = 0;
inline constexpr int kAacProfileLC = 1;

struct TAacSettings {
    int bitRate = 128000;        // bit/s
    int profile = kAacProfileLC; // kAacProfileHE or kAacProfileLC
    bool operator==(const TAacSettings&) const = default;
};

enum class TOpusSignal { Auto, Music, Voice }; // in the order of kOpusSignalNames

struct TOpusSettings {
    int bitrateKbps = 96; // 6..256
    int complexity = 10;  // 0..10
    TOpusSignal signal = TOpusSignal::Auto;
    bool mono = false;
    bool operator==(const TOpusSettings&) const = default;
};

struct TFlacSettings {
    int level = 5; // compression level 0..8
    bool mono = false;
    bool operator==(const TFlacSettings&) const = default;
};

// Alternative i belongs to the format whose TEncoderKind is i.
using TEncodingSettings =
    std::variant<TMp3Settings, TVorbisSettings, TAacSettings, TOpusSettings, TFlacSettings>;
static_assert(std::variant_size_v<TEncodingSettings> == kStreamFormats.size());

// What a chained Ogg stream's comments carry (UTF-8 in the stream); empty fields are left out.
struct TStreamTags {
    QString title;
    QString artist;
    bool operator==(const TStreamTags&) const = default;
};

// Default settings of a format.
inline TEncodingSettings DefaultEncodingSettings(TEncoderKind kind) {
    switch (kind) {
    case ekOggVorbis:
        return TVorbisSettings{};
    case ekAAC:
        return TAacSettings{};
    case ekOpus:
        return TOpusSettings{};
    case ekFLAC:
        return TFlacSettings{};
    case ekMP3:
        break;
    }
    return TMp3Settings{};
}

} // namespace kz
