// The playlist on the "インターナル" page: files dropped from the file manager land in the player's
// list and its rows, and a double-click plays the row.
#include "gui/support/guiprogram.h"
#include "ui/playlistview.h"

#include <QDropEvent>
#include <QElapsedTimer>
#include <QMimeData>
#include <QProcess>
#include <QSlider>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

using namespace kz;
using kz::test::TGuiProgram;

namespace {

bool makeWave(const QString& path, double seconds = 0.3) {
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"),
                  QStringLiteral("lavfi"), QStringLiteral("-i"),
                  QStringLiteral("sine=duration=%1").arg(seconds), path});
    return ffmpeg.waitForFinished(20000) && ffmpeg.exitCode() == 0;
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
