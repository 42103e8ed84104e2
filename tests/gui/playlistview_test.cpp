// The playlist on the "インターナル" page: files dropped from the file manager land in the player's
// list and its rows, a double-click or Enter plays the row, Space holds and goes on, Delete
// removes; the playing row is marked apart from the selection and play stops cleanly at the end;
// the columns fit their text; continuous and repeat are kept in setting.ini.
#include "../support/tonefile.h"
#include "gui/support/guiprogram.h"
#include "ui/binder.h"
#include "ui/playlistview.h"
#include "ui/qttranslations.h"

#include <QComboBox>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QMimeData>
#include <QProcess>
#include <QSlider>
#include <QStyle>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QUrl>
#include <gtest/gtest.h>

using namespace kz;
using kz::test::TGuiProgram;

namespace {

bool makeWave(const QString& path, double seconds = 0.3) {
    return kz::test::MakeToneFile(path, seconds);
}

// The program with its window and its "インターナル" page in front, the list filled with `files`.
struct TPlayerWindow {
    explicit TPlayerWindow(const QStringList& files, const QByteArray& settingIni = {}) : p(settingIni) {
        p.window().show();
        list = p.window().findChild<TPlayListView*>(QStringLiteral("ListView1"));
        auto* pages = p.window().findChild<QTabWidget*>(QStringLiteral("Page95Control1"));
        if (!list || !pages) return;
        pages->setCurrentWidget(list->parentWidget()->parentWidget());
        player().InternalListAdd(files);
        player().waitAdded(10000);
        QTest::qWait(20);
    }
    TInternalPlayer& player() { return p.form().Player; }
    QTreeWidgetItem* row(int i) { return list->topLevelItem(i); }
    bool marked(int i) { return row(i)->font(0).bold() && !row(i)->icon(0).isNull(); }
    // The rows marked as playing.
    QList<int> markedRows() {
        QList<int> rows;
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            if (row(i)->font(0).bold() || !row(i)->icon(0).isNull()) rows << i;
        return rows;
    }
    // Plays past the end of the open track, then the player's clock ticks.
    void runOut() {
        player().seekSeconds(60);
        player().Timer1Timer();
    }

