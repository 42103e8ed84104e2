#include "ui/playlistview.h"

#include "core/errorpath.h"
#include "player/internalplayer.h"
#include "ui/binder.h"

#include <QAbstractSlider>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressDialog>
#include <QStyle>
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

// The artist column takes at most this share of the list's width; the title keeps the rest.
constexpr double kArtistShare = 0.4;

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
    setUniformRowHeights(true);
    setTextElideMode(Qt::ElideRight);
    QHeaderView* head = header();
    head->setStretchLastSection(false);
    head->setMinimumSectionSize(24);
    head->setSectionResizeMode(QHeaderView::Interactive);
    // The headers' texts come with the language, after the rows may have been fitted.
    connect(model(), &QAbstractItemModel::headerDataChanged, this, &TPlayListView::fitColumns);
}

void TPlayListView::attach(TInternalPlayer& player, TBinder& binder,
                           std::function<QString(const char*)> text) {
    m_player = &player;
    m_text = std::move(text);
    connect(&player, &TInternalPlayer::playListChanged, this, &TPlayListView::refill);
    connect(&player, &TInternalPlayer::stateChanged, this, &TPlayListView::markPlaying);
    // A new track: its row comes into sight; the DJ's selection stays where it was.
    connect(&player, &TInternalPlayer::trackStarted, this, [this](int index) {
        markPlaying();
        if (QTreeWidgetItem* row = topLevelItem(index)) scrollToItem(row);
    });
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
    m_markedRow = -1;
    QList<QTreeWidgetItem*> rows;
    for (const TTrackInfo& t : m_player->PlayList()) {
        auto* row = new QTreeWidgetItem(QStringList{t.Title, t.Artist, t.Length});
        // The whole text where the column cuts it.
        for (int c = 0; c < 3; ++c)
            row->setToolTip(c, row->text(c));
        row->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
        rows << row;
    }
    addTopLevelItems(rows);
    if (selected >= 0 && selected < rows.size())
        rows[selected]->setSelected(true);
    else
        m_player->SelectedRow = -1;
    markPlaying();
    fitColumns();
}

void TPlayListView::markPlaying() {
    if (!m_player) return;
    const int playing = m_player->playingIndex();
    QFont font = this->font();
    const auto mark = [&](int index, bool on) {
        QTreeWidgetItem* row = topLevelItem(index);
        if (!row) return;
        font.setBold(on);
        for (int c = 0; c < columnCount(); ++c)
            row->setFont(c, font);
        // Held (stopped mid-track) shows the hold sign: Space or Play goes on from there.
        row->setIcon(0, !on                     ? QIcon()
                        : m_player->isPlaying() ? style()->standardIcon(QStyle::SP_MediaPlay)
                                                : style()->standardIcon(QStyle::SP_MediaPause));
    };
    const bool moved = m_markedRow != playing;
    if (moved) mark(m_markedRow, false);
    mark(playing, true);
    m_markedRow = playing;
    if (moved) fitColumns();
}

int TPlayListView::columnWidth(int column) {
    // The rows in sight, and the bold playing row wherever it is: it must not be cut where the
    // plain rows fit.
    int width = std::max(sizeHintForColumn(column), header()->sectionSizeHint(column));
    if (QTreeWidgetItem* row = topLevelItem(m_markedRow)) {
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        const QModelIndex index = indexFromItem(row, column);
        width = std::max(width, itemDelegateForIndex(index)->sizeHint(option, index).width());
    }
    return width;
}

void TPlayListView::fitColumns() {
    if (columnCount() < 3) return;
    // The length and the artist as wide as their text (the artist within its share), the title
    // the rest; the bold playing row is measured too, so it is not cut where the plain one fits.
    const int width = viewport()->width();
    const int length = columnWidth(2);
    const int artist = std::min(columnWidth(1), int(width * kArtistShare));
    header()->resizeSection(2, length);
    header()->resizeSection(1, artist);
    header()->resizeSection(0, std::max(header()->minimumSectionSize(), width - artist - length));
}

void TPlayListView::resizeEvent(QResizeEvent* event) {
    QTreeWidget::resizeEvent(event);
    fitColumns();
}

namespace {

bool isListKey(const QKeyEvent& key) {
    if (key.modifiers() & ~Qt::KeypadModifier) return false;
    switch (key.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
    case Qt::Key_Delete:
        return true;
    default:
        return false;
    }
}

} // namespace

bool TPlayListView::event(QEvent* event) {
    // Enter is also the window's shortcut for its default button: on the list it plays the row.
    if (event->type() == QEvent::ShortcutOverride && m_player && isListKey(*static_cast<QKeyEvent*>(event))) {
        event->accept();
        return true;
    }
    return QTreeWidget::event(event);
}

void TPlayListView::keyPressEvent(QKeyEvent* event) {
    if (!m_player || !isListKey(*event)) return QTreeWidget::keyPressEvent(event);
    TInternalPlayer& player = *m_player;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // The row under the keyboard's cursor, as a double-click on it.
        if (QTreeWidgetItem* row = currentItem()) {
            player.SelectedRow = indexOfTopLevelItem(row);
            guarded([&player] { player.ListView1DblClick(); });
        }
        break;
    case Qt::Key_Space:
        guarded([&player] { player.PlayPause(); });
        break;
    default: // Delete
        guarded([&player] { player.ToolDeleteClick(); });
        break;
    }
    event->accept();
}

void TPlayListView::contextMenuEvent(QContextMenuEvent* event) {
    if (!m_player) return;
    TInternalPlayer& player = *m_player;
    QMenu menu(this);
    menu.addAction(m_text("MSG_LIST_ADD_FOLDER"), this, [this, &player] {
        const QString folder = QFileDialog::getExistingDirectory(this);
        if (!folder.isEmpty()) player.InternalListAdd({folder}, true);
    });
    // Through the program's boxes: the replace-or-add question is the one the remote answers too.
    menu.addAction(m_text("MSG_LIST_IMPORT"), this,
                   [&player] { guarded([&player] { player.LoadPlayListClick(); }); });
    menu.addAction(m_text("MSG_LIST_EXPORT"), this, [this, &player] {
        const QString file = QFileDialog::getSaveFileName(
            this, QString(), QString(), QStringLiteral("M3U8 (*.m3u8);;M3U (*.m3u);;PLS (*.pls)"));
        QString error;
        if (!file.isEmpty() && !player.ExportPlayList(file, &error))
            QMessageBox::warning(this, QString(), error);
    });
    menu.addSeparator();
    menu.addAction(m_text("MSG_LIST_CLEAR"), this, [&player] { player.clear(); });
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
