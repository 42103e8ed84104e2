#pragma once
// The "RSS" page's two views: the feed list (`ListView2`, which also takes dropped links) and the
// feed page (`UIWebBrowser1`). The page shows HTML from memory only: it loads no resource at all
// (no file, no remote image, no style sheet), runs no script, and hands clicked links to the
// feed reader, which opens only http, https and mailto addresses in the desktop's browser.
//
// Threads: main thread only.
#include <QTextBrowser>
#include <QTreeWidget>

namespace kz {

class TFeeds;
class TControlModel;

class TFeedListView : public QTreeWidget {
    Q_OBJECT
public:
    explicit TFeedListView(QWidget* parent = nullptr);
    void attach(TFeeds& feeds, TControlModel& model);

protected:
    // OPML import and export of the subscriptions.
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void refill();
    TFeeds* m_feeds = nullptr;
    TControlModel* m_model = nullptr;
};

// UIWebBrowser1: this view's name (names table in docs/ARCHITECTURE.md)
class TFeedBrowser : public QTextBrowser {
    Q_OBJECT
public:
    explicit TFeedBrowser(QWidget* parent = nullptr);
    void attach(TFeeds& feeds);
    // Nothing, for every resource a page names.
    QVariant loadResource(int type, const QUrl& name) override;
    // Resources asked for so far (none of them was loaded).
    int resourceRequests() const { return m_requests; }

private:
    int m_requests = 0;
};

} // namespace kz