    TGuiProgram p;
    TPlayListView* list = nullptr;
};

QStringList makeWaves(const QTemporaryDir& dir, const QStringList& names) {
    QStringList paths;
    for (const QString& name : names) {
        paths << dir.filePath(name + QStringLiteral(".wav"));
        if (!makeWave(paths.last())) return {};
    }
    return paths;
}

TEST(PlayListView, ThePlayingRowIsMarkedApartFromTheSelectionAndFollowed) {
    QTemporaryDir media;
    const QStringList waves = makeWaves(media, {QStringLiteral("a"), QStringLiteral("b")});
    ASSERT_EQ(waves.size(), 2);
    QStringList files = waves;
    for (int i = 0; i < 40; ++i) // more rows than the list shows
        files << waves[0];
    TPlayerWindow w(files);
    ASSERT_TRUE(w.list);
    ASSERT_EQ(w.list->topLevelItemCount(), 42);

    w.list->setCurrentItem(w.row(0));
    QTest::keyClick(w.list, Qt::Key_Return);
    EXPECT_EQ(w.player().CurrentTrack, 0);
    EXPECT_EQ(w.markedRows(), QList<int>{0});
    EXPECT_TRUE(w.marked(0)) << "bold with the play icon";

    // The DJ picks the next track to play; the marker stays on the one that plays.
    QTest::mouseClick(w.list->viewport(), Qt::LeftButton, {}, w.list->visualItemRect(w.row(1)).center());
    EXPECT_TRUE(w.row(1)->isSelected());
    EXPECT_EQ(w.markedRows(), QList<int>{0});

    // A track far down starts: its row comes into sight, the selection stays.
    QString error;
    ASSERT_TRUE(w.player().playIndex(41, &error)) << error.toStdString();
    EXPECT_EQ(w.markedRows(), QList<int>{41});
    EXPECT_TRUE(w.list->viewport()->rect().contains(w.list->visualItemRect(w.row(41))));
    EXPECT_TRUE(w.row(1)->isSelected());
    EXPECT_EQ(w.player().SelectedRow, 1);

    // The marker moves with its entry when the list is reordered above it.
    w.player().moveEntry(40, 0);
    EXPECT_EQ(w.markedRows(), QList<int>{41});
    w.player().moveEntry(41, 2);
    EXPECT_EQ(w.markedRows(), QList<int>{2});
}

// Enter plays the row under the cursor, Space holds and goes on (the player's stop keeps the
// place), and with nothing open plays the selected row; Delete removes the selected row.
TEST(PlayListView, EnterSpaceAndDelete) {
    QTemporaryDir media;
    const QStringList files =
        makeWaves(media, {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    ASSERT_EQ(files.size(), 3);
    TPlayerWindow w(files);
    ASSERT_TRUE(w.list);
    TInternalPlayer& player = w.player();
    w.list->setFocus();

    w.list->setCurrentItem(w.row(1));
    QTest::keyClick(w.list, Qt::Key_Space);
    EXPECT_TRUE(player.isPlaying()) << "nothing open: Space plays the selected row";
    EXPECT_EQ(player.CurrentTrack, 1);

    player.seekSeconds(0.1);
    QTest::keyClick(w.list, Qt::Key_Space);
    EXPECT_FALSE(player.isPlaying());
    EXPECT_NEAR(player.positionSeconds(), 0.1, 0.01) << "held where it was";
    EXPECT_TRUE(w.row(1)->font(0).bold()) << "a held track is still the one on the list";
    QTest::keyClick(w.list, Qt::Key_Space);
    EXPECT_TRUE(player.isPlaying());
    EXPECT_NEAR(player.positionSeconds(), 0.1, 0.01) << "goes on from there";

    w.list->setCurrentItem(w.row(2));
    QTest::keyClick(w.list, Qt::Key_Enter); // the keypad's
    EXPECT_EQ(player.CurrentTrack, 2);
    QTest::keyClick(w.list, Qt::Key_Return);
    EXPECT_EQ(player.CurrentTrack, 2);
    EXPECT_TRUE(player.isPlaying());

    w.list->setCurrentItem(w.row(0));
    QTest::keyClick(w.list, Qt::Key_Delete);
    ASSERT_EQ(w.list->topLevelItemCount(), 2);
    EXPECT_EQ(w.row(0)->text(0), QStringLiteral("b"));
    EXPECT_EQ(w.markedRows(), QList<int>{1}) << "the playing track's row moved up";
}

// At the end of the list the player stops: not playing, the engine no longer sends it to the
// DJ's ear, no row marked; the title goes or stays as [Player] KeepTitleAtEnd says, and so does
// the now-playing text (an empty one is never sent by itself).
TEST(PlayListView, PlayStopsAtTheEndOfTheListAndTheTitleFollowsTheSetting) {
    QTemporaryDir media;
    const QStringList files = makeWaves(media, {QStringLiteral("first"), QStringLiteral("last")});
    ASSERT_EQ(files.size(), 2);
    const struct {
        const char* ini;
        QString title; // after the end
    } cases[] = {
        {"", QString()},
        {"[Player]\nKeepTitleAtEnd=0\n", QString()},
        {"[Player]\nKeepTitleAtEnd=1\n", QStringLiteral("last")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ini);
        TPlayerWindow w(files, QByteArray(c.ini));
        ASSERT_TRUE(w.list);
        TInternalPlayer& player = w.player();
        TMainForm& f = w.p.model();
        f.SelectMetaSource.setItemIndex(msInternal);
        f.ToolCont.setDown(true);
        w.list->setCurrentItem(w.row(0));
        QTest::keyClick(w.list, Qt::Key_Return);
        w.runOut();
        ASSERT_EQ(player.CurrentTrack, 1) << "continuous play went on";
        EXPECT_TRUE(player.isPlaying());
        w.p.form().NowPlaying.Timer3Timer();
        EXPECT_EQ(f.EditMetaData.text(), QStringLiteral("last"));

        w.runOut();
        EXPECT_FALSE(player.isPlaying());
        EXPECT_FALSE(w.p.form().Engine.PlayerPlaying.load()) << "still playing at the end";
        EXPECT_EQ(w.markedRows(), QList<int>{});
        EXPECT_EQ(player.CurrentTrackInfo ? player.CurrentTrackInfo->Title : QString(), c.title);
        w.p.form().NowPlaying.Timer3Timer();
        EXPECT_EQ(f.EditMetaData.text(), c.title);

        // Play again: the track from its start, with its title.
        player.InternalPlay();
        EXPECT_TRUE(player.isPlaying());
        ASSERT_TRUE(player.CurrentTrackInfo);
        EXPECT_EQ(player.CurrentTrackInfo->Title, QStringLiteral("last"));
        EXPECT_EQ(w.markedRows(), QList<int>{1});
    }
}

// The title takes the room the artist and the length leave; a title longer than that is cut with
// "…" and shows whole in its tooltip.
TEST(PlayListView, ColumnsFitTheTextAndACutTitleShowsWholeInItsTooltip) {
    QTemporaryDir media;
    const QString longTitle =
        QStringLiteral("A title far longer than the list is wide, as live recordings often have");
    const QStringList files = makeWaves(media, {QStringLiteral("short"), longTitle});
    ASSERT_EQ(files.size(), 2);
    TPlayerWindow w(files);
    ASSERT_TRUE(w.list);
    QHeaderView* head = w.list->header();
    const QFontMetrics metrics(w.list->font());
    const auto titleWidth = [&] { return head->sectionSize(0); };
    EXPECT_EQ(titleWidth() + head->sectionSize(1) + head->sectionSize(2), w.list->viewport()->width());
    EXPECT_GT(titleWidth(), metrics.horizontalAdvance(QStringLiteral("short")) + 40)
        << "the title column is cut to a few characters";
    EXPECT_GE(head->sectionSize(2), metrics.horizontalAdvance(w.row(0)->text(2)));
    EXPECT_LT(titleWidth(), metrics.horizontalAdvance(longTitle)) << "the long title fits: no cut to test";
    EXPECT_EQ(w.row(1)->toolTip(0), longTitle);
    EXPECT_EQ(w.list->textElideMode(), Qt::ElideRight);

    // A wider window: the title gets the room.
    const int before = titleWidth();
    w.p.window().resize(w.p.window().width() + 300, w.p.window().height());
    QTest::qWait(50);
    if (w.list->viewport()->width() > before + head->sectionSize(1) + head->sectionSize(2)) {
        EXPECT_GT(titleWidth(), before);
    }
    EXPECT_EQ(titleWidth() + head->sectionSize(1) + head->sectionSize(2), w.list->viewport()->width());
}

// Nothing the view shows in a cell or header is cut: the text fits the section less the style's
// margins on both sides.
bool fits(const QFont& font, const QString& text, int width, int margin) {
    return QFontMetrics(font).elidedText(text, Qt::ElideRight, width - 2 * margin) == text;
}

// The playing row is bold and measured as such: its artist and length are whole, and so is the
// header "Length" in either language, also after the language changes under a filled list.
TEST(PlayListView, TheBoldPlayingRowAndTheHeadersAreWholeInEitherLanguage) {
    QTemporaryDir media;
    const QString path = media.filePath(QStringLiteral("song.flac"));
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"),
                  QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("sine=duration=1"),
                  QStringLiteral("-metadata"), QStringLiteral("artist=Björk Ångström"),
                  QStringLiteral("-metadata"), QStringLiteral("title=Hyperballad"), path});
    ASSERT_TRUE(ffmpeg.waitForFinished(20000) && ffmpeg.exitCode() == 0);
    const struct {
        const char* language;
        const char* switchTo; // the language list's choice after the start; null: none
        const char* lengthHeader;
    } cases[] = {
        {"Japanese.lng", nullptr, "長さ"},
        {"English.lng", nullptr, "Length"},
        {"Japanese.lng", "English", "Length"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.language) + (c.switchTo ? " then English" : ""));
        TPlayerWindow w({path}, QByteArray("[ETC]\r\nLanguage=") + c.language + "\r\n");
        ASSERT_TRUE(w.list);
        if (c.switchTo) {
            auto* combo =
                qobject_cast<QComboBox*>(w.p.window().binder().widgetOf(QStringLiteral("ComboLanguage")));
            ASSERT_TRUE(combo);
            // As the DJ chooses: the keys move the list's choice.
            const int at = combo->findText(QString::fromLatin1(c.switchTo));
            ASSERT_GE(at, 0);
            for (int step = 0; step < 10 && combo->currentIndex() != at; ++step)
                QTest::keyClick(combo, combo->currentIndex() > at ? Qt::Key_Up : Qt::Key_Down);
            QTest::qWait(20);
        }
        ASSERT_EQ(w.row(0)->text(1), QStringLiteral("Björk Ångström"));
        w.list->setCurrentItem(w.row(0));
        QTest::keyClick(w.list, Qt::Key_Return);
        ASSERT_TRUE(w.marked(0));
        QTest::qWait(20);
        const int cellMargin =
            w.list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, w.list) + 1;
        QHeaderView* head = w.list->header();
        for (const int column : {1, 2}) {
            SCOPED_TRACE(column);
            EXPECT_TRUE(
                fits(w.row(0)->font(column), w.row(0)->text(column), head->sectionSize(column), cellMargin))
                << w.row(0)->text(column).toStdString() << " in " << head->sectionSize(column);
        }
        const QString header = w.list->headerItem()->text(2);
        EXPECT_EQ(header, QString::fromUtf8(c.lengthHeader));
        const int headerMargin = head->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, head);
        EXPECT_TRUE(fits(head->font(), header, head->sectionSize(2), headerMargin))
            << header.toStdString() << " in " << head->sectionSize(2);
        EXPECT_EQ(head->sectionSize(0) + head->sectionSize(1) + head->sectionSize(2),
                  w.list->viewport()->width());
    }
    ui::UseQtTranslations(QStringLiteral("en"));
}

