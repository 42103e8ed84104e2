// Other destinations -> the DJ: a destination's fault is told once, as "HOST:PORT MOUNT: TEXT", on
// the error display (the message bar; headless, an `error:` line). It is no error of the show: the
// remote's listeners get `destination-lost` instead of `error`, and the main server's off-air
// reason stays its own.
#include "app/form1.h"

namespace kz {

void TForm1::wireDestinationFaults() {
    connect(&Broadcaster.destinations(), &TDestinationSet::destinationLost, this,
            [this](int index, const QString&, const QString& text) {
                const TEndpoint& e = Broadcaster.destinations().destination(index).endpoint();
                m_errorEvents.display().showError(ServerMountText(e.Host, e.Port, e.Mount) +
                                                  QStringLiteral(": ") + text);
            });
}

} // namespace kz
