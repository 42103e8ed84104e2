// The secondary windows: error display, queue monitor, the two bound dialogs, the genre dialog,
// the version picture, and the file filters of the Qt dialogs.
#include "core/errorpath.h"
#include "gui/support/guiprogram.h"
#include "player/internalplayer.h"
#include "settings/listfiles.h"
#include "ui/binder.h"
#include "ui/custommetadatadlg.h"
#include "ui/dialogselectloopback.h"
#include "ui/genredlg.h"
#include "ui/infoadddlg.h"
#include "ui/qtdialogs.h"
#include "ui/queueshow.h"
#include "ui/versiondlg.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <thread>

using namespace kz;
using kz::test::TGuiProgram;

namespace {

TEST(QueueShow, TheMeterQueueIsShownLiveWhileTheMonitorShows) {
    TGuiProgram p;
    TQueueShow& queues = p.window().queueShow();
    auto& meterQueue = p.form().Broadcaster.ThreadSyncs.MeterQueue;
    auto* meter = queues.findChild<QLineEdit*>(QStringLiteral("MeterQueue"));
    auto* dropped = queues.findChild<QLineEdit*>(QStringLiteral("DroppedBlocks"));
    ASSERT_TRUE(meter && dropped);
    // Besides the meter queue, four more queue fields must exist by object name; a missing one
    // fails with its name in the message.
    for (const char* name : {"LiveQueue", "PlayerQueue", "SkypeMyselfQueue", "SkypeDestQueue"})
        EXPECT_NE(queues.findChild<QLineEdit*>(QString::fromLatin1(name)), nullptr) << name;
    // Every push button must be disabled before the monitor shows, and the check below fixes their
    // number at five.
    for (QPushButton* reset : queues.findChildren<QPushButton*>())
        EXPECT_FALSE(reset->isEnabled());
    EXPECT_EQ(queues.findChildren<QPushButton*>().size(), 5);

    // Three 16-byte blocks: only the number of entries is shown, so what the blocks hold does not
    // matter.
    meterQueue.assign(3, QByteArray(16, '\0'));
    // Showing refreshes at once: the field reads 3 with no wait, so the first update comes on show
    // and not on the first timer tick.
    queues.show();
    EXPECT_EQ(meter->text(), QStringLiteral("3"));
    // The dropped-blocks field mirrors the pipeline's counter, whatever its value is at that
    // moment.
    EXPECT_EQ(dropped->text(), QString::number(p.form().Pipeline.droppedBlocks()));
    meterQueue.resize(6);
    // Three refresh periods leave room for at least one tick, so the resize from 3 to 6 entries
    // must appear.
    QTest::qWait(3 * TQueueShow::kRefreshMs);
    EXPECT_EQ(meter->text(), QStringLiteral("6"));

    // Hidden, it stops refreshing.
    queues.hide();
    // The queue is emptied after hiding: if the timer still ran, the field would drop to 0 within
    // the wait.
    meterQueue.clear();
    QTest::qWait(3 * TQueueShow::kRefreshMs);
    EXPECT_EQ(meter->text(), QStringLiteral("6"));
}

// Both dialogs are bound to forms inside the model, so widget edits must land in the form and form
// changes in the widgets, and their titles come from the forms' captions.
TEST(BoundDialogs, EditsReachTheirFormsAndTheModelReachesTheDialogs) {
    TGuiProgram p;
    TInfoAddDlg& info = p.window().infoAddDlg();
    TCustomMetaDataDlg& custom = p.window().customMetaDataDlg();
    EXPECT_EQ(info.windowTitle(), p.form().Model.InfoAddDlg.caption());
    EXPECT_EQ(custom.windowTitle(), p.form().Model.CustomMetaDataDlg.caption());
    // The SHOUTcast extras show for a SHOUTcast server only.
    p.model().GroupRadioType.setItemIndex(1);
    // Running the click handler after choosing item 1 of the radio type group is what leaves the
    // extra group hidden, checked once the dialog shows.
    p.form().Broadcaster.GroupRadioTypeClick(false);
    info.show();
    custom.show();
    EXPECT_TRUE(info.findChild<QWidget*>(QStringLiteral("GroupLadioAdd"))->isHidden());

    // keyClicks types character by character, so the binding must pass each keystroke's edit on to
    // the form's field.
    QTest::keyClicks(info.findChild<QLineEdit*>(QStringLiteral("EditICQ")), "12345");
    EXPECT_EQ(p.form().Model.InfoAddDlg.EditICQ.text(), QStringLiteral("12345"));
    test::Click(info.findChild<QCheckBox*>(QStringLiteral("CheckPublicServer")));
    EXPECT_TRUE(p.form().Model.InfoAddDlg.CheckPublicServer.checked());

    TCustomMetaDataDlgForm& cm = p.form().Model.CustomMetaDataDlg;
    // The URL radio must set its own flag and clear the disabled one, both in the form and in the
    // widget, so the exclusive choice holds on both sides.
    EXPECT_TRUE(custom.findChild<QRadioButton*>(QStringLiteral("RadioDisabled"))->isChecked());
    test::Click(custom.findChild<QRadioButton*>(QStringLiteral("RadioURL")));
    EXPECT_TRUE(cm.RadioURL.checked());
    EXPECT_FALSE(cm.RadioDisabled.checked());
    EXPECT_FALSE(custom.findChild<QRadioButton*>(QStringLiteral("RadioDisabled"))->isChecked());
    // Setting the form's text directly must update the visible line edit: the model-to-dialog
    // direction.
    cm.EditFile.setText(QStringLiteral("/tmp/now-playing.txt"));
    EXPECT_EQ(custom.findChild<QLineEdit*>(QStringLiteral("EditFile"))->text(),
              QStringLiteral("/tmp/now-playing.txt"));
    // The file chooser's button puts the chosen file into the field; a cancelled choice keeps it.
    p.dialogs.answerText(QStringLiteral("/tmp/title.txt"));
    // With the scripted dialogs answering a path, the browse button writes that path into the
    // form's file field.
    test::Click(custom.findChild<QPushButton*>(QStringLiteral("Button1")));
    EXPECT_EQ(cm.EditFile.text(), QStringLiteral("/tmp/title.txt"));
    // nullopt scripts a cancelled chooser, and the field keeps the last path instead of being
    // emptied.
    p.dialogs.answerText(std::nullopt);
    test::Click(custom.findChild<QPushButton*>(QStringLiteral("Button1")));
    EXPECT_EQ(cm.EditFile.text(), QStringLiteral("/tmp/title.txt"));

    // The OK-style button closes the dialog with an Accepted result.
    test::Click(custom.findChild<QPushButton*>(QStringLiteral("BitBtn1")));
    EXPECT_FALSE(custom.isVisible());
    EXPECT_EQ(custom.result(), QDialog::Accepted);
}

// The dialog lists whole outputs or applications, chosen by the form's WholeOutput flag, through a
// lister the test supplies; the counter shows the list is fetched anew on each listing.
TEST(DialogSelectLoopback, PreselectsOnlyAcceptedChoicesOkKeepsThemAndCancelChangesNothing) {
    TDialogSelectLoopbackForm form;
    form.WholeOutput.setChecked(true);
    TDialogSelectLoopback dialog(form);
    // Outputs: "a" is where the program plays itself (refused) yet is the saved one; applications,
    // by name: two playing, the saved one preselected.
    int listed = 0;
    // The lister's argument picks the kind: true for outputs, false for applications; the ids, not
    // the descriptions, are what end in form.Chosen, as the last check shows.
    const TVirtualMix::Lister lister = [&](bool whole) {
        ++listed;
        if (whole) {
            return QList<TVMixChoice>{
                {"a", "Speakers", false, true}, {"b", "Headphones", true, false}, {"c", "HDMI", true, false}};
        }
        return QList<TVMixChoice>{{"Firefox", "Firefox - tab", true, true},
                                  {"mpv", "mpv - song", true, false}};
    };
    // FormShow fills the list from the lister before showing; shown without exec, the dialog can
    // be inspected while open.
    dialog.FormShow(lister);
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("バーチャルミックス設定"));
    auto* list = dialog.findChild<QListWidget*>(QStringLiteral("ListBox1"));
    auto* whole = dialog.findChild<QCheckBox*>(QStringLiteral("WholeOutput"));
    ASSERT_TRUE(list && whole);
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->item(2)->text(), QStringLiteral("HDMI")) << "the description is what the DJ reads";
    EXPECT_TRUE(list->selectedItems().isEmpty()) << "a refused output is never preselected";
    EXPECT_FALSE(list->item(0)->flags() & Qt::ItemIsSelectable);
    // OK without an accepted choice does nothing.
    list->item(0)->setSelected(true);
    test::Click(dialog.findChild<QPushButton*>(QStringLiteral("BitBtn1")));
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(form.Chosen.isEmpty());

    // Cancel after ticking the other kind: nothing changes.
    test::Click(whole);
    EXPECT_FALSE(form.WholeOutput.checked());
    ASSERT_EQ(list->count(), 2) << "the applications, listed anew";
    ASSERT_EQ(list->selectedItems().size(), 1);
    EXPECT_EQ(list->selectedItems().first()->text(), QStringLiteral("Firefox - tab"));
    test::Click(dialog.findChild<QPushButton*>(QStringLiteral("BitBtn2")));
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_TRUE(form.WholeOutput.checked());
    EXPECT_TRUE(form.Chosen.isEmpty());

    // Applications: several at once; OK keeps the applications chosen.
    form.WholeOutput.setChecked(false);
    // Reopened in application mode, the saved application is preselected again, so selecting the
    // second row adds to it and both ids end in Chosen.
    dialog.FormShow(lister);
    dialog.show();
    list->item(1)->setSelected(true);
    test::Click(dialog.findChild<QCheckBox*>(QStringLiteral("NextNone")));
    EXPECT_TRUE(form.NextNone.checked());
    test::Click(dialog.findChild<QPushButton*>(QStringLiteral("BitBtn1")));
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(form.Chosen, (QStringList{"Firefox", "mpv"}));
    // At least three listings: the first show, the relist after the tick, and the second show.
    EXPECT_GE(listed, 3);
}

