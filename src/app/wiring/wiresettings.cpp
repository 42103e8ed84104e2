// Settings -> audio: loading setting.ini runs the handlers that the loaded values need (the
// internal input's button, the filters for the encoding's sample rate).
#include "app/form1.h"

namespace kz {

void TForm1::wireSettings() {
    Settings.setHandlers({.InternalInButtonClick = [this] { Engine.InternalInButtonClick(); },
                          .EncodeSRateChange = [this] { Engine.Filters.UseAntiNyquistClick(); }});
}

} // namespace kz
