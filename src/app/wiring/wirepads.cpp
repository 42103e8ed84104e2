// The effect pads on air: the pads' mixer offers every block its output plays to the engine's
// PadsPushStream, from which the capture callback copies it into the broadcast mix while
// EffectOnAir is ticked. The DJ's output stays as it was; the broadcast hears the same mix.
#include "app/form1.h"

#include "audio/devices/pulsecapture.h"
#include "player/padmixer.h"

namespace kz {

// Both ends run at the capture path's rate, so no block is resampled on either thread.
static_assert(TPadMixer::kFormat == TAudioFormat{TPulseCapture::kRate, TPulseCapture::kChannels});

void TForm1::wirePadsOnAir() {
    EffectPads.setBroadcast(Engine.PadsPushStream);
    EffectPads.EffectOnAirClick();
}

} // namespace kz
