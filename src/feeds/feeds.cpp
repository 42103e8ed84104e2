/*
 * Drives the feed features of the window: subscribing, the background fetcher, the list buttons,
 * the page and OPML files. Three TKThdComp jobs do the slow work. RSSGetThread fetches due feeds
 * in passes, DiscoveryThread downloads a typed address to find a feed, and RSSThread reads a cache
 * file into a TFeed. The discovery and load jobs return their results through m_discovery and
 * m_load, which are replaced only while the job is idle and are read by the job's terminate
 * handler. m_closing turns late callbacks into no-ops once destruction begins.
 */
#include "feeds/feeds.h"

#include "core/dialogs.h"
#include "core/errorpath.h"
#include "core/textfile.h"
#include "core/urlopener.h"
#include "feeds/feedcharset.h"
#include "feeds/feeddiscovery.h"
#include "feeds/feedfetcher.h"
#include "feeds/feedpage.h"
#include "feeds/feedurl.h"
#include "feeds/opml.h"
#include "settings/controlmodel.h"
#include "settings/messages.h"

#include <QFile>
#include <QSaveFile>
#include <QUrl>

#include <algorithm>
#include <thread>

namespace kz {
namespace {

// A template file as the page takes it; a file error stops the rendering.
QString readTemplate(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw TKazaguruError(QStringLiteral("%1: %2").arg(path, file.errorString()));
    // At most 1 MiB of a template is read, and a longer file is cut there before decoding.
    return TemplateLines(decodeTextFile(file.read(1 << 20)));
}

QByteArray readCache(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    // A missing or unreadable cache gives empty bytes, which parse to the defaults. Reading stops
    // at kMaxFeedCacheBytes, the most ParseFeed accepts, so a larger file is parsed as far as it
    // was read.
    return file.read(kMaxFeedCacheBytes);
}

} // namespace

bool IsOpenableFeedLink(const QString& url) {
    // mailto links get their own test: a strict parse with a non-empty address part, fewer than
    // 2048 characters and no control character. Any other scheme goes to IsOpenableUrl.
    if (url.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive)) {
        const QUrl parsed(url, QUrl::StrictMode);
        return parsed.isValid() && !parsed.path().isEmpty() && url.size() < 2048 &&
               std::none_of(url.cbegin(), url.cend(),
                            [](QChar c) { return c.category() == QChar::Other_Control; });
    }
    // No help folder: a feed never opens a local file.
    return IsOpenableUrl(url, QString());
}

TFeeds::TFeeds(TControlModel& model, const TMessages& messages, IDialogs& dialogs, QString feedFolder,
               QObject* parent)
    : QObject(parent), m_model(model), m_messages(messages), m_dialogs(dialogs),
      m_feedFolder(std::move(feedFolder)) {
    // CacheFileName appends the digest directly to the folder, so the folder must end in a slash.
    if (!m_feedFolder.endsWith(u'/')) m_feedFolder += u'/';
    RSSGetThread.setExecute([this](TKThdComp& job) { RSSGetThreadExecute(job); });
    RSSThread.setExecute([this](TKThdComp& job) { RSSThreadExecute(job); });
    RSSThread.setOnTerminate([this] { guarded([this] { RSSThreadTerminate(); }); });
    DiscoveryThread.setExecute([this](TKThdComp& job) { discoveryExecute(job); });
    DiscoveryThread.setOnTerminate([this] { guarded([this] { discoveryFinished(); }); });
}

TFeeds::~TFeeds() {
    // m_closing is set first so that pending events and terminate handlers do nothing. Every job
    // is told to stop before any is waited for, so they wind down together.
    m_closing = true;
    for (TKThdComp* job : {&RSSGetThread, &RSSThread, &DiscoveryThread})
        job->stop();
    for (TKThdComp* job : {&RSSGetThread, &RSSThread, &DiscoveryThread})
        job->waitFinished();
}

// ---- the fetcher ----

void TFeeds::StartFetcher() {
    if (!RSSGetThread.running()) RSSGetThread.start();
}

void TFeeds::StopFetcher() {
    RSSGetThread.stop();
    RSSGetThread.waitFinished(kFetcherStopWaitMs);
}