// With nothing chosen, OK waits for a choice and no row looks chosen, even once the list has the
// focus; a refused entry never enables OK.
TEST(DialogSelectLoopback, OkWaitsForAChoiceAndNoRowLooksChosenBeforeOne) {
    // No entry here is saved, so nothing is preselected and OK starts disabled.
    TDialogSelectLoopbackForm form;
    TDialogSelectLoopback dialog(form);
    const TVirtualMix::Lister lister = [](bool whole) {
        if (whole) {
            return QList<TVMixChoice>{{"a", "Speakers", false, false}, {"b", "Headphones", true, false}};
        }
        return QList<TVMixChoice>{{"Firefox", "Firefox - tab", true, false},
                                  {"mpv", "mpv - song", true, false}};
    };
    dialog.FormShow(lister);
    dialog.show();
    // Waiting for exposure and activating the window lets the list take real keyboard focus, the
    // moment a view may make a row current.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    auto* list = dialog.findChild<QListWidget*>(QStringLiteral("ListBox1"));
    auto* ok = dialog.findChild<QPushButton*>(QStringLiteral("BitBtn1"));
    ASSERT_TRUE(list && ok);
    ASSERT_EQ(list->count(), 2);
    EXPECT_FALSE(ok->isEnabled());
    dialog.activateWindow();
    list->setFocus(Qt::TabFocusReason);
    QTest::qWait(20);
    EXPECT_EQ(list->currentItem(), nullptr) << "a row drawn as current looks chosen";
    EXPECT_TRUE(list->selectedItems().isEmpty());

    // OK's enabled state follows the selection both ways, with no click in between.
    list->item(1)->setSelected(true);
    EXPECT_TRUE(ok->isEnabled());
    list->item(1)->setSelected(false);
    EXPECT_FALSE(ok->isEnabled());

    // The outputs: the refused one selected is no choice.
    test::Click(dialog.findChild<QCheckBox*>(QStringLiteral("WholeOutput")));
    ASSERT_EQ(list->count(), 2);
    EXPECT_FALSE(ok->isEnabled());
    // The refused output selected alone keeps OK off; with the accepted one added, only its id "b"
    // ends in Chosen.
    list->item(0)->setSelected(true);
    EXPECT_FALSE(ok->isEnabled());
    list->item(1)->setSelected(true);
    EXPECT_TRUE(ok->isEnabled());
    test::Click(ok);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(form.Chosen, QStringList{"b"});
}

