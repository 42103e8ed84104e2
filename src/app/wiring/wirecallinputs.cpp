// Call input and virtual mix: Timer9 (5 s) has TCallInput follow the sound server and the call's
// streams; both inputs' errors go to the error display. (Their streams enter the engine's mixers
// from the inputs themselves.)
#include "app/form1.h"

#include "core/errorpath.h"

namespace kz {

void TForm1::wireCallInputs() {
    CallInput.showError =
        VirtualMix.showError = [this](const QString& text) { m_errorDisplay.showError(text); };
    CallInput.showNotice = [this](const QString& text) { m_dialogs.showNotice(text); };
    connect(&Timer9, &QTimer::timeout, this, [this] { guarded([this] { CallInput.Timer9Timer(); }); });
    // What was moved to our outputs is written down in the program folder, for the next start after
    // a crash.
    CallInput.RecordFile = m_programFolder + QStringLiteral("call-moved.txt");
    VirtualMix.RecordFile = m_programFolder + QStringLiteral("vmix-moved.txt");
    VirtualMix.askStopVirtualMix = [this](const QString& text) {
        return m_dialogs.askYesNo(text, Messages.text("MSG_CONFIRM"), DialogIcon::Question);
    };
    VirtualMix.stopMonitor = [this] {
        Model.Form1.SpeedMonitor.setDown(false);
        Engine.SpeedMonitorClick();
    };
}

} // namespace kz
