// Every text the window and its dialogs show comes from the chosen language: an English run shows
// no Japanese script, a Japanese run none of the English words the window once showed, at the start
// and after a switch at run time. Qt's own buttons and dialogs and the offline window's note follow.
#include "gui/support/guiprogram.h"
#include "offline/formoffline.h"
#include "ui/binder.h"
#include "ui/dataflowdlg.h"
#include "ui/genredlg.h"
#include "ui/qttranslations.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace kz;
using kz::test::TGuiProgram;

namespace {

void choose(TMainWindow& w, const QString& language) {
    auto* combo = qobject_cast<QComboBox*>(w.binder().widgetOf(QStringLiteral("ComboLanguage")));
    ASSERT_NE(combo, nullptr);
    const int at = combo->findText(language);
    ASSERT_GE(at, 0) << language.toStdString();
    for (int step = 0; step < 10 && combo->currentIndex() != at; ++step)
        QTest::keyClick(combo, combo->currentIndex() > at ? Qt::Key_Up : Qt::Key_Down);
    ASSERT_EQ(combo->currentText(), language);
}

// The texts of the dialog that `open` shows modally (closed again at once).
QStringList modalTexts(const std::function<void()>& open) {
    QStringList texts;
    QTimer::singleShot(0, [&texts] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (!dialog) return;
        texts = test::VisibleTexts(*dialog);
        if (auto* flow = qobject_cast<TDataflowdlg*>(dialog)) texts += flow->boxTexts();
        dialog->close();
    });
    open();
    return texts;
}

// Everything the DJ can see of the window, its menu, its dialogs, Qt's boxes and file dialog.
QStringList everyText(TGuiProgram& p) {
    TMainWindow& w = p.window();
    // Qt tells its widgets of a new translation by posted events, as the event loop would deliver them.
    QCoreApplication::sendPostedEvents();
    w.genreDlg().show(); // its boxes are made at a showing
    w.genreDlg().hide();
    p.model().M1.setEnabled(true);
    QStringList texts = test::VisibleTexts(w);
    for (const char* item : {"M1", "N1"}) {
        QAction* action = w.findChild<QAction*>(QString::fromLatin1(item));
        texts += modalTexts([action] { action->trigger(); });
    }
    // The playlist's own menu.
    if (auto* list = w.findChild<QAbstractScrollArea*>(QStringLiteral("ListView1"))) {
        QTimer::singleShot(0, [&texts] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu) return;
            for (QAction* action : menu->actions())
                if (!action->isSeparator()) texts << QStringLiteral("ListView1 menu: ") + action->text();
            menu->close();
        });
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5),
                                list->viewport()->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(list->viewport(), &event);
        EXPECT_TRUE(texts.last().startsWith(QStringLiteral("ListView1 menu: "))) << "the list's menu opened";
    }
    // The offline monitor's window, as the program opens it, and the note it reads out.
    {
        TFormOffline monitor(0, 0, {}, nullptr);
        emit p.form().offlineMonitorOpened(monitor);
        auto* note = w.findChild<QPlainTextEdit*>(QStringLiteral("MemoReadme"));
        EXPECT_NE(note, nullptr) << "the offline window opened";
        if (note) texts << QStringLiteral("MemoReadme: ") + note->toPlainText();
        emit p.form().offlineMonitorClosing();
    }
    QMessageBox box(QMessageBox::Question, QStringLiteral("-"), QStringLiteral("-"),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    for (QAbstractButton* button : box.buttons())
        texts << QStringLiteral("QMessageBox: ") + button->text();
    QFileDialog files;
    files.setOption(QFileDialog::DontUseNativeDialog);
    texts += test::VisibleTexts(files);
    return texts;
}

// Words of the English texts a Japanese run once showed (whole words, case as shown).
const QRegularExpression kEnglishWords(QStringLiteral(
    "\\b(Speed|Status|Total|sent|Disconnected|Languages?|Track|Artist|Length|Available|Lock|Left|Right|"
    "Wavescope|Spectr[ua]m|Relief|Data flow|Queues?|Reset|Genres?|Send|Close|Yes|No|Cancel|Open|Look in|"
    "File name|Files of type|Live|Friends|Reverb|Virtual|Player|Playlists?|Import|Export|Clear)\\b"));

TEST(Languages, EveryVisibleTextIsInTheChosenLanguageAtTheStartAndAfterASwitch) {
    const struct {
        const char* start;    // [ETC] Language
        const char* switchTo; // chosen in the window afterwards, or nothing
        bool english;         // the language shown at the end
    } cases[] = {
        {"English.lng", nullptr, true},
        {"Japanese.lng", nullptr, false},
        {"Japanese.lng", "English", true},
        {"English.lng", "日本語", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.start) + " -> " + (c.switchTo ? c.switchTo : "-"));
        TGuiProgram p(QByteArray("[ETC]\r\nLanguage=") + c.start + "\r\n");
        if (c.switchTo) choose(p.window(), QString::fromUtf8(c.switchTo));
        QStringList wrong;
        for (const QString& text : everyText(p)) {
            // The language list names each language in its own script.
            if (text == QStringLiteral("ComboLanguage: 日本語") ||
                text == QStringLiteral("ComboLanguage: English"))
                continue;
            if (c.english ? test::HasJapanese(text) : kEnglishWords.match(text).hasMatch()) wrong << text;
        }
        EXPECT_EQ(wrong, QStringList());
        // The lamp tells how to lower the live gain.
        auto* lamp = qobject_cast<QWidget*>(p.window().binder().widgetOf(QStringLiteral("ClipLamp")));
        ASSERT_NE(lamp, nullptr);
        EXPECT_TRUE(lamp->toolTip().contains(c.english ? QStringLiteral("Live boost")
                                                       : QStringLiteral("ライブブースト")))
            << lamp->toolTip().toStdString();
    }
    ui::UseQtTranslations(QStringLiteral("en")); // the next tests expect Qt's English
}

TEST(Languages, TheListShowsLanguageNamesAndTheSettingKeepsTheFileName) {
    TGuiProgram p(QByteArray("[ETC]\r\nLanguage=English.lng\r\n"));
    auto* combo = qobject_cast<QComboBox*>(p.window().binder().widgetOf(QStringLiteral("ComboLanguage")));
    ASSERT_NE(combo, nullptr);
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    EXPECT_EQ(items, (QStringList{QStringLiteral("English"), QStringLiteral("日本語")}));
    EXPECT_EQ(combo->currentText(), QStringLiteral("English"));
    choose(p.window(), QStringLiteral("日本語"));
    EXPECT_EQ(p.form().Model.LanguageFile, QStringLiteral("Japanese.lng"));
    p.form().Settings.SaveSettings();
    QFile saved(p.folder() + QStringLiteral("setting.ini"));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_TRUE(saved.readAll().contains("Language=Japanese.lng"));
    ui::UseQtTranslations(QStringLiteral("en"));
}

} // namespace
