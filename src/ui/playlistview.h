#pragma once
// The playlist of the "インターナル" page: the rows of the player's list, the selection the
// tool buttons act on, the playing row marked (bold, a play icon) apart from the selection and
// scrolled to when its track starts, double-click or Enter to play, Space to play or hold, Delete
// to remove, drag to reorder, files and folders dropped from the file manager, a progress dialog
// while many files are read, and the seek bar's release. Columns fit their text: the title takes
// the room left, a cut text shows whole in its tooltip; the bold playing row and the header (in
// either language) are measured too.
//
// Threads: main thread only.
#include <QTreeWidget>

#include <functional>

namespace kz {

class TBinder;
class TInternalPlayer;

class TPlayListView : public QTreeWidget {
    Q_OBJECT
public:
    explicit TPlayListView(QWidget* parent = nullptr);
    // Shows the player's list and wires the page's list and seek bar to it; `text` gives the
    // window's language for a message key (the list's menu).
    void attach(TInternalPlayer& player, TBinder& binder, std::function<QString(const char*)> text);

protected:
    // Folders with their sub-folders, playlist files in and out, clearing the list.
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refill();
    // Bold and the play (or hold) icon on the player's row, plain on every other.
    void markPlaying();
    void fitColumns();
    // The width column 1 or 2 needs: its header, the rows in sight and the playing row.
    int columnWidth(int column);
    TInternalPlayer* m_player = nullptr;
    std::function<QString(const char*)> m_text;
    int m_markedRow = -1;
};

} // namespace kz