// The load of a playlist from the list's menu and the open button both ask through the program's
// boxes (scripted here): a playlist brings its entries.
TEST(PlayListView, TheOpenButtonTakesAPlaylistAsItsEntries) {
    QTemporaryDir media;
    const QStringList waves = makeWaves(media, {QStringLiteral("one"), QStringLiteral("two")});
    ASSERT_EQ(waves.size(), 2);
    const QString show = media.filePath(QStringLiteral("show.m3u8"));
    QFile list(show);
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    list.write("#EXTM3U\none.wav\ntwo.wav\n");
    list.close();
    TPlayerWindow w({waves[1]});
    ASSERT_TRUE(w.list);
    auto* open = w.p.window().findChild<QToolButton*>(QStringLiteral("ToolOpen"));
    ASSERT_TRUE(open);
    w.p.dialogs.answerText(show);
    w.p.dialogs.answer(DialogAnswer::No);
    open->click();
    ASSERT_TRUE(w.player().waitAdded(10000));
    QTest::qWait(20);
    QStringList rows;
    for (int i = 0; i < w.list->topLevelItemCount(); ++i)
        rows << w.row(i)->text(0) + u' ' + w.row(i)->text(2);
    EXPECT_EQ(rows, (QStringList{QStringLiteral("two 00:00"), QStringLiteral("one 00:00"),
                                 QStringLiteral("two 00:00")}));
}

