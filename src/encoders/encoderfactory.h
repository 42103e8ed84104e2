#pragma once
// Makes the encoder of each format, set up as a broadcast uses it.
#include "encoders/encoder.h"

#include <array>
#include <memory>

namespace kz {

// Every format a broadcast can encode to, in the order of TEncoderKind.
inline constexpr std::array<TEncoderKind, 5> kEncoderKinds{ekMP3, ekOggVorbis, ekAAC, ekOpus, ekFLAC};
static_assert(kEncoderKinds.size() == kStreamFormats.size());

// Never null. Raises TKazaguruError when the format's encoder cannot even be made (LAME fails to
// initialise); an encoder whose libraries are missing is made and says so through available().
std::unique_ptr<TStreamEncoder> MakeEncoder(TEncoderKind kind);

} // namespace kz