void TFeeds::RSSGetThreadExecute(TKThdComp& job) {
    while (!job.stopRequested()) {
        // The serial is read before the pass and stored only after it. A reload asked for during
        // the pass raises the serial again, so the next loop still sees it as pending. A pass cut
        // short by a stop returns before storing, which leaves the reload pending.
        const unsigned reloadSerial = m_reloadSerial.load();
        const bool reload = reloadSerial != m_reloadHandled.load();
        // The live switch is an atomic of the model: read here without the main thread.
        const bool liveDown = m_model.Form1.ToolLiveToggle.down();
        std::vector<TRSSRecord> due;
        for (const TRSSRecord& record : m_model.RSSList.records())
            if (IsFeedDue(m_model.RSSList.read(record), LocalNowSeconds(), liveDown, reload))
                due.push_back(record);
        fetchAll(job, due, liveDown);
        if (job.stopRequested()) return;
        m_reloadHandled.store(reloadSerial);
        ++m_passes;
        // A reload asked for during the pass wakes the pause at once.
        if (!reloadRequested() && !job.pause(PassMs)) return;
    }
}

void TFeeds::fetchAll(TKThdComp& job, const std::vector<TRSSRecord>& due, bool liveDown) {
    // One shared counter hands out the feeds, so each is fetched exactly once by whichever thread
    // reaches it. The caller works as one fetcher, and helper threads make up the rest,
    // min(kFeedFetchers, due.size()) in all. With one due feed no helper starts, and with none the
    // loop ends at once. The helpers are joined before the captured locals go out of scope.
    std::atomic<size_t> next{0};
    // Each fetcher takes the next due feed; a slow server holds up only the fetcher asking it.
    const auto fetcher = [&] {
        for (size_t i = next++; i < due.size() && !job.stopRequested(); i = next++) {
            const bool live = m_model.RSSList.read(due[i]).LiveMode && liveDown;
            TFetchOptions options;
            options.feedFolder = m_feedFolder;
            options.connectTimeoutMs = ConnectTimeoutMs;
            options.totalTimeoutMs = FeedTimeoutMs;
            options.abort = job.stopFlag();
            const TFetchOutcome outcome = FetchFeed(m_model.RSSList, due[i], options);
            if (!outcome.requested) continue;
            const bool liveUpdated = live && outcome.updated;
            const QString address = m_model.RSSList.read(due[i]).RSSURL;
            // The callback captures copies of the values it needs, not the loop's locals. It
            // signals the list, reports a failure with its address, and redraws the page only when
            // the live feed got new content.
            job.postEvent([this, liveUpdated, address, error = outcome.error] {
                if (m_closing) return;
                emit listChanged();
                if (!error.isEmpty()) emit feedFailed(address, error);
                if (liveUpdated) guarded([this] { RSSGetThreadAsyncEvent(); });
            });
        }
    };
    std::vector<std::thread> helpers;
    for (size_t n = 1; n < std::min<size_t>(kFeedFetchers, due.size()); ++n)
        helpers.emplace_back(fetcher);
    fetcher();
    for (std::thread& helper : helpers)
        helper.join();
}

// ---- subscribing ----

void TFeeds::ToolRSSOpenClick() {
    const auto address =
        m_dialogs.inputText(m_messages.text("MSG_FEED_SUBSCRIBE"), m_messages.text("MSG_FEED_ENTER_URL"), {});
    if (address) OpenRSS(*address);
}

void TFeeds::DropURLTarget1Drop(const QString& address) {
    OpenRSS(address);
}

void TFeeds::OpenRSS(const QString& address) {
    const QString trimmed = address.trimmed();
    // An address whose extension marks it as a feed is subscribed at once, without a download. Any
    // other address is downloaded first to see whether it is a feed or a page that names one.
    if (HasFeedExtension(trimmed)) {
        RegisterToRSSList(trimmed);
        finishOpen(true);
        return;
    }
    // The download runs as a job: a slow or silent site never freezes the window.
    if (!DiscoveryThread.running()) m_discovery = {trimmed, {}};
    DiscoveryThread.start();
}

