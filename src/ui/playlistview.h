#pragma once
// The playlist of the "インターナル" page: the rows of the player's list, the selection the
// tool buttons act on, double-click to play, drag to reorder, files and folders dropped from the
// file manager, a progress dialog while many files are read, and the seek bar's release.
//
// Threads: main thread only.
#include <QTreeWidget>

namespace kz {

class TBinder;
class TInternalPlayer;

class TPlayListView : public QTreeWidget {
    Q_OBJECT
public:
    explicit TPlayListView(QWidget* parent = nullptr);
    // Shows the player's list and wires the page's list and seek bar to it.
    void attach(TInternalPlayer& player, TBinder& binder);

protected:
    // Folders with their sub-folders, playlist files in and out, clearing the list.
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void refill();
    TInternalPlayer* m_player = nullptr;
};

} // namespace kz
