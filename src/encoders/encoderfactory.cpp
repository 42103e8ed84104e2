/*
 * Maps each TEncoderKind to a new encoder of its type. Only Ogg Vorbis gets extra setup. A value
 * that no case matches leaves the switch and raises an error naming its number.
 */
#include "encoders/encoderfactory.h"

#include "core/errors.h"
#include "encoders/aacenc.h"
#include "encoders/flacoggenc.h"
#include "encoders/mp3encoder.h"
#include "encoders/oggvorbisenc.h"
#include "encoders/opusenc.h"

namespace kz {

std::unique_ptr<TStreamEncoder> MakeEncoder(TEncoderKind kind) {
    switch (kind) {
    case ekMP3:
        return std::make_unique<TMp3Encoder>();
    case ekOggVorbis: {
        auto ogg = std::make_unique<TOggVorbisEnc>();
        ogg->setSilenceDither(true); // a silent studio must not starve the listeners' players
        return ogg;
    }
    case ekAAC:
        return std::make_unique<TAACEnc>();
    case ekOpus:
        return std::make_unique<TOpusEnc>();
    case ekFLAC:
        return std::make_unique<TFlacOggEnc>();
    }
    throw TKazaguruError(QStringLiteral("Unknown encoder kind %1").arg(static_cast<int>(kind)));
}

} // namespace kz
