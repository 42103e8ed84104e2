// The small things of the window a DJ notices: the MP3 rates in order up to 320, the queue window
// in the window's language and over it (and back where it was left), help and tweet telling where
// to go when no browser opens, no menu letter twice, the open dialog's filter named in the window's
// language, and the call input called a call in both languages.
#include "gui/support/guitest.h"
#include "settings/messages.h"
#include "ui/desktopurlopener.h"
#include "ui/messagebar.h"
#include "ui/qtdialogs.h"
#include "ui/queueshow.h"
#include "ui/windowplacement.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QWindow>
#include <map>

using namespace kz;
using kz::test::bound;
using kz::test::TGuiProgram;
using kz::test::waitUntil;

namespace {

// For example, "English.lng" gives "[ETC]\r\nLanguage=English.lng\r\n", in the CRLF line ends the
// ini uses.
QByteArray languageIni(const char* file) {
    return QByteArray("[ETC]\r\nLanguage=") + file + "\r\n";
}

// A failed ASSERT here returns only from this helper; the calling test goes on.
void showAndWait(TMainWindow& w) {
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
}

TEST(WindowDetails, TheMp3RateListRunsAscendingTo320) {
    TGuiProgram p;
    // bound gives null when EncodeBrate is not a combo box, and the test stops there.
    auto* combo = bound<QComboBox>(p.window(), "EncodeBrate");
    ASSERT_NE(combo, nullptr);
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    EXPECT_EQ(items, (QStringList{"8", "16", "24", "32", "40", "48", "56", "64", "80", "96", "112", "128",
                                  "144", "160", "192", "224", "256", "320"}));
    // With no setting.ini given, this is the rate selected on a first start.
    EXPECT_EQ(combo->currentText(), QStringLiteral("64")) << "the first start's rate";
}

TEST(WindowDetails, TheQueueWindowOpensOverTheWindowInItsLanguageAndReopensWhereItWasLeft) {
    QByteArray saved;
    QRect left;
    {
        TGuiProgram p(languageIni("English.lng"));
        TMainWindow& w = p.window();
        showAndWait(w);
        test::Click(bound<QPushButton>(w, "ButtonQueue"));
        TQueueShow& queue = w.queueShow();
        ASSERT_TRUE(waitUntil([&] { return queue.isVisible(); }));
        EXPECT_EQ(queue.windowTitle(), QStringLiteral("Queues"));
        EXPECT_EQ(queue.findChild<QLabel*>(QStringLiteral("LiveQueueLabel"))->text(),
                  QStringLiteral("Live input"));
        EXPECT_EQ(queue.findChild<QLabel*>(QStringLiteral("SkypeDestQueueLabel"))->text(),
                  QStringLiteral("Call (friend)"));
        ASSERT_NE(queue.windowHandle(), nullptr);
        EXPECT_EQ(queue.windowHandle()->transientParent(), w.windowHandle())
            << "a window of the main window's";
        // The centres may differ by at most 2 px in Manhattan distance.
        EXPECT_LE((queue.geometry().center() - w.frameGeometry().center()).manhattanLength(), 2)
            << "queue at " << queue.geometry().x() << "," << queue.geometry().y();

        // Moved by the DJ, the place is kept for the next run.
        queue.move(queue.pos() + QPoint(-37, 23));
        left = queue.geometry();
        // The placement reaches the model later, so the test waits until QueuePlacement equals
        // ui::RectText of the moved geometry.
        ASSERT_TRUE(waitUntil([&] { return p.form().Model.QueuePlacement == ui::RectText(left); }))
            << p.form().Model.QueuePlacement.toStdString();
        p.form().Settings.SaveSettings();
        QFile file(p.folder() + QStringLiteral("setting.ini"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        saved = file.readAll();
        EXPECT_TRUE(saved.contains("[Window]")) << saved.constData();
    }
    // replace changes saved in place and only the language line, so the second program starts with
    // the saved [Window] section, in Japanese.
    TGuiProgram again(saved.replace("Language=English.lng", "Language=Japanese.lng"));
    showAndWait(again.window());
    test::Click(bound<QPushButton>(again.window(), "ButtonQueue"));
    TQueueShow& queue = again.window().queueShow();
    ASSERT_TRUE(waitUntil([&] { return queue.isVisible(); }));
    // The exact geometry must come back, not just the size.
    EXPECT_EQ(queue.geometry(), left);
    EXPECT_EQ(queue.windowTitle(), QStringLiteral("キュー一覧"));
    EXPECT_EQ(queue.findChild<QLabel*>(QStringLiteral("SkypeMyselfQueueLabel"))->text(),
              QStringLiteral("通話（自分）"));
}

// Help and tweet with no browser to open them: no xdg-open at all, or one that finds no handler
// for the address (and says so by its exit status). The message bar tells the address either way.
class NoBrowser : public test::ShownWindowTest {
protected:
    void SetUp() override {
        ShownWindowTest::SetUp();
        // bin is the folder that becomes the whole PATH.
        ASSERT_TRUE(bin.isValid());
        // Later failures reported by the opener are shown through the form's error display as the
        // no-browser text for that address.
        p.form().setUrlOpener(&opener);
        opener.failedLater = [this](const QString& url) { p.form().ShowError(p.form().NoBrowserText(url)); };
    }
    // The base class's p outlives this fixture's opener, so the form is detached from the opener
    // before the opener is destroyed; the PATH saved at construction is restored.
    void TearDown() override {
        p.form().setUrlOpener(nullptr);
        qputenv("PATH", path);
    }
    // A null script leaves no xdg-open at all. Because PATH holds only bin, no xdg-open is found
    // anywhere else.
    void usePath(const QByteArray* xdgOpenScript) {
        const QString tool = bin.filePath(QStringLiteral("xdg-open"));
        // Removes the previous case's script.
        QFile::remove(tool);
        if (xdgOpenScript) {
            QFile file(tool);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(*xdgOpenScript);
            file.close();
            // Owner-executable, so the shell can run it.
            file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        qputenv("PATH", QFile::encodeName(bin.path()));
    }
    const QByteArray path = qgetenv("PATH");
    QTemporaryDir bin;
    TDesktopUrlOpener opener;
};

TEST_F(NoBrowser, HelpAndTweetShowTheAddressToOpenByHand) {
    // A script that exits 3 stands for xdg-open finding no handler.
    const QByteArray noHandler("#!/bin/sh\nexit 3\n");
    const struct {
        const char* what;
        const QByteArray* xdgOpen;
    } desktops[] = {{"no xdg-open", nullptr}, {"xdg-open without a handler", &noHandler}};
    TMainWindow& w = p.window();
    const QString help = QUrl::fromLocalFile(p.folder() + QStringLiteral("help/index.html")).toString();
    // The message text before its %1 placeholder, so the check does not depend on where the
    // address sits in the message.
    const QString intro = p.form().Messages.text("MSG_NO_BROWSER").section(QStringLiteral("%1"), 0, 0);
    for (const auto& d : desktops) {
        SCOPED_TRACE(d.what);
        usePath(d.xdgOpen);
        // Each way of asking (the H2 help action, the tweet button) is paired with the address the
        // bar must name.
        const std::pair<std::function<void()>, QString> asks[] = {
            {[&] { w.findChild<QAction*>(QStringLiteral("H2"))->trigger(); }, help},
            {[&] { test::Click(bound<QWidget>(w, "TwitterBtn")); }, p.form().Model.TweetIntentURL},
        };
        for (const auto& [ask, address] : asks) {
            // Clearing the bar first keeps the previous message from satisfying the wait.
            w.messageBar().dismiss();
            ask();
            EXPECT_TRUE(waitUntil([&] {
                return w.messageBar().text().startsWith(intro) && w.messageBar().text().contains(address);
            })) << "bar: "
                << w.messageBar().text().toStdString();
        }
    }
}

// The mnemonic letter of a menu text ("&&" is a plain ampersand), or a null QChar.
QChar mnemonic(const QString& text) {
    // Stops one short of the end, so a trailing '&' names no letter. For example, "Save && &Quit":
    // the pair at index 5 is skipped by ++i, then index 8 gives 'q'.
    for (qsizetype i = 0; i + 1 < text.size(); ++i)
        if (text[i] == u'&') {
            // Lowercased, so "&F" and "&f" count as the same letter.
            if (text[i + 1] != u'&') return text[i + 1].toLower();
            ++i;
        }
    return {};
}

TEST(WindowDetails, NoMenuUsesALetterTwiceInEitherLanguage) {
    for (const char* language : {"English.lng", "Japanese.lng"}) {
        SCOPED_TRACE(language);
        TGuiProgram p(languageIni(language));
        TMainWindow& w = p.window();
        // The menu bar's own actions, then those of each QMenu. Each list is checked on its own,
        // so letters clash only within one list.
        std::vector<std::pair<QString, QList<QAction*>>> menus{
            {QStringLiteral("menu bar"), w.menuBar()->actions()}};
        for (const QMenu* menu : w.findChildren<QMenu*>())
            menus.emplace_back(menu->title().isEmpty() ? menu->objectName() : menu->title(), menu->actions());
        int lettered = 0;
        for (const auto& [where, actions] : menus) {
            std::map<QChar, QString> seen;
            for (const QAction* a : actions) {
                const QChar letter = mnemonic(a->text());
                if (letter.isNull()) continue;
                ++lettered;
                // emplace fails on a repeated letter, and it then points to the first text that
                // used the letter.
                const auto [it, fresh] = seen.emplace(letter, a->text());
                EXPECT_TRUE(fresh) << where.toStdString() << ": \"" << it->second.toStdString() << "\" and \""
                                   << a->text().toStdString() << "\"";
            }
        }
        // At least 9 lettered actions must have been seen, so menus that were never found cannot
        // pass.
        EXPECT_GE(lettered, 9) << "the menus were looked at: File, Help and their entries";
    }
}

TEST(WindowDetails, TheOpenDialogsFilterIsNamedInTheWindowsLanguage) {
    const struct {
        const char* language;
        const char* music;
        const char* playlists;
        const char* all;
    } cases[] = {{"English.lng", "Music files", "Playlists", "All files"},
                 {"Japanese.lng", "音楽ファイル", "プレイリスト", "すべてのファイル"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        TGuiProgram p(languageIni(c.language));
        // The scripted dialogs are given std::nullopt as their text answer before the open button
        // is clicked.
        p.dialogs.answerText(std::nullopt);
        test::Click(bound<QAbstractButton>(p.window(), "ToolOpen"));
        ASSERT_FALSE(p.dialogs.shown().empty());
        // QtFileFilter turns the recorded dialog text into Qt's filter form, whose entries are
        // split at ";;".
        const QStringList filters = QtFileFilter(p.dialogs.shown().back().text).split(QStringLiteral(";;"));
        // The first filter covers the music types and also the playlist types.
        EXPECT_EQ(filters.front(),
                  QString::fromUtf8(c.music) +
                      QStringLiteral(" (*.mp3 *.ogg *.flac *.opus *.m4a "
                                     "*.aac *.mp4 *.wav *.wma *.mid *.midi *.m3u *.m3u8 *.pls)"));
        ASSERT_GE(filters.size(), 2);
        // Playlists come second to last and all files last, whatever sits between them.
        EXPECT_EQ(filters[filters.size() - 2],
                  QString::fromUtf8(c.playlists) + QStringLiteral(" (*.m3u *.m3u8 *.pls)"));
        EXPECT_EQ(filters.back(), QString::fromUtf8(c.all) + QStringLiteral(" (*)"));
    }
}

// The call input takes any call program: the window calls it a call, not by one program's name.
TEST(WindowDetails, TheCallInputIsACallInBothLanguages) {
    for (const char* language : {"English.lng", "Japanese.lng"}) {
        SCOPED_TRACE(language);
        TGuiProgram p(languageIni(language));
        QStringList named;
        // The queue window is checked too, although it is not shown.
        for (QWidget* root :
             {static_cast<QWidget*>(&p.window()), static_cast<QWidget*>(&p.window().queueShow())})
            for (const QString& entry : test::VisibleTexts(*root)) {
                // Fields 1 to -1 keep a text that itself holds ": " whole. The object name is
                // dropped because names such as GroupSkype would always match.
                const QString text = entry.section(QStringLiteral(": "), 1, -1); // after the object's name
                if (text.contains(QStringLiteral("Skype"), Qt::CaseInsensitive) ||
                    text.contains(QStringLiteral("スカイプ")))
                    named << entry;
            }
        EXPECT_EQ(named, QStringList());
        const QString call =
            language == QByteArray("English.lng") ? QStringLiteral("Call") : QStringLiteral("通話");
        // The group's title must be exactly the language's word for a call.
        EXPECT_EQ(bound<QWidget>(p.window(), "GroupSkype")->property("title").toString(), call);
    }
}

} // namespace
