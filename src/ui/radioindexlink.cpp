/*
 * Restyles one button as plain, link or hovered by rebuilding its palette, underline and cursor
 * from the palette it had when it was first watched. An event filter reports the mouse entering
 * and leaving it.
 */
#include "ui/radioindexlink.h"

#include <QAbstractButton>
#include <QEvent>

namespace kz {

TRadioIndexLink::TRadioIndexLink(QAbstractButton* button, std::function<void()> mouseEnter,
                                 std::function<void()> mouseLeave, QObject* parent)
    : QObject(parent), m_button(button), m_mouseEnter(std::move(mouseEnter)),
      m_mouseLeave(std::move(mouseLeave)), m_plainPalette(button->palette()) {
    button->installEventFilter(this);
}

void TRadioIndexLink::setStyle(TLinkStyle style) {
    if (!m_button) return;
    // Every style starts from the palette saved at construction, so each change undoes the one
    // before; Plain puts that palette back unchanged.
    QPalette palette = m_plainPalette;
    if (style != TLinkStyle::Plain) {
        // Hover takes the Highlight colour, and any other style that is not Plain takes the Link
        // colour.
        const QColor colour = style == TLinkStyle::Hover ? m_plainPalette.color(QPalette::Highlight)
                                                         : m_plainPalette.color(QPalette::Link);
        // Styles draw a radio button's text in one of these, depending on the style.
        for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text}) {
            // Only the Active and Inactive groups are recoloured, so a disabled button keeps its
            // plain colours.
            palette.setColor(QPalette::Active, role, colour);
            palette.setColor(QPalette::Inactive, role, colour);
        }
    }
    m_button->setPalette(palette);
    QFont font = m_button->font();
    font.setUnderline(style == TLinkStyle::Hover);
    m_button->setFont(font);
    if (style == TLinkStyle::Plain)
        m_button->unsetCursor();
    else
        m_button->setCursor(Qt::PointingHandCursor);
}

bool TRadioIndexLink::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_button) {
        if (event->type() == QEvent::Enter && m_mouseEnter)
            m_mouseEnter();
        else if (event->type() == QEvent::Leave && m_mouseLeave)
            m_mouseLeave();
    }
    // The event is always passed on and never consumed, so the button still handles its own enter
    // and leave.
    return QObject::eventFilter(watched, event);
}

} // namespace kz
