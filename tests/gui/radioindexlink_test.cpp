// The index indicator painted as a link, offscreen: the desktop's link colour and the hand cursor
// while it is one, the highlight colour and an underline under the mouse, the window's own look
// when it is not; the mouse entering and leaving reaches the program.
#include "ui/radioindexlink.h"

#include <QApplication>
#include <QEnterEvent>
#include <QRadioButton>
#include <QWidget>
#include <gtest/gtest.h>

using namespace kz;

TEST(RadioIndexLink, PaintsTheLookTheProgramDecides) {
    QWidget window;
    QRadioButton button(QStringLiteral("ねとらじのインデックスに載っています"), &window);
    const QPalette plain = button.palette();
    int entered = 0;
    int left = 0;
    TRadioIndexLink link(
        &button, [&] { ++entered; }, [&] { ++left; });

    link.setStyle(TLinkStyle::Link);
    EXPECT_EQ(button.palette().color(QPalette::WindowText), plain.color(QPalette::Link));
    EXPECT_EQ(button.palette().color(QPalette::ButtonText), plain.color(QPalette::Link));
    EXPECT_FALSE(button.font().underline());
    EXPECT_EQ(button.cursor().shape(), Qt::PointingHandCursor);

    link.setStyle(TLinkStyle::Hover);
    EXPECT_EQ(button.palette().color(QPalette::WindowText), plain.color(QPalette::Highlight));
    EXPECT_TRUE(button.font().underline());
    EXPECT_EQ(button.cursor().shape(), Qt::PointingHandCursor);

    link.setStyle(TLinkStyle::Plain);
    EXPECT_EQ(button.palette().color(QPalette::WindowText), plain.color(QPalette::WindowText));
    EXPECT_FALSE(button.font().underline());
    EXPECT_FALSE(button.testAttribute(Qt::WA_SetCursor));

    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QApplication::sendEvent(&button, &enter);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&button, &leave);
    EXPECT_EQ(entered, 1);
    EXPECT_EQ(left, 1);
}
