#pragma once
// The effect pads' hot keys, application-wide: an event filter on the QApplication that hands every
// key press and release to TEffectPads, whichever window or widget has the focus. A pad's key
// (while hot keys are on and no text field has the focus) goes to the pads alone, so a focused
// list or button never acts on it too; every other key passes on. It tells the pads when a text-entry widget
// has the focus, so that typing a title never plays a jingle on air, and lets go of Ctrl when the program
// loses the keyboard (the release then goes to another program).
//
// A held key's auto-repeat comes as a release and at once a press of the same key (X11 sends the
// pair with one time stamp; Qt marks it as auto-repeat only when it sees the press in time, and on
// Wayland it makes the pairs itself). A pad fires once, on the real release: a pad key's release
// waits kRepeatPairMs, and a press of the same key within that time makes it a repeat.
//
// Threads: main thread only.
#include <QObject>
#include <Qt>

#include <map>
#include <memory>

class QTimer;
class QWidget;

namespace kz {

class TEffectPads;

class THotKeyFilter : public QObject {
public:
    // Longer than a repeat pair takes to arrive, far shorter than a DJ's tap.
    static constexpr int kRepeatPairMs = 30;

    // Install it with qApp->installEventFilter(filter); the pads must outlive it.
    explicit THotKeyFilter(TEffectPads& pads, QObject* parent = nullptr);
    ~THotKeyFilter() override;

    // A widget the DJ types text into (line, text and spin edits, an editable combo box, a key
    // sequence edit), or a part of one.
    static bool isTextEntry(const QWidget* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void releaseLater(int key, Qt::KeyboardModifiers modifiers);

    TEffectPads& m_pads;
    std::map<int, std::unique_ptr<QTimer>> m_pendingReleases; // by key: releases that may be repeats
};

} // namespace kz
