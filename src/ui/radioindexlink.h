#pragma once
// The index indicator (`RadioIndex`) drawn as a link: the desktop's link colour and the hand
// cursor while it is one, the highlight colour and an underline under the mouse. The program
// decides the look (TListenerStats::RadioIndexStyle); this filter paints it and reports the mouse
// entering and leaving. The click itself reaches the program through the binder, like any click.
//
// Threads: main thread only.
#include "directory/linkstyle.h"

#include <QObject>
#include <QPalette>
#include <QPointer>
#include <functional>

class QAbstractButton;

namespace kz {

class TRadioIndexLink : public QObject {
public:
    // Watches `button`; once the button is gone, nothing happens any more.
    TRadioIndexLink(QAbstractButton* button, std::function<void()> mouseEnter,
                    std::function<void()> mouseLeave, QObject* parent = nullptr);

    void setStyle(TLinkStyle style);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QAbstractButton> m_button;
    std::function<void()> m_mouseEnter;
    std::function<void()> m_mouseLeave;
    QPalette m_plainPalette;
};

} // namespace kz
