// The playlist on the "インターナル" page: files dropped from the file manager land in the player's
// list and its rows, and a double-click plays the row.
#include "gui/support/guiprogram.h"
#include "ui/playlistview.h"

#include <QDropEvent>
#include <QElapsedTimer>
#include <QMimeData>
#include <QProcess>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

using namespace kz;
using kz::test::TGuiProgram;

namespace {

bool makeWave(const QString& path) {
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"),
                  QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("sine=duration=0.3"), path});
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

} // namespace