// A row that cannot be played: the message bar says why; the playing row stays marked.
TEST(PlayListView, PlayOnARowThatCannotBePlayedIsSaidInTheMessageBar) {
    QTemporaryDir media;
    const QStringList waves = makeWaves(media, {QStringLiteral("good")});
    ASSERT_EQ(waves.size(), 1);
    const QString broken = media.filePath(QStringLiteral("broken.mp3"));
    QFile junk(broken);
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(4096, 'x'));
    junk.close();
    TPlayerWindow w({waves[0], broken});
    ASSERT_TRUE(w.list);
    w.list->setFocus();
    w.list->setCurrentItem(w.row(0));
    QTest::keyClick(w.list, Qt::Key_Return);
    ASSERT_TRUE(w.player().isPlaying());
    w.list->setCurrentItem(w.row(1));
    auto* play = w.p.window().findChild<QToolButton*>(QStringLiteral("ToolPlay"));
    ASSERT_TRUE(play);
    play->click();
    QTest::qWait(20);
    EXPECT_TRUE(w.p.messages.text().contains(QStringLiteral("broken.mp3")))
        << w.p.messages.text().toStdString();
    EXPECT_TRUE(w.player().isPlaying());
    EXPECT_EQ(w.markedRows(), QList<int>{0});
}