void TFeeds::discoveryExecute(TKThdComp& job) {
    THttpRequest request;
    request.url = FeedRequestUrl(m_discovery.address);
    request.connectTimeoutMs = ConnectTimeoutMs;
    request.totalTimeoutMs = DiscoveryTimeoutMs;
    request.maxBodyBytes = kMaxDiscoveryBytes;
    request.acceptCompressed = true;
    request.abort = job.stopFlag();
    request.acceptHeaders = RefusesStreams;
    m_discovery.response = HttpRequest(request);
}

void TFeeds::discoveryFinished() {
    if (m_closing) return;
    // A failed download throws from this terminate handler, which the constructor wrapped in
    // guarded. The message shows the address through RedactUrl.
    const THttpResponse& response = m_discovery.response;
    const QString address = m_discovery.address;
    // A download or head error goes to the error display and subscribes nothing.
    if (!response.ok())
        throw TKazaguruError(QStringLiteral("%1: %2").arg(
            RedactUrl(address),
            response.completed ? QStringLiteral("HTTP %1").arg(response.status) : response.error));
    // A body cut at kMaxDiscoveryBytes is not subscribed directly. Like a page, it is searched for
    // a feed link, and a found link is subscribed instead of the typed address.
    if (!response.truncated && LooksLikeFeed(response.body)) {
        RegisterToRSSList(address);
        finishOpen(true);
        return;
    }
    // A page larger than the bound is searched as far as it came: the head is at its start.
    const std::optional<QString> link =
        FindFeedLink(DecodeFeedText(response.body, response.header("Content-Type")), address);
    if (link) RegisterToRSSList(*link);
    finishOpen(link.has_value());
}

void TFeeds::finishOpen(bool found) {
    if (!found)
        m_dialogs.showMessageBox(m_messages.text("MSG_FEED_NOT_FOUND"), QStringLiteral("LOST"),
                                 DialogIcon::Warning);
    emit listChanged();
    // A new record is due by itself (never requested): waking the fetcher asks for it alone.
    if (found) RSSGetThread.wake();
}

void TFeeds::RegisterToRSSList(const QString& address) {
    TRSSData feed;
    feed.Title = QString::fromLatin1(kNowLoading);
    feed.RSSURL = address;
    m_model.RSSList.push_back(feed);
}

// ---- list maintenance ----

void TFeeds::ToolRSSDeleteClick() {
    const TRSSRecord record = m_model.RSSList.record(SelectedRow);
    if (!record) return;
    const TRSSData feed = m_model.RSSList.read(record);
    if (!m_dialogs.askYesNo(m_messages.text("MSG_FEED_UNSUBSCRIBE").arg(feed.Title),
                            m_messages.text("MSG_CONFIRM"), DialogIcon::Warning))
        return;
    m_model.RSSList.remove(record);
    // Another subscription of the same address shares the cache file.
    bool shared = false;
    for (const TRSSData& other : m_model.RSSList.values())
        shared = shared || other.FileName == feed.FileName;
    if (!shared && !feed.FileName.isEmpty() && QFile::exists(feed.FileName)) QFile::remove(feed.FileName);
    SelectedRow = -1;
    emit listChanged();
}

void TFeeds::ToolRSSUpClick() {
    // SelectedRow follows the row only when move reports success.
    if (SelectedRow > 0 && m_model.RSSList.move(SelectedRow, SelectedRow - 1)) --SelectedRow;
    emit listChanged();
}

void TFeeds::ToolRSSDownClick() {
    if (SelectedRow >= 0 && m_model.RSSList.move(SelectedRow, SelectedRow + 1)) ++SelectedRow;
    emit listChanged();
}

void TFeeds::ToolRSSReloadClick() {
    requestReload();
}

void TFeeds::ListView2DblClick() {
    const TRSSRecord selected = m_model.RSSList.record(SelectedRow);
    if (!selected) return;
    // Every record's LiveMode is written under the list's lock, so afterwards only the selected
    // feed is live.
    m_model.RSSList.locked([&selected](std::vector<TRSSRecord>& rows) {
        for (const TRSSRecord& r : rows)
            r->LiveMode = r == selected;
    });
    emit listChanged();
}

// ---- the page ----

void TFeeds::ListView2Click() {
    const TRSSRecord record = m_model.RSSList.record(SelectedRow);
    if (!record) return;
    // m_load is replaced only while no load runs, so the record being loaded cannot change under
    // the job.
    if (!RSSThread.running()) m_load = {record, {}};
    RSSThread.start(); // a second click while one loads is refused with the component's error
}

