#pragma once
// The formats a broadcast can stream, one row each: everything the program says about a format
// outside its encoder (its names, content type, file extensions, how its title reaches listeners,
// its own settings and their ranges, its choice in the window). The start checks, the handshake,
// the metadata path, recording names, the window and the remote read it from here; adding a
// format is adding a row here and an encoder (encoders/encoderfactory.cpp).
//
// Threads: constant data, any thread.
#include <QString>
#include <array>
#include <optional>
#include <span>

namespace kz {

// The position of a format's row in kStreamFormats (and of its settings in TEncodingSettings).
enum TEncoderKind : int { ekMP3 = 0, ekOggVorbis = 1, ekAAC = 2, ekOpus = 3, ekFLAC = 4 };

// How the title of a running stream reaches listeners.
enum class TTitleRoute {
    ServerRequest, // the server's admin request (or SHOUTcast's), the stream itself carries none
    Chosen,        // the request, or inside the stream when [Meta] InStreamTitle is on
    InStream,      // a new chained Ogg stream whose comments carry it; servers take no request
};

// One integer setting of a format's own section ([Opus] Bitrate) with its range and default.
struct TFormatSetting {
    const char* key;     // the setting's key in its section
    const char* control; // the window's control that shows it
    int minimum;
    int maximum;
    int defaultValue;
};

struct TStreamFormat {
    TEncoderKind kind;
    const char* name;        // in settings, destinations and the remote: "mp3", "opus"
    const char* displayName; // in the window and in messages: "Ogg Vorbis"
    const char* contentType; // sent to the server (AAC: HE-AAC goes as "audio/aacp")
    const char* extension;   // of the encoded recording
    bool ogg;                // an Ogg stream: a listener who joins late needs its header pages
    const char* mountSuffix; // a mount point of this format ends in it ("" : no extension)
    TTitleRoute titleRoute;
    const char* choiceControl; // the radio button that chooses it (EncType1..)
    const char* choiceKey;     // its [Stream] key (UseMP3..)
    const char* section;       // the section of its own settings, "" when it has none of its own
    std::span<const TFormatSetting> settings;
};

inline constexpr TFormatSetting kOpusSettings[] = {
    {"Bitrate", "OpusBitrate", 6, 256, 96},
    {"Complexity", "OpusComplexity", 0, 10, 10},
};
inline constexpr TFormatSetting kFlacSettings[] = {
    {"Level", "FlacLevel", 0, 8, 5},
};

// [Opus] Signal: what the encoder tunes for.
inline constexpr std::array<const char*, 3> kOpusSignalNames{"auto", "music", "voice"};

inline constexpr std::array<TStreamFormat, 5> kStreamFormats{{
    {ekMP3,
     "mp3",
     "MP3",
     "audio/mpeg",
     ".mp3",
     false,
     "",
     TTitleRoute::ServerRequest,
     "EncType1",
     "UseMP3",
     "",
     {}},
    {ekOggVorbis,
     "ogg",
     "Ogg Vorbis",
     "application/ogg",
     ".ogg",
     true,
     ".ogg",
     TTitleRoute::Chosen,
     "EncType2",
     "UseOgg",
     "",
     {}},
    {ekAAC,
     "aac",
     "AAC",
     "audio/aac",
     ".aac",
     false,
     "",
     TTitleRoute::ServerRequest,
     "EncType3",
     "UseAAC",
     "",
     {}},
}};

inline const TStreamFormat& StreamFormat(TEncoderKind kind) {
    return kStreamFormats[static_cast<size_t>(kind) < kStreamFormats.size() ? kind : ekMP3];
}

// The format a settings or remote name stands for ("mp3", " Opus "); nothing for another name.
std::optional<TEncoderKind> StreamFormatFromName(const QString& name);
// "mp3, ogg, aac, opus, flac": the names a setting takes, for messages.
QString StreamFormatNames();

// A value of one of a format's settings brought into its range.
int ClampFormatSetting(const TFormatSetting& setting, int value);

} // namespace kz
