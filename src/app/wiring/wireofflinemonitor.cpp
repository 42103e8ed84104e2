// Offline monitor: an offline broadcast's start opens TFormOffline on this machine (the encoder
// pipeline sends to its source port, it plays through TAudioOfflinePlayer and serves listeners);
// the stop closes it. The window and the headless runner hear of both through TWindowProgram's
// signals.
#include "app/form1.h"

namespace kz {

void TForm1::wireOfflineMonitor() {
    Pipeline.openOfflineMonitorHook = [this]() -> quint16 {
        FormOffline = std::make_unique<TFormOffline>(
            OfflineSourcePort, OfflineStreamPort, [this] { return Pipeline.OggHeader(); }, &m_offlinePlayer);
        FormOffline->setShowMessage([this](const QString& text) { m_dialogs.showMessage(text); });
        ListenUrl.Timer10Timer(); // the address printed at the start is the monitor's already
        emit offlineMonitorOpened(*FormOffline);
        return FormOffline->sourcePort();
    };
    Pipeline.closeOfflineMonitorHook = [this] {
        emit offlineMonitorClosing();
        FormOffline.reset();
        ListenUrl.Timer10Timer();
    };
}

} // namespace kz