// Continuous and repeat: distinct icons and tooltips, and their state is in setting.ini for the
// next start.
TEST(PlayListView, ContinuousAndRepeatAreKeptForTheNextStart) {
    QByteArray saved;
    {
        TGuiProgram p;
        p.window().show();
        auto* continuous = p.window().findChild<QToolButton*>(QStringLiteral("ToolCont"));
        auto* repeat = p.window().findChild<QToolButton*>(QStringLiteral("ToolRepeat"));
        ASSERT_TRUE(continuous && repeat);
        EXPECT_FALSE(continuous->isChecked());
        EXPECT_NE(continuous->icon().cacheKey(), repeat->icon().cacheKey());
        // Not the transport's fast-forward (▶▶) nor a browser's reload.
        const auto image = [](const QIcon& icon) { return icon.pixmap(16, 16).toImage(); };
        EXPECT_NE(image(continuous->icon()),
                  image(p.window().style()->standardIcon(QStyle::SP_MediaSeekForward)));
        EXPECT_NE(image(repeat->icon()), image(p.window().style()->standardIcon(QStyle::SP_BrowserReload)));
        EXPECT_FALSE(continuous->icon().isNull());
        EXPECT_FALSE(repeat->icon().isNull());
        EXPECT_NE(continuous->toolTip(), repeat->toolTip());
        EXPECT_FALSE(continuous->toolTip().isEmpty());
        continuous->click();
        repeat->click();
        ASSERT_TRUE(p.model().ToolCont.down() && p.model().ToolRepeat.down());
        auto* save = p.window().findChild<QAbstractButton*>(QStringLiteral("ButtonSaveSetting"));
        ASSERT_TRUE(save);
        save->click();
        QFile file(p.folder() + QStringLiteral("setting.ini"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        saved = file.readAll();
    }
    EXPECT_TRUE(saved.contains("[Player]"));
    EXPECT_TRUE(saved.contains("\nContinuous=1") && saved.contains("\nRepeat=1")) << saved.toStdString();
    for (const bool repeatOn : {true, false}) {
        QByteArray ini = saved;
        if (!repeatOn) ini.replace("\nRepeat=1", "\nRepeat=0");
        TGuiProgram p(ini);
        p.window().show();
        EXPECT_TRUE(p.model().ToolCont.down());
        EXPECT_EQ(p.model().ToolRepeat.down(), repeatOn);
        EXPECT_TRUE(p.window().findChild<QToolButton*>(QStringLiteral("ToolCont"))->isChecked());
        EXPECT_EQ(p.window().findChild<QToolButton*>(QStringLiteral("ToolRepeat"))->isChecked(), repeatOn);
    }
}

TEST(PlayListView, DroppedFilesBecomeRowsAndADoubleClickPlaysOne) {
    QTemporaryDir media;
    QList<QUrl> urls;
    for (const char* name : {"first.wav", "second.wav"}) {
        const QString path = media.filePath(QString::fromLatin1(name));
        ASSERT_TRUE(makeWave(path));
        urls << QUrl::fromLocalFile(path);
    }
    TGuiProgram p;
    p.window().show();
    auto* list = p.window().findChild<TPlayListView*>(QStringLiteral("ListView1"));
    ASSERT_TRUE(list);

    QMimeData mime;
    mime.setUrls(urls);
    const QPoint at = list->viewport()->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list->viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted()) << "files from the file manager are welcome";
    QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list->viewport(), &drop);
    ASSERT_TRUE(p.form().Player.waitAdded(10000));
    QTest::qWait(50);
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(list->topLevelItem(1)->text(0), QStringLiteral("second"));

    // The page must show for a click to land on the row.
    auto* pages = p.window().findChild<QTabWidget*>(QStringLiteral("Page95Control1"));
    ASSERT_TRUE(pages);
    pages->setCurrentWidget(list->parentWidget()->parentWidget());
    QTest::qWait(20);
    QTreeWidgetItem* row = list->topLevelItem(1);
    list->setCurrentItem(row);
    EXPECT_EQ(p.form().Player.SelectedRow, 1);
    const QRect cell = list->visualItemRect(row);
    // A double-click is a press, a release and a second press that the view sees as the double one.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    EXPECT_EQ(p.form().Player.CurrentTrack, 1);
    ASSERT_TRUE(p.form().Player.CurrentTrackInfo);
    EXPECT_EQ(p.form().Player.CurrentTrackInfo->Title, QStringLiteral("second"));

    // A mime payload without local files is refused.
    QMimeData text;
    text.setText(QStringLiteral("not a file"));
    QDragEnterEvent refused(at, Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list->viewport(), &refused);
    EXPECT_FALSE(refused.isAccepted());
}

