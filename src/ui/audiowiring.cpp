#include "ui/audiowiring.h"

#include "app/form1.h"
#include "core/errorpath.h"
#include "ui/binder.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QLineEdit>
#include <QWidget>

namespace kz {

namespace {

// Enter in an entry goes to its key handler instead of the window's default button.
class TEnterKey : public QObject {
public:
    TEnterKey(QLineEdit& edit, std::function<void(QChar&)> handler)
        : QObject(&edit), m_handler(std::move(handler)) {
        edit.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        const bool keyEvent = event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride;
        if (!keyEvent) return false;
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key != Qt::Key_Return && key != Qt::Key_Enter) return false;
        event->accept();
        if (event->type() == QEvent::KeyPress) {
            QChar enter(u'\r');
            guarded([&] { m_handler(enter); });
        }
        return true;
    }

private:
    std::function<void(QChar&)> m_handler;
};

void onEnter(QWidget& window, const char* name, std::function<void(QChar&)> handler) {
    if (auto* edit = window.findChild<QLineEdit*>(QString::fromLatin1(name))) new TEnterKey(*edit, std::move(handler));
}

} // namespace

void WireAudioControls(TForm1& form, TBinder& b, QWidget& window) {
    TAudioEngine& engine = form.Engine;
    TVoiceChanger& vc = engine.VoiceChanger;
    TFilterSetup& filters = engine.Filters;
    TMainForm& f = form.Model.Form1;

    b.on(QStringLiteral("SelectInputDevice"), [&engine] { engine.SelectInputDeviceChange(); });
    b.on(QStringLiteral("ButtonDevRef"), [&engine] { engine.ButtonDevRefClick(); });
    b.on(QStringLiteral("SpeedMonitor"), [&engine] { engine.SpeedMonitorClick(); });
    b.on(QStringLiteral("TrackMonitor"), [&engine] { engine.TrackMonitorChange(); });
    b.on(QStringLiteral("SpeedMute"), [&engine] { engine.SpeedMuteClick(); });
    b.on(QStringLiteral("InternalInButton"), [&engine] { engine.InternalInButtonClick(); });
    b.on(QStringLiteral("TrackLiveBoost"), [&engine] { engine.TrackLiveBoostChange(); });
    b.on(QStringLiteral("BitLiveBoost"), [&engine] { engine.BitLiveBoostClick(); });
    onEnter(window, "LiveBoostValue", [&engine](QChar& key) { engine.LiveBoostValueKeyPress(key); });

    for (const char* name : {"EncType1", "EncType2", "EncType3", "EncodeSRate", "UseAntiNyquist"})
        b.on(QString::fromLatin1(name), [&filters] { filters.UseAntiNyquistClick(); });
    b.on(QStringLiteral("AdvTrackLPF16"), [&filters] { filters.AdvTrackLPF16Change(); });

    b.on(QStringLiteral("TrackVCLive"), [&vc] { vc.TrackVCLiveChange(); });
    b.on(QStringLiteral("TrackVCInt"), [&vc] { vc.TrackVCIntChange(); });
    b.on(QStringLiteral("TrackVCSkype"), [&vc] { vc.TrackVCSkypeChange(); });
    b.on(QStringLiteral("TrackVCVMix"), [&vc] { vc.TrackVCVMixChange(); });
    b.on(QStringLiteral("BitVCLiveN"), [&vc] { vc.BitVCLiveNClick(); });
    b.on(QStringLiteral("BitVCIntN"), [&vc] { vc.BitVCIntNClick(); });
    b.on(QStringLiteral("BitVCSkype"), [&vc] { vc.BitVCSkypeClick(); });
    b.on(QStringLiteral("BitVCVMIXN"), [&vc] { vc.BitVCVMIXNClick(); });
    onEnter(window, "EditVCLive", [&vc](QChar& key) { vc.EditVCLiveKeyPress(key); });
    onEnter(window, "EditVCInt", [&vc](QChar& key) { vc.EditVCIntKeyPress(key); });
    onEnter(window, "EditVCSkype", [&vc](QChar& key) { vc.EditVCSkypeKeyPress(key); });
    onEnter(window, "EditVCVMix", [&vc](QChar& key) { vc.EditVCVMixKeyPress(key); });

    // The effect buttons: held while the mouse is down, or latched with Lock.
    for (TSpeedButton* fx : {&f.SpeedFXChorus, &f.SpeedFXDistortion, &f.SpeedFXEcho, &f.SpeedFXGargle, &f.SpeedFXReverb}) {
        b.on(fx->name(), [&vc, fx] { vc.SpeedFXClick(*fx); });
        if (auto* button = window.findChild<QAbstractButton*>(fx->name())) {
            QObject::connect(button, &QAbstractButton::pressed, button, [&vc, fx] { guarded([&] { vc.SpeedFXMouseDown(*fx); }); });
            QObject::connect(button, &QAbstractButton::released, button, [&vc, fx] { guarded([&] { vc.SpeedFXMouseUp(*fx); }); });
        }
    }
    b.on(QStringLiteral("CheckFXLock"), [&vc] { vc.CheckFXLockClick(); });
}

} // namespace kz
