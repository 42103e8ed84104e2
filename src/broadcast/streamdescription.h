#pragma once
// The one description of the running broadcast's stream, built by the start and read by every
// later step (handshake, encoder, filters, recording, metadata).
#include "broadcast/encodingsettings.h"

#include <QString>
#include <cstdint>

namespace kz {

struct TStreamDescription {
    TEncoderKind Kind = ekMP3;
    QString ContentType;
    QString SampleRateText;
    QString BitrateText;
    QString ChannelsText;
    int32_t NominalRate = 0;    // AAC: bit/s; the others: kbit/s (FLAC: 0, it has no nominal rate)
    TEncodingSettings Encoding; // what the encoder is set up with
    int32_t SampleRate = 0;
    QString MountPoint;
    int ServerType = 0; // 0: ねとらじ-type, 1: SHOUTcast
    QString Host;
    uint16_t Port = 0;
    QString RecordBaseName;
};

} // namespace kz
