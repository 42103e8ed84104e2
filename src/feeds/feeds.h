#pragma once
// The feed reader of the "RSS" page: subscribing (by the input box, a dropped link, discovery of a
// page's feed), the list maintenance of the tool buttons, the background fetcher `RSSGetThread`
// and the loading job `RSSThread` that builds the page of the selected feed.
//
// Threads: the handlers, the signals and FeedView belong to the main thread. RSSGetThread's pass
// runs on its own thread, which fetches the due feeds with up to kFeedFetchers - 1 helper threads
// of the pass (joined before the pass ends). They touch the feeds only through the list's lock
// (TRSSList), the live switch only as its atomic value, and the main thread only by events posted
// as each fetch ends. The jobs' input is fixed before their start and their output read after
// their end.
#include "core/httpclient.h"
#include "core/kthdcomp.h"
#include "feeds/feedparser.h"
#include "settings/rsslist.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <vector>

namespace kz {

class IDialogs;
class TControlModel;
class TMessages;

inline constexpr const char* kNowLoading = "Now Loading...";
// The fetcher's pause between passes (a reload or a stop ends it early).
inline constexpr int kFetchPassMs = 30000;
// Feeds fetched at the same time in a pass: a slow server delays only its own feed.
inline constexpr int kFeedFetchers = 4;
// What shutdown waits for the fetcher: its requests end at the stop flag within about 100 ms.
inline constexpr int kFetcherStopWaitMs = 2000;

// The feed page's links: http and https addresses and mailto, nothing else (no file:, no
// javascript:, no data:).
bool IsOpenableFeedLink(const QString& url);

class TFeeds : public QObject {
    Q_OBJECT
public:
    // The texts the DJ reads come from `messages` (the language file's MSG_FEED_* keys).
    TFeeds(TControlModel& model, const TMessages& messages, IDialogs& dialogs, QString feedFolder,
           QObject* parent = nullptr);
    ~TFeeds() override;
    const TMessages& messages() const { return m_messages; }

    // ---- seams ----
    // True while the "RSS" page is the one shown (the window tells; headless it never is).
    std::function<bool()> RSSPageShown;
    // Hands a link of the page to the desktop.
    std::function<bool(const QString&)> OpenUrl;
    // Request bounds of the fetcher and the discovery (tests shorten them).
    int ConnectTimeoutMs = 5000;
    int FeedTimeoutMs = 20000;
    int DiscoveryTimeoutMs = 15000;
    int PassMs = kFetchPassMs;

    const QString& feedFolder() const { return m_feedFolder; }

    // ---- the fetcher ----
    void StartFetcher();
    // Tells RSSGetThread to stop and waits for it, at most kFetcherStopWaitMs.
    void StopFetcher();
    // Passes completed so far (tests wait for them).
    int passes() const { return m_passes.load(); }

    // ---- handlers ----
    void ToolRSSOpenClick();
    // DropURLTarget1: the feed list as a drop target (names table in docs/ARCHITECTURE.md)
    void DropURLTarget1Drop(const QString& address);
    // Subscribes to `address`, or to the feed the page at `address` announces (a background job).
    void OpenRSS(const QString& address);
    void RegisterToRSSList(const QString& address);
    void ToolRSSDeleteClick();
    void ToolRSSUpClick();
    void ToolRSSDownClick();
    void ToolRSSReloadClick();
    void ListView2DblClick();
    // ListView2: the feed list (names table in docs/ARCHITECTURE.md)
    void ListView2Click();
    // The live feed changed (posted by the fetcher): the selected feed's page is built anew.
    void RSSGetThreadAsyncEvent();
    // The hovered link of the page goes to the status bar below it.
    // UIWebBrowser1: the feed page's view (names table in docs/ARCHITECTURE.md)
    void UIWebBrowser1StatusTextChange(const QString& text);
    // A link of the page was clicked.
    void OpenLink(const QString& url);
    // The subscriptions to and from an OPML file the DJ chooses. An import adds the addresses not
    // subscribed yet; both tell the DJ how many feeds they carried.
    void ImportOPMLClick();
    void ExportOPMLClick();

    // The row the tool buttons act on; -1: none.
    int SelectedRow = -1;
    bool reloadRequested() const { return m_reloadSerial.load() != m_reloadHandled.load(); }
    void requestReload() {
        ++m_reloadSerial;
        RSSGetThread.wake();
    }

    // The page shown for the selected feed.
    QString FeedView;

    // RSSGetThread: the fetcher; RSSThread: the page loader (names table in docs/ARCHITECTURE.md)
    TKThdComp RSSGetThread{TJobPriority::Lower};
    TKThdComp RSSThread{TJobPriority::Lower};
    TKThdComp DiscoveryThread{TJobPriority::Lower};

signals:
    // The rows changed (titles, flags, order, count): the list view shows them anew.
    void listChanged();
    void feedViewChanged();
    // A fetch of the feed at `address` failed, or its answer is no feed; `reason` is its LastError.
    void feedFailed(const QString& address, const QString& reason);

private:
    void RSSGetThreadExecute(TKThdComp& job);
    void fetchAll(TKThdComp& job, const std::vector<TRSSRecord>& due, bool liveDown);
    void RSSThreadExecute(TKThdComp& job);
    void RSSThreadTerminate();
    void discoveryExecute(TKThdComp& job);
    void discoveryFinished();
    void render(const TFeed& feed);
    void finishOpen(bool found);

    TControlModel& m_model;
    const TMessages& m_messages;
    IDialogs& m_dialogs;
    QString m_feedFolder;
    std::atomic<int> m_passes{0};
    std::atomic<unsigned> m_reloadSerial{0};
    std::atomic<unsigned> m_reloadHandled{0};
    bool m_closing = false;

    struct LoadJob {
        TRSSRecord record;
        TFeed feed;
    } m_load;
    struct DiscoveryJob {
        QString address;
        THttpResponse response;
    } m_discovery;
};

} // namespace kz
