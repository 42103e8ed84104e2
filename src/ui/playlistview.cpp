#include "ui/playlistview.h"

#include "core/errorpath.h"
#include "player/internalplayer.h"
#include "ui/binder.h"

#include <QAbstractSlider>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressDialog>
#include <QUrl>

namespace kz {
namespace {

QStringList localFiles(const QMimeData* mime) {
    QStringList paths;
    if (!mime || !mime->hasUrls()) return paths;
    for (const QUrl& url : mime->urls())
        if (url.isLocalFile()) paths << url.toLocalFile();
    return paths;
}

} // namespace

TPlayListView::TPlayListView(QWidget* parent) : QTreeWidget(parent) {
    setRootIsDecorated(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
}

void TPlayListView::attach(TInternalPlayer& player, TBinder& binder) {
    m_player = &player;
    connect(&player, &TInternalPlayer::playListChanged, this, &TPlayListView::refill);
    connect(this, &QTreeWidget::itemSelectionChanged, this, [this] {
        const QList<QTreeWidgetItem*> rows = selectedItems();
        m_player->SelectedRow = rows.isEmpty() ? -1 : indexOfTopLevelItem(rows.first());
    });
    connect(this, &QTreeWidget::itemDoubleClicked, this,
            [this] { guarded([this] { m_player->ListView1DblClick(); }); });

    // Many files: a progress dialog the DJ may cancel.
    auto* progress = new QProgressDialog(this);
    progress->setAutoClose(true);
    progress->setMinimumDuration(500);
    progress->reset();
    connect(&player, &TInternalPlayer::addProgress, progress, [progress](int done, int total) {
        progress->setMaximum(total);
        progress->setValue(done);
    });
    connect(progress, &QProgressDialog::canceled, this, [this] { m_player->cancelAdding(); });

    // The seek bar seeks when it is let go, not on every step of a drag; a click on its track, the
    // arrow and page keys and the wheel seek at once. The player's clock leaves the bar alone while
    // the DJ holds it (the binder does not repaint a held slider), so the seek goes where it was let go.
    binder.on(QStringLiteral("YTrackBar1"), [] {});
    if (auto* bar = qobject_cast<QAbstractSlider*>(binder.widgetOf(QStringLiteral("YTrackBar1")))) {
        const auto seekTo = [this](int position) {
            guarded([this, position] { m_player->seekBarTo(position); });
        };
        bar->setSingleStep(5000); // the arrow keys: 5 s
        bar->setPageStep(30000);  // page keys and a click on the track: 30 s
        connect(bar, &QAbstractSlider::sliderReleased, this,
                [bar, seekTo] { seekTo(bar->sliderPosition()); });
        connect(bar, &QAbstractSlider::actionTriggered, this, [bar, seekTo](int) {
            if (!bar->isSliderDown()) seekTo(bar->sliderPosition());
        });
    }
    refill();
}

void TPlayListView::refill() {
    if (!m_player) return;
    const int selected = m_player->SelectedRow;
    const QSignalBlocker block(this);
    clear();
    QList<QTreeWidgetItem*> rows;
    for (const TTrackInfo& t : m_player->PlayList())
        rows << new QTreeWidgetItem(QStringList{t.Title, t.Artist, t.Length});
    addTopLevelItems(rows);
    if (selected >= 0 && selected < rows.size())
        rows[selected]->setSelected(true);
    else
        m_player->SelectedRow = -1;
}

void TPlayListView::contextMenuEvent(QContextMenuEvent* event) {
    if (!m_player) return;
    TInternalPlayer& player = *m_player;
    QMenu menu(this);
    menu.addAction(tr("Add a folder with its sub-folders..."), this, [this, &player] {
        const QString folder = QFileDialog::getExistingDirectory(this);
        if (!folder.isEmpty()) player.InternalListAdd({folder}, true);
    });
    menu.addAction(tr("Import a playlist..."), this, [this, &player] {
        const QString file =
            QFileDialog::getOpenFileName(this, QString(), QString(), tr("Playlists (*.m3u *.m3u8 *.pls)"));
        QString error;
        if (!file.isEmpty() && !player.ImportPlayList(file, &error))
            QMessageBox::warning(this, QString(), error);
    });
    menu.addAction(tr("Export the playlist..."), this, [this, &player] {
        const QString file = QFileDialog::getSaveFileName(this, QString(), QString(),
                                                          tr("M3U8 (*.m3u8);;M3U (*.m3u);;PLS (*.pls)"));
        QString error;
        if (!file.isEmpty() && !player.ExportPlayList(file, &error))
            QMessageBox::warning(this, QString(), error);
    });
    menu.addSeparator();
    menu.addAction(tr("Clear the list"), this, [&player] { player.clear(); });
    menu.exec(event->globalPos());
}

void TPlayListView::dragEnterEvent(QDragEnterEvent* event) {
    if (event->source() == this || !localFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void TPlayListView::dragMoveEvent(QDragMoveEvent* event) {
    if (event->source() == this || !localFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void TPlayListView::dropEvent(QDropEvent* event) {
    if (!m_player) return;
    TInternalPlayer& player = *m_player;
    if (event->source() == this) {
        // A row dragged to another place: the player's list moves, then the view shows it.
        const int from = player.SelectedRow;
        QTreeWidgetItem* target = itemAt(event->position().toPoint());
        int to = target ? indexOfTopLevelItem(target) : topLevelItemCount() - 1;
        if (from >= 0 && to >= 0 && from != to) {
            player.moveEntry(from, to);
            player.SelectedRow = to;
            refill();
        }
        event->setDropAction(Qt::IgnoreAction); // the view never moves items itself
        event->accept();
        return;
    }
    const QStringList files = localFiles(event->mimeData());
    guarded([&] { player.DropFiles(files); });
    event->acceptProposedAction();
}

} // namespace kz
