#pragma once
// The effect pads' hot keys, application-wide: an event filter on the QApplication that hands every
// key press and release to TEffectPads, whichever window or widget has the focus. A pad's key
// (while hot keys are on and no text field has the focus) goes to the pads alone, so a focused
// list or button never acts on it too; every other key passes on. It tells the pads when a text-entry widget
// has the focus, so that typing a title never plays a jingle on air, and lets go of Ctrl when the program
// loses the keyboard (the release then goes to another program).
//
// Threads: main thread only.
#include <QObject>

class QWidget;

namespace kz {

class TEffectPads;

class THotKeyFilter : public QObject {
public:
    // Install it with qApp->installEventFilter(filter); the pads must outlive it.
    explicit THotKeyFilter(TEffectPads& pads, QObject* parent = nullptr);

    // A widget the DJ types text into (line, text and spin edits, an editable combo box, a key
    // sequence edit), or a part of one.
    static bool isTextEntry(const QWidget* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TEffectPads& m_pads;
};

} // namespace kz
