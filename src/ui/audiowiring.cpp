/*
 * Hooks audio handlers needing more than a click to widgets found by object name in the window. An
 * event filter turns Return or Enter in named entries into a handler call with a carriage-return
 * character, and the pressed and released signals of the five effect buttons call the voice
 * changer's mouse-down and mouse-up handlers. Names not found are skipped silently.
 */
#include "ui/audiowiring.h"

#include "audio/engine/audioengine.h"
#include "audio/mixer/mastervolume.h"
#include "core/errorpath.h"
#include "settings/controlmodel.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QLineEdit>
#include <QWidget>

namespace kz {

namespace {

// Enter in an entry goes to its key handler instead of the window's default button.
class TEnterKey : public QObject {
public:
    TEnterKey(QWidget& edit, std::function<void(QChar&)> handler)
        : QObject(&edit), m_handler(std::move(handler)) {
        edit.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        // ShortcutOverride is accepted too, so the window's shortcuts and default button do not
        // take the key before the widget's KeyPress arrives.
        const bool keyEvent = event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride;
        if (!keyEvent) return false;
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key != Qt::Key_Return && key != Qt::Key_Enter) return false;
        event->accept();
        if (event->type() == QEvent::KeyPress) {
            QChar enter(u'\r');
            // The handler gets a local carriage return by reference; any change it makes to the
            // character is dropped.
            guarded([&] { m_handler(enter); });
        }
        // Returning true keeps both event types from reaching the widget itself.
        return true;
    }

private:
    std::function<void(QChar&)> m_handler;
};

void onEnter(QWidget& window, const char* name, std::function<void(QChar&)> handler) {
    if (auto* edit = window.findChild<QLineEdit*>(QString::fromLatin1(name)))
        new TEnterKey(*edit, std::move(handler));
}

// Enter on a control that is not an entry (a bar).
void onEnterAt(QWidget& window, const char* name, std::function<void(QChar&)> handler) {
    if (auto* widget = window.findChild<QWidget*>(QString::fromLatin1(name)))
        new TEnterKey(*widget, std::move(handler));
}

} // namespace

void WireAudioControls(TAudioEngine& engine, TMasterVolume& masters, TMainForm& f, QWidget& window) {
    // The lambdas capture engine, vc and masters by reference, so these must outlive the window's
    // widgets.
    TVoiceChanger& vc = engine.VoiceChanger;

    onEnter(window, "LiveBoostValue", [&engine](QChar& key) { engine.LiveBoostValueKeyPress(key); });
    onEnter(window, "EditVCLive", [&vc](QChar& key) { vc.EditVCLiveKeyPress(key); });
    onEnter(window, "EditVCInt", [&vc](QChar& key) { vc.EditVCIntKeyPress(key); });
    onEnter(window, "EditVCSkype", [&vc](QChar& key) { vc.EditVCSkypeKeyPress(key); });
    onEnter(window, "EditVCVMix", [&vc](QChar& key) { vc.EditVCVMixKeyPress(key); });
    onEnter(window, "MasterLValue", [&masters](QChar& key) { masters.MasterLValueKeyPress(key); });
    onEnter(window, "MasterRValue", [&masters](QChar& key) { masters.MasterRValueKeyPress(key); });
    onEnterAt(window, "MasterR", [&masters](QChar& key) { masters.MasterRKeyPress(key); });

    // The effect buttons: held while the mouse is down, or latched with Lock.
    for (TSpeedButton* fx :
         {&f.SpeedFXChorus, &f.SpeedFXDistortion, &f.SpeedFXEcho, &f.SpeedFXGargle, &f.SpeedFXReverb}) {
        // The Qt button is found by the model button's name; the connections use the button as
        // context, so they end with it, while f must outlive it.
        if (auto* button = window.findChild<QAbstractButton*>(fx->name())) {
            QObject::connect(button, &QAbstractButton::pressed, button,
                             [&vc, fx] { guarded([&] { vc.SpeedFXMouseDown(*fx); }); });
            QObject::connect(button, &QAbstractButton::released, button,
                             [&vc, fx] { guarded([&] { vc.SpeedFXMouseUp(*fx); }); });
        }
    }
}

} // namespace kz
