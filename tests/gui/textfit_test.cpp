// Every text the main window and its dialogs show fits its widget, in both languages, with the
// window at its smallest size: no label, button, check box or group title cut, no wrapped text
// taller than its room, and no widget sticking out of the one that holds it. (The scaling does not
// change this: Qt scales the layout and the fonts alike, so the logical room at 125 % or 200 % is
// the room at 100 %.)
#include "gui/support/guiprogram.h"
#include "ui/dataflowdlg.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTabWidget>
#include <QTest>
#include <QTextDocument>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace kz;
using kz::test::TGuiProgram;

namespace {

QString plain(QString text) {
    text.replace(QLatin1String("&&"), QStringLiteral("\x1f"));
    text.remove(u'&');
    text.replace(u'\x1f', u'&');
    return text;
}

// The widest line of `text` in `widget`'s font.
int textWidth(const QWidget& widget, const QString& text) {
    int widest = 0;
    for (const QString& line : plain(text).split(u'\n'))
        widest = std::max(widest, widget.fontMetrics().horizontalAdvance(line));
    return widest;
}

// What does not fit in `widget` itself: "name: text (needs N, has M)".
QString cut(const QWidget& w) {
    const auto say = [&w](const QString& text, int needs, int has) {
        return QStringLiteral("%1: \"%2\" needs %3 px, has %4")
            .arg(w.objectName().isEmpty() ? QString::fromLatin1(w.metaObject()->className()) : w.objectName(),
                 plain(text))
            .arg(needs)
            .arg(has);
    };
    if (const auto* label = qobject_cast<const QLabel*>(&w)) {
        const QString text = label->text();
        if (text.isEmpty() || Qt::mightBeRichText(text)) return {};
        const int room = label->contentsRect().width() - 2 * label->margin() - std::max(0, label->indent());
        if (label->wordWrap()) {
            const int needs = label->heightForWidth(label->width());
            return needs > label->height() ? say(text, needs, label->height()) + QStringLiteral(" (height)")
                                           : QString();
        }
        const int needs = textWidth(w, text);
        return needs > room ? say(text, needs, room) : QString();
    }
    if (const auto* box = qobject_cast<const QGroupBox*>(&w)) {
        const int needs = textWidth(w, box->title()) + 8;
        return !box->title().isEmpty() && needs > box->width() ? say(box->title(), needs, box->width())
                                                               : QString();
    }
    if (const auto* button = qobject_cast<const QAbstractButton*>(&w)) {
        const QString text = button->text();
        const auto* tool = qobject_cast<const QToolButton*>(&w);
        if (text.isEmpty() || (tool && tool->toolButtonStyle() == Qt::ToolButtonIconOnly)) return {};
        int frame = 8; // a push button's frame and padding, 4 px each side
        if (qobject_cast<const QCheckBox*>(&w) || qobject_cast<const QRadioButton*>(&w))
            frame = w.style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, &w) +
                    w.style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, &w) + 2;
        if (tool && tool->popupMode() == QToolButton::MenuButtonPopup) frame += 16;
        const int needs = textWidth(w, text) + frame;
        return needs > button->width() ? say(text, needs, button->width()) : QString();
    }
    return {};
}

// The cut texts and the widgets outside their holder, among what `root` shows.
QStringList findCuts(QWidget& root) {
    QStringList found;
    for (QWidget* w : root.findChildren<QWidget*>()) {
        if (!w->isVisibleTo(&root) || w->isWindow() || w->objectName().startsWith(QLatin1String("qt_")))
            continue;
        if (const QString c = cut(*w); !c.isEmpty()) found << c;
        const QWidget* holder = w->parentWidget();
        // Named widgets placed by the program, in plain containers (not a scroll area's insides).
        if (!w->objectName().isEmpty() && holder && !holder->objectName().startsWith(QLatin1String("qt_")) &&
            !holder->rect().contains(w->geometry()))
            found << QStringLiteral("%1: outside %2 (%3,%4 %5x%6 in %7x%8)")
                         .arg(w->objectName(), holder->objectName())
                         .arg(w->x())
                         .arg(w->y())
                         .arg(w->width())
                         .arg(w->height())
                         .arg(holder->width())
                         .arg(holder->height());
    }
    return found;
}

class TextFit : public ::testing::TestWithParam<const char*> {};

TEST_P(TextFit, EveryPageAndDialogShowsItsTextsWholeAtTheSmallestSize) {
    TGuiProgram p(QByteArray("[ETC]\r\nLanguage=") + GetParam() + "\r\n");
    TMainWindow& window = p.window();
    window.show();
    window.resize(window.minimumSize());
    QStringList cuts;
    for (int page = 0; page < window.pages().count(); ++page) {
        window.pages().setCurrentIndex(page);
        QTest::qWait(1); // the page lays out as it shows
        for (const QString& c : findCuts(window))
            if (!cuts.contains(c)) cuts << c;
    }
    // The call settings, opened over the internal page.
    window.pages().setCurrentIndex(4);
    if (auto* call = window.findChild<QAbstractButton*>(QStringLiteral("ButtonCallSettings"))) call->click();
    if (auto* panel = window.findChild<QWidget*>(QStringLiteral("CallSettingsPanel")))
        cuts << findCuts(*panel);
    // The dialogs as they open (some show a part only then).
    for (QDialog* dialog : window.findChildren<QDialog*>()) {
        dialog->show();
        cuts << findCuts(*dialog);
        dialog->hide();
    }
    EXPECT_TRUE(cuts.isEmpty()) << cuts.join(u'\n').toStdString();
}

TEST_P(TextFit, TheDataFlowPictureKeepsEachTextInsideItsBox) {
    TGuiProgram p(QByteArray("[ETC]\r\nLanguage=") + GetParam() + "\r\n");
    TDataflowdlg picture(&p.window(), &p.form().Messages);
    const QList<QRect> boxes = TDataflowdlg::boxRects();
    ASSERT_EQ(picture.boxTexts().size(), boxes.size());
    for (qsizetype i = 0; i < boxes.size(); ++i) {
        const QRect text =
            picture.fontMetrics().boundingRect(boxes[i], Qt::AlignCenter, picture.boxTexts()[i]);
        EXPECT_TRUE(boxes[i].adjusted(2, 0, -2, 0).contains(text)) << picture.boxTexts()[i].toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, TextFit, ::testing::Values("Japanese.lng", "English.lng"),
                         [](const auto& info) { return std::string(info.param).substr(0, 2); });

} // namespace
