// Broadcast -> message bar: what the DJ needs to know about staying on air. The first time on air
// with reconnecting off, a notice says that a dropped connection will end the show; that notice and
// the error of a connection lost with reconnecting off carry a button that turns it on.
#include "app/form1.h"

namespace kz {

TMessageAction TForm1::ReconnectOnAction() {
    return {Messages.text("MSG_RECONNECT_TURN_ON"), [this] { Model.Form1.CheckReconnect.setChecked(true); }};
}

void TForm1::wireOnAirHints() {
    connect(&Broadcaster, &TBroadcaster::onAirWithoutReconnect, this, [this] {
        m_errorDisplay.showActionNotice(Messages.text("MSG_RECONNECT_OFF_HINT"), ReconnectOnAction());
    });
}

} // namespace kz