// The boxes come from Genre.ini in the program's folder; the test ticks them in an order unlike
// the file's, checks the joined field, then reopens to see the ticks kept.
TEST(GenreDlg, TicksInCreationOrderFillTheGenreAndSurviveTheNextShowing) {
    TGuiProgram p;
    TMainWindow& w = p.window();
    w.show();
    // A missing file reads as an empty list, which then fails the size check instead of crashing.
    const QStringList genres = ReadListFile(p.folder() + QStringLiteral("Genre.ini")).value_or(QStringList());
    ASSERT_GE(genres.size(), 3);

    // The dialog is modal: act on it once it shows.
    const auto whenShown = [&](std::function<void(TGenreDlg&)> act) {
        // The action is queued on the event loop before the opening click, because that click
        // stays inside the modal dialog's own loop, where the zero-delay timer then fires.
        QTimer::singleShot(0, &w, [&w, act] { act(w.genreDlg()); });
        // Button2 is reached through the binder, which maps the form's names to widgets.
        test::Click(qobject_cast<QPushButton*>(w.binder().widgetOf(QStringLiteral("Button2"))));
    };
    // press clicks a standard button of the dialog's button box, the same path a user takes.
    const auto press = [](TGenreDlg& dlg, QDialogButtonBox::StandardButton which) {
        dlg.findChild<QDialogButtonBox*>()->button(which)->click();
    };
    whenShown([&](TGenreDlg& dlg) {
        EXPECT_EQ(dlg.windowTitle(), p.form().Messages.text("MSG_GENRE_TITLE"));
        EXPECT_FALSE(dlg.windowTitle().isEmpty());
        EXPECT_EQ(dlg.boxes().size(), genres.size());
        // With fewer than three boxes the action cancels so the modal loop still ends; the count
        // check above has already failed.
        if (dlg.boxes().size() < 3) return press(dlg, QDialogButtonBox::Cancel);
        dlg.boxes()[2]->setChecked(true); // ticked first, but made later
        dlg.boxes()[0]->setChecked(true);
        press(dlg, QDialogButtonBox::Ok);
    });
    // The genres follow the boxes' order, 0 then 2, not the order they were ticked, joined with 、.
    EXPECT_EQ(p.model().EditGenre.text(), genres[0] + QStringLiteral("、") + genres[2]);

    // Ticks add to what the DJ typed, each genre once.
    p.model().EditGenre.setText(QStringLiteral("typed by hand、") + genres[2]);
    // No box changes here: OK with boxes 0 and 2 still ticked keeps the typed text and genres[2]
    // in place and appends only genres[0].
    whenShown([&](TGenreDlg& dlg) {
        if (dlg.boxes().size() < 3) return press(dlg, QDialogButtonBox::Cancel);
        press(dlg, QDialogButtonBox::Ok);
    });
    EXPECT_EQ(p.model().EditGenre.text(),
              QStringLiteral("typed by hand、") + genres[2] + QStringLiteral("、") + genres[0]);

    p.model().EditGenre.setText(QStringLiteral("typed by hand"));
    // Cancel leaves the field as set by the test, and the ticks from the earlier showings are
    // still there.
    whenShown([&](TGenreDlg& dlg) {
        EXPECT_EQ(dlg.boxes().size(), genres.size()); // no second set of boxes
        if (dlg.boxes().size() < 3) return press(dlg, QDialogButtonBox::Cancel);
        EXPECT_TRUE(dlg.boxes()[0]->isChecked());
        EXPECT_TRUE(dlg.boxes()[2]->isChecked());
        dlg.boxes()[1]->setChecked(true);
        press(dlg, QDialogButtonBox::Cancel);
    });
    EXPECT_EQ(p.model().EditGenre.text(), QStringLiteral("typed by hand"));

    // OK with every box unticked empties the genre, typed text and all.
    p.model().EditGenre.setText(QStringLiteral("typed by hand、") + genres[0]);
    // Unticking every box and pressing OK clears even hand-typed text, like the AddGenres case
    // with no ticks.
    whenShown([&](TGenreDlg& dlg) {
        for (QCheckBox* box : dlg.boxes())
            box->setChecked(false);
        press(dlg, QDialogButtonBox::Ok);
    });
    EXPECT_EQ(p.model().EditGenre.text(), QString());
}

