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

// How the title of a running stream reaches listeners by default: the server's admin request, or
// inside the stream (a new chained Ogg stream whose comments carry it; icecast takes no request
// for Opus and FLAC). [Meta] InStreamTitle chooses for every Ogg format; the others have only the
// request.
enum class TTitleRoute { ServerRequest, InStream };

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
    // An Ogg stream: a listener who joins late needs its header pages, its mount point ends in
    // ".ogg", its texts are UTF-8, its title can travel inside it.
    bool ogg;
    TTitleRoute titleRoute;    // by default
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
inline constexpr const TFormatSetting& kOpusBitrate = kOpusSettings[0];
inline constexpr const TFormatSetting& kOpusComplexity = kOpusSettings[1];
inline constexpr const TFormatSetting& kFlacLevel = kFlacSettings[0];

// [Opus] Signal: what the encoder tunes for.
inline constexpr std::array<const char*, 3> kOpusSignalNames{"auto", "music", "voice"};

// clang-format off
inline constexpr std::array<TStreamFormat, 5> kStreamFormats{{
    {ekMP3, "mp3", "MP3", "audio/mpeg", ".mp3", false, TTitleRoute::ServerRequest,
     "EncType1", "UseMP3", "", {}},
    {ekOggVorbis, "ogg", "Ogg Vorbis", "application/ogg", ".ogg", true, TTitleRoute::ServerRequest,
     "EncType2", "UseOgg", "", {}},
    {ekAAC, "aac", "AAC", "audio/aac", ".aac", false, TTitleRoute::ServerRequest,
     "EncType3", "UseAAC", "", {}},
    {ekOpus, "opus", "Opus", "audio/ogg", ".opus", true, TTitleRoute::InStream,
     "EncType4", "UseOpus", "Opus", kOpusSettings},
    {ekFLAC, "flac", "FLAC", "audio/ogg", ".oga", true, TTitleRoute::InStream,
     "EncType5", "UseFLAC", "FLAC", kFlacSettings},
}};
// clang-format on

inline const TStreamFormat& StreamFormat(TEncoderKind kind) {
    return kStreamFormats[static_cast<size_t>(kind) < kStreamFormats.size() ? kind : ekMP3];
}

// The format a settings or remote name stands for ("mp3", " Opus "); nothing for another name.
std::optional<TEncoderKind> StreamFormatFromName(const QString& name);
// "mp3, ogg, aac, opus, flac": the names a setting takes, for messages.
QString StreamFormatNames();

// How a title reaches the listeners of `kind`, with [Meta] InStreamTitle's choice (unset: the row's).
TTitleRoute TitleRoute(TEncoderKind kind, std::optional<bool> inStreamTitle);

// A value of one of a format's settings brought into its range.
int ClampFormatSetting(const TFormatSetting& setting, int value);
// The setting a window control shows ("OpusBitrate"); null for a control that shows none.
const TFormatSetting* FormatSettingOfControl(const char* control);

} // namespace kz
