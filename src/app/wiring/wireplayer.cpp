// Player: Timer1 (1 s) moves the internal player's position and ends its tracks; an end of track
// goes to the remote control's `notify` listeners; its errors go to the error display. (The pads
// need no wiring: their handlers are in the handler table.)
#include "app/form1.h"

#include "core/errorpath.h"

namespace kz {

void TForm1::wirePlayer() {
    Player.showError = [this](const QString& text) { m_errorDisplay.showError(text); };
    connect(&Timer1, &QTimer::timeout, this, [this] { guarded([this] { Player.Timer1Timer(); }); });
    connect(&Player, &TInternalPlayer::endOfTrack, this,
            [this] { RaiseRemoteEvent(QStringLiteral("end-of-track")); });
}

} // namespace kz