// The seek bar: held, the player's clock does not pull it back, and it seeks where it is let go;
// a click on its track and the keys seek at once.
TEST(PlayListView, SeekBarHeldStaysAndKeysAndClicksSeek) {
    QTemporaryDir media;
    const QString path = media.filePath(QStringLiteral("long.wav"));
    ASSERT_TRUE(makeWave(path, 60));
    TGuiProgram p;
    p.window().show();
    TInternalPlayer& player = p.form().Player;
    player.InternalListAdd({path});
    ASSERT_TRUE(player.waitAdded(10000));
    auto* pages = p.window().findChild<QTabWidget*>(QStringLiteral("Page95Control1"));
    auto* bar = p.window().findChild<QSlider*>(QStringLiteral("YTrackBar1"));
    ASSERT_TRUE(pages && bar);
    pages->setCurrentWidget(bar->parentWidget()->parentWidget());
    player.SelectedRow = 0;
    player.ToolPlayClick();
    player.Timer1Timer();
    ASSERT_EQ(bar->maximum(), 60000);

    const auto seconds = [&] { return player.positionSeconds(); };
    // Held at 40 s while the clock ticks, then let go: play goes to 40 s.
    bar->setSliderDown(true);
    bar->setSliderPosition(40000);
    for (int i = 0; i < 3; ++i)
        player.Timer1Timer();
    EXPECT_EQ(bar->sliderPosition(), 40000) << "the clock pulled the held bar back";
    bar->setSliderDown(false);
    EXPECT_NEAR(seconds(), 40, 1.0);

    // Keys and a click on the track, on the bar with the focus.
    bar->setFocus();
    const struct {
        const char* what;
        std::function<void()> act;
        double before, after; // the position moves from before to after
    } steps[] = {
        {"End", [&] { QTest::keyClick(bar, Qt::Key_End); }, 40, 60},
        {"Home", [&] { QTest::keyClick(bar, Qt::Key_Home); }, 60, 0},
        {"Right", [&] { QTest::keyClick(bar, Qt::Key_Right); }, 0, bar->singleStep() / 1000.0},
        {"Page Up", [&] { QTest::keyClick(bar, Qt::Key_PageUp); }, 0, bar->pageStep() / 1000.0},
        {"a click right of the handle",
         [&] { QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() - 3, bar->height() / 2)); },
         bar->pageStep() / 1000.0, 55},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        player.seekBarTo(int(s.before * 1000));
        s.act();
        if (s.after > s.before)
            EXPECT_GT(seconds(), s.before + 0.5);
        else
            EXPECT_LT(seconds(), s.before - 0.5);
        EXPECT_NEAR(bar->value() / 1000.0, seconds(), 1.0);
    }
}

} // namespace
