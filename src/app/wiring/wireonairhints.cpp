// Broadcast -> message bar: what the DJ needs to know about staying on air. The first time on air
// with reconnecting off, a notice says that a dropped connection will end the show; that notice and
// the error of a connection lost with reconnecting off carry a button that turns it on. A server
// whose TLS certificate did not check out gets a button that trusts exactly that certificate and
// goes on air with it.
#include "app/form1.h"
#include "core/tlstrust.h"

namespace kz {

TMessageAction TForm1::ReconnectOnAction() {
    return {Messages.text("MSG_RECONNECT_TURN_ON"), [this] { Model.Form1.CheckReconnect.setChecked(true); }};
}

TMessageAction TForm1::TrustCertificateAction(const QByteArray& sha256) {
    return {Messages.text("MSG_TLS_TRUST_CERTIFICATE"), [this, sha256] {
                Model.Form1.EditTlsFingerprint.setText(FormatFingerprint(sha256));
                // A waiting retry takes the certificate with it; otherwise the start is tried again now.
                if (!Broadcaster.isActive() && !Broadcaster.Timer7.isActive()) Broadcaster.BitStartClick();
            }};
}

void TForm1::wireOnAirHints() {
    connect(&Broadcaster, &TBroadcaster::onAirWithoutReconnect, this, [this] {
        m_errorDisplay.showActionNotice(Messages.text("MSG_RECONNECT_OFF_HINT"), ReconnectOnAction());
    });
}

} // namespace kz
