// Player: Timer1 (1 s) moves the internal player's position and ends its tracks; its errors go to
// the error display (its track events to the remote control: wireremoteevents.cpp). (The pads
// need no wiring: their handlers are in the handler table.)
#include "app/form1.h"

#include "core/errorpath.h"

namespace kz {

void TForm1::wirePlayer() {
    Player.showError = [this](const QString& text) { m_errorDisplay.showError(text); };
    Player.messageText = [this](const char* key) { return Messages.text(key); };
    connect(&Timer1, &QTimer::timeout, this, [this] { guarded([this] { Player.Timer1Timer(); }); });
}

} // namespace kz