void TFeeds::RSSThreadExecute(TKThdComp&) {
    // Opening a feed clears its NewFlag, which FetchFeed only ever sets. The cache is parsed
    // without a Content-Type, because CacheBytes stored it so that the bytes alone tell the
    // charset.
    m_model.RSSList.update(m_load.record, [](TRSSData& feed) { feed.NewFlag = false; });
    const QString file = m_model.RSSList.read(m_load.record).FileName;
    // A feed never fetched shows the parser's defaults: nothing of an earlier feed.
    m_load.feed = ParseFeed(readCache(file)).feed;
}

void TFeeds::RSSThreadTerminate() {
    if (m_closing) return;
    emit listChanged();
    render(m_load.feed);
}

void TFeeds::RSSGetThreadAsyncEvent() {
    // Redraws only while the host reports the page as shown. It renders the selected row's cache,
    // read afresh, whichever feed triggered the event.
    if (!RSSPageShown || !RSSPageShown()) return;
    const TRSSRecord record = m_model.RSSList.record(SelectedRow);
    if (!record) return;
    render(ParseFeed(readCache(m_model.RSSList.read(record).FileName)).feed);
}

void TFeeds::render(const TFeed& feed) {
    // Both templates are read for every render, so edits to header.html or item.html show on the
    // next one, and a missing template throws.
    TFeedPage page(readTemplate(m_feedFolder + QStringLiteral("header.html")),
                   readTemplate(m_feedFolder + QStringLiteral("item.html")));
    FeedView = page.Render(feed);
    emit feedViewChanged();
}

void TFeeds::UIWebBrowser1StatusTextChange(const QString& text) {
    m_model.Form1.StatusBar2.setItems({text});
}

void TFeeds::ImportOPMLClick() {
    const auto path = m_dialogs.chooseFile(m_messages.text("MSG_FEED_IMPORT_OPML"), {},
                                           QStringLiteral("OPML|*.opml;*.xml"), false);
    if (!path) return;
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly))
        throw TKazaguruError(QStringLiteral("%1: %2").arg(*path, file.errorString()));
    QString error;
    // One byte past kMaxOpmlBytes is read, so a file over the bound reaches ReadOPML longer than
    // the bound instead of cut to exactly it.
    const QStringList addresses = ReadOPML(file.read(kMaxOpmlBytes + 1), &error);
    if (!error.isEmpty()) throw TKazaguruError(QStringLiteral("%1: %2").arg(*path, error));
    QStringList known;
    for (const TRSSData& feed : m_model.RSSList.values())
        known << feed.RSSURL;
    int added = 0;
    // Addresses already subscribed are skipped by exact string match. known is not extended inside
    // the loop, so an address listed twice in the file is added twice.
    for (const QString& address : addresses)
        if (!known.contains(address)) {
            RegisterToRSSList(address);
            ++added;
        }
    m_dialogs.showMessage(m_messages.text("MSG_FEED_IMPORTED").arg(added));
    emit listChanged();
    if (added) RSSGetThread.wake();
}

void TFeeds::ExportOPMLClick() {
    const auto path = m_dialogs.chooseFile(m_messages.text("MSG_FEED_EXPORT_OPML"), {},
                                           QStringLiteral("OPML|*.opml"), true);
    if (!path) return;
    const std::vector<TRSSData> feeds = m_model.RSSList.values();
    QSaveFile file(*path);
    const QByteArray bytes = WriteOPML(feeds);
    // QSaveFile replaces the chosen file only on commit, so a failed write leaves any earlier file
    // whole.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw TKazaguruError(QStringLiteral("%1: %2").arg(*path, file.errorString()));
    m_dialogs.showMessage(m_messages.text("MSG_FEED_EXPORTED").arg(feeds.size()));
}

void TFeeds::OpenLink(const QString& url) {
    // The link is refused when it fails IsOpenableFeedLink, when no OpenUrl handler is set, or
    // when the handler reports failure. The message carries the redacted address.
    if (!IsOpenableFeedLink(url) || !OpenUrl || !OpenUrl(url))
        throw TKazaguruError(QStringLiteral("could not open %1").arg(RedactUrl(url)));
}

} // namespace kz
