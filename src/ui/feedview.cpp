/*
 * Fills the RSS page's feed list from the control model's RSSList and forwards clicks, double
 * clicks, drops and the context menu's OPML actions to TFeeds, each wrapped in guarded. The feed
 * page shows FeedView through ViewableFeedHtml and answers every resource request with nothing,
 * only counting it. Its document routes its own requests to the view as well. Until attach is
 * called, refill, the context menu and drops do nothing.
 */
#include "ui/feedview.h"

#include "core/errorpath.h"
#include "feeds/feedpage.h"
#include "feeds/feeds.h"
#include "settings/controlmodel.h"
#include "settings/messages.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QMenu>
#include <QMimeData>
#include <QStyle>
#include <QTextDocument>

namespace kz {
namespace {

// The document itself refuses every resource too: QTextDocument falls back to reading local files
// when its view hands back nothing.
class TResourceFreeDocument : public QTextDocument {
public:
    using QTextDocument::QTextDocument;

protected:
    // Calls the owning TFeedBrowser only so the request is counted; the empty QVariant is returned
    // whatever the view answers.
    QVariant loadResource(int type, const QUrl& name) override {
        if (auto* view = qobject_cast<TFeedBrowser*>(parent())) view->loadResource(type, name);
        return {};
    }
};

// The first URL when there is one, else the first line of plain text, trimmed; an empty result
// makes the drag refused.
QString droppedAddress(const QMimeData* mime) {
    if (!mime) return {};
    if (mime->hasUrls() && !mime->urls().isEmpty()) return mime->urls().first().toString();
    if (mime->hasText()) return mime->text().trimmed().section(u'\n', 0, 0).trimmed();
    return {};
}

} // namespace

TFeedListView::TFeedListView(QWidget* parent) : QTreeWidget(parent) {
    setRootIsDecorated(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAcceptDrops(true);
}

void TFeedListView::attach(TFeeds& feeds, TControlModel& model) {
    m_feeds = &feeds;
    m_model = &model;
    connect(&feeds, &TFeeds::listChanged, this, &TFeedListView::refill);
    connect(this, &QTreeWidget::itemSelectionChanged, this, [this] {
        const QList<QTreeWidgetItem*> rows = selectedItems();
        // Keeps TFeeds' SelectedRow in step with the view; -1 means no row is selected.
        m_feeds->SelectedRow = rows.isEmpty() ? -1 : indexOfTopLevelItem(rows.first());
    });
    connect(this, &QTreeWidget::itemClicked, this,
            [this] { guarded([this] { m_feeds->ListView2Click(); }); });
    connect(this, &QTreeWidget::itemDoubleClicked, this,
            [this] { guarded([this] { m_feeds->ListView2DblClick(); }); });
    refill();
}

void TFeedListView::refill() {
    if (!m_feeds) return;
    const int selected = m_feeds->SelectedRow;
    // Without the blocker, clear() would fire itemSelectionChanged and the handler above would set
    // SelectedRow to -1 before it could be restored.
    const QSignalBlocker block(this);
    clear();
    const QIcon newIcon = QApplication::style()->standardIcon(QStyle::SP_MessageBoxInformation);
    const QIcon liveIcon = QApplication::style()->standardIcon(QStyle::SP_MediaVolume);
    const QIcon errorIcon = QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning);
    QList<QTreeWidgetItem*> rows;
    // One row per feed in the order of RSSList.values(), with the columns Title, URL and
    // LastModified; icons mark new, live and failing feeds.
    for (const TRSSData& feed : m_model->RSSList.values()) {
        auto* row = new QTreeWidgetItem(QStringList{feed.Title, feed.RSSURL, feed.LastModified});
        if (feed.NewFlag) row->setIcon(0, newIcon);
        if (feed.LiveMode) row->setIcon(1, liveIcon);
        // The last request's failure, so a feed that stays empty says why.
        if (!feed.LastError.isEmpty()) {
            row->setIcon(2, errorIcon);
            for (int column = 0; column < 3; ++column)
                row->setToolTip(column, feed.LastError);
        }
        rows << row;
    }
    addTopLevelItems(rows);
    // The saved row is reselected only if it still exists; for example, SelectedRow 5 after the
    // list shrank to 3 feeds becomes -1.
    if (selected >= 0 && selected < rows.size()) {
        rows[selected]->setSelected(true);
        setCurrentItem(rows[selected]);
    } else
        m_feeds->SelectedRow = -1;
}

void TFeedListView::contextMenuEvent(QContextMenuEvent* event) {
    if (!m_feeds) return;
    QMenu menu(this);
    QAction* import =
        menu.addAction(m_feeds->messages().text("MSG_FEED_IMPORT_OPML") + QStringLiteral("..."));
    QAction* exportTo =
        menu.addAction(m_feeds->messages().text("MSG_FEED_EXPORT_OPML") + QStringLiteral("..."));
    // exec blocks until the menu closes; a dismissed menu returns nullptr, which matches neither
    // action.
    QAction* chosen = menu.exec(event->globalPos());
    if (chosen == import)
        guarded([this] { m_feeds->ImportOPMLClick(); });
    else if (chosen == exportTo)
        guarded([this] { m_feeds->ExportOPMLClick(); });
}

void TFeedListView::dragEnterEvent(QDragEnterEvent* event) {
    // A drag is accepted only when droppedAddress finds something, and moves are checked the same
    // way.
    if (!droppedAddress(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void TFeedListView::dragMoveEvent(QDragMoveEvent* event) {
    if (!droppedAddress(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void TFeedListView::dropEvent(QDropEvent* event) {
    const QString address = droppedAddress(event->mimeData());
    if (address.isEmpty() || !m_feeds) return;
    event->acceptProposedAction();
    guarded([this, address] { m_feeds->DropURLTarget1Drop(address); });
}

TFeedBrowser::TFeedBrowser(QWidget* parent) : QTextBrowser(parent) {
    // The document is parented to this view, which is how its loadResource finds the view.
    setDocument(new TResourceFreeDocument(this));
    setOpenLinks(false); // links go to the desktop's browser, never into this view
    setOpenExternalLinks(false);
}

QVariant TFeedBrowser::loadResource(int, const QUrl&) {
    ++m_requests;
    return {};
}

void TFeedBrowser::attach(TFeeds& feeds) {
    connect(&feeds, &TFeeds::feedViewChanged, this,
            [this, &feeds] { setHtml(ViewableFeedHtml(feeds.FeedView)); });
    connect(this, &QTextBrowser::anchorClicked, this,
            [&feeds](const QUrl& url) { guarded([&feeds, url] { feeds.OpenLink(url.toString()); }); });
    connect(this, qOverload<const QUrl&>(&QTextBrowser::highlighted), this,
            [&feeds](const QUrl& url) { feeds.UIWebBrowser1StatusTextChange(url.toString()); });
}

} // namespace kz