TEST(GenreDlg, AddGenresKeepsWhatWasTypedAndAddsEachTickOnceAndNoTickIsNoGenre) {
    const struct {
        const char* typed;
        QStringList ticked;
        const char* field;
    } cases[] = {
        {"", {"Talk", "Music"}, "Talk、Music"},
        {"Jazz", {"Talk"}, "Jazz、Talk"},
        {"Jazz, Talk", {"Talk", "Rock"}, "Jazz、Talk、Rock"},
        {" 、 Jazz 、", {"Talk"}, "Jazz、Talk"},
        {"Jazz、Talk", {}, ""},
        {"", {}, ""},
    };
    // The cases show that ASCII commas and 、 both split typed text, blanks and empty pieces drop
    // out, a tick already typed is not added twice, and no ticks gives an empty field even with
    // text typed.
    for (const auto& c : cases)
        EXPECT_EQ(AddGenres(QString::fromUtf8(c.typed), c.ticked), QString::fromUtf8(c.field)) << c.typed;
}

// Both modes share one frameless, always-on-top 500 by 375 window and the version label; only
// About shows the OK button.
TEST(VersionDlg, SplashWithoutAndAboutBoxWithOk) {
    for (const auto mode : {TVersionDlg::Mode::Splash, TVersionDlg::Mode::About}) {
        TVersionDlg dlg(mode);
        dlg.show();
        EXPECT_EQ(dlg.size(), QSize(500, 375));
        EXPECT_TRUE(dlg.windowFlags().testFlag(Qt::FramelessWindowHint));
        EXPECT_TRUE(dlg.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        EXPECT_EQ(dlg.findChild<QLabel*>(QStringLiteral("LabelVersion"))->text(),
                  QStringLiteral("Version 1.25"));
        EXPECT_EQ(dlg.findChild<QPushButton*>(QStringLiteral("BitBtn1"))->isVisible(),
                  mode == TVersionDlg::Mode::About);
    }
}

TEST(QtFileFilter, PipeSeparatedPairsBecomeQtFilters) {
    // Description|pattern pairs become ";;"-joined Qt filters: ";" lists become space lists,
    // spaces after ";" drop, a description already holding parentheses is kept as is, "*.*" alone
    // becomes "*", and a description with no pattern gives nothing.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"All Files(*.*)|*.*", "All Files(*.*)"},
        {"Music files|*.mp3;*.ogg|Wave (*.wav)|*.wav", "Music files (*.mp3 *.ogg);;Wave (*.wav)"},
        {"AAC|*.aac; *.mp4", "AAC (*.aac *.mp4)"},
        {"All files|*.*", "All files (*)"},
        {"", ""},
        {"Lonely description", ""},
    };
    // Only the first filter of the player's open dialog is compared, cut out with section on ";;":
    // the audio patterns, then the playlist patterns, none repeated.
    for (const auto& c : cases)
        EXPECT_EQ(QtFileFilter(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
    // The player's open dialog offers what the player plays and its playlists, each pattern once.
    EXPECT_EQ(
        QtFileFilter(TInternalPlayer::OpenFilter(QStringLiteral("Music files"), QStringLiteral("Playlists"),
                                                 QStringLiteral("All files")))
            .section(QStringLiteral(";;"), 0, 0),
        QStringLiteral("Music files (*.mp3 *.ogg *.flac *.opus *.m4a *.aac *.mp4 *.wav *.wma *.mid *.midi "
                       "*.m3u *.m3u8 *.pls)"));
}

} // namespace
