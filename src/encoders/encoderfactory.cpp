#include "encoders/encoderfactory.h"

#include "core/errors.h"
#include "encoders/aacenc.h"
#include "encoders/mp3encoder.h"
#include "encoders/oggvorbisenc.h"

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
    case ekFLAC:
        break; // their encoders come next
    }
    throw TKazaguruError(QStringLiteral("Unknown encoder kind %1").arg(static_cast<int>(kind)));
}

} // namespace kz
