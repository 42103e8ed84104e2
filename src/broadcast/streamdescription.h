#pragma once
// The one description of the running broadcast's stream, built by the start and read by every
// later step (handshake, encoder, filters, recording, metadata).
#include <QString>
#include <cstdint>

namespace kz {

enum TEncoderKind : int { ekMP3 = 0, ekOggVorbis = 1, ekAAC = 2 };

struct TStreamDescription {
    TEncoderKind Kind = ekMP3;
    QString ContentType;
    QString SampleRateText;
    QString BitrateText;
    QString ChannelsText;
    int32_t NominalRate = 0; // MP3, Ogg: kbit/s; AAC: bit/s
    int OggQuality = 0;      // Ogg Vorbis: the quality slider's position, -20..100
    int32_t SampleRate = 0;
    QString MountPoint;
    int ServerType = 0; // 0: ねとらじ-type, 1: SHOUTcast
    QString Host;
    uint16_t Port = 0;
    QString RecordBaseName;
};

} // namespace kz
