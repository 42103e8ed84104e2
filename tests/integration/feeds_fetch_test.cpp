// The feed fetcher and discovery against a local HTTP server that answers with Last-Modified,
// ETag and 304, pages with feed links, audio streams and an endless body, and logs every request.
#include "../support/casenames.h"
#include "core/codepage.h"
#include "core/dialogs.h"
#include "core/errorpath.h"
#include "feeds/feedfetcher.h"
#include "feeds/feeds.h"
#include "settings/controlmodel.h"
#include "settings/messages.h"
#include "settings/settingsfile.h"
#include "support/http_server.h"
#include "support/peers.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

using namespace kz;
using namespace kz::test;

namespace {

// The first answer's Last-Modified; it is expected back in If-Modified-Since and in index.ini.
const QByteArray kStampV1 = "Sat, 01 Jun 2024 10:00:00 GMT";
// The reference feed: one item titled "one", whose item digest is what `RSSHash` must equal after
// a full fetch of it.
const QByteArray kFeedV1 = "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Station News</title>"
                           "<item><title>one</title></item></channel></rss>";
// A second version with another channel title and no items.
const QByteArray kFeedV2 = "<rss version=\"2.0\"><channel><title>Station News 2</title></channel></rss>";

// A feed with a validator pair: a matching If-Modified-Since or If-None-Match gets a 304.
HttpServer::Response conditional(const HttpServer::Request& request, const QByteArray& body,
                                 const QByteArray& stamp, const QByteArray& tag) {
    HttpServer::Response r;
    // Either validator matching is enough for a 304, so a client that sends only one of them still
    // gets it. The 304 carries no headers and no body.
    if (request.header("If-Modified-Since") == stamp || request.header("If-None-Match") == tag) {
        r.status = 304;
        return r;
    }
    // A full answer always carries both validators, so the client can store both.
    r.headers = {{"Content-Type", "application/rss+xml"}, {"Last-Modified", stamp}, {"ETag", tag}};
    r.body = body;
    return r;
}

// Members are built in declaration order: `dir` exists before `store`, which is rooted at
// `dir.path()`.
class FeedFetch : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        QFile empty(dir.filePath(QStringLiteral("Empty.ini")));
        ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
        // Every error sent to the error path is collected in `errors` until TearDown puts the
        // previous handler back.
        previousErrors = ErrorPath::install([this](const std::exception& e) { errors << errorMessage(e); });
    }
    void TearDown() override { ErrorPath::install(previousErrors); }

    // A new record starts with a placeholder title and the server's address. The returned shared
    // record is the handle that tests read and update through `model.RSSList`.
    TRSSRecord subscribe(const QByteArray& path) {
        TRSSData d;
        d.Title = QStringLiteral("Now Loading...");
        d.RSSURL = QString::fromLatin1(server.url(path));
        auto record = std::make_shared<TRSSData>(d);
        model.RSSList.append(record);
        return record;
    }
    // The fetch blocks; the server needs this thread's event loop meanwhile.
    TFetchOutcome fetch(const TRSSRecord& record, qint64 now) {
        // The fetch is bounded at 10 s by its own timeout. `now` is given explicitly so
        // LastRequest and due checks can be compared with exact numbers.
        TFetchOptions options;
        options.feedFolder = store.feedFolder();
        options.now = now;
        options.totalTimeoutMs = 10000;
        TFetchOutcome outcome;
        std::atomic<bool> done{false};
        // `outcome` is written by the worker and read only after `join`, so no lock is needed.
        std::thread worker([&] {
            outcome = FetchFeed(model.RSSList, record, options);
            done = true;
        });
        waitUntil([&] { return done.load(); }, 30000);
        worker.join();
        return outcome;
    }
    QByteArray readFile(const QString& path) {
        QFile file(path);
        // A missing file reads as the `<missing>` marker, so a comparison with expected content
        // fails visibly rather than matching empty bytes.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    // LastRequest and LastError are the two fields any fetch run may change. Comparing two records
    // through this shows that nothing else changed.
    static TRSSData withoutRun(TRSSData d) {
        d.LastRequest = 0;
        d.LastError.clear();
        return d;
    }

    QTemporaryDir dir;
    HttpServer server;
    TControlModel model;
    TMessages messages;
    TScriptedDialogs dialogs;
    TSettingsStore store{model, messages, dialogs, dir.path()};
    QStringList errors;
    ErrorPath::Handler previousErrors;
};

TEST_F(FeedFetch, AFullFetchIsCachedSavedAndTheNextOneIsConditional) {
    server.setHandler(
        [](const HttpServer::Request& r) { return conditional(r, kFeedV1, kStampV1, "\"v1\""); });
    const TRSSRecord record = subscribe("/feeds/news");
    // The first fetch at time 1000 is unconditional and full.
    ASSERT_TRUE(fetch(record, 1000).updated);

    const TRSSData first = model.RSSList.read(record);
    // The cache path is the feed folder plus the hex digest of the feed address plus `.feed`.
    const QString cache = store.feedFolder() + DigestHex(first.RSSURL) + QStringLiteral(".feed");
    EXPECT_EQ(readFile(cache), kFeedV1);
    EXPECT_EQ(first.FileName, cache);
    EXPECT_EQ(first.Title, QStringLiteral("Station News"));
    EXPECT_EQ(first.RSSHash, ItemsDigest(ParseFeed(kFeedV1).feed));
    EXPECT_EQ(first.LastModified, QString::fromLatin1(kStampV1));
    EXPECT_EQ(first.LastRequest, 1000);
    EXPECT_TRUE(first.NewFlag);
    EXPECT_TRUE(server.requests().at(0).header("If-Modified-Since").isEmpty());

    // In index.ini every line ends in CRLF. FileName is stored as the bare digest name, while the
    // record holds the full path.
    store.SaveSettings();
    const QByteArray index = readFile(store.feedFolder() + QStringLiteral("index.ini"));
    for (const QByteArray& line :
         {QByteArray("Title=Station News\r\n"), "LastModified=" + kStampV1 + "\r\n",
          "RSSURL=" + server.url("/feeds/news") + "\r\n",
          "RSSHash=" + ItemsDigest(ParseFeed(kFeedV1).feed).toLatin1() + "\r\n",
          "FileName=" + DigestHex(first.RSSURL).toLatin1() + ".feed\r\n", QByteArray("LastRequest=1000\r\n"),
          QByteArray("NewFlag=1\r\n"), QByteArray("LiveMode=0\r\n"), QByteArray("ETag=\"v1\"\r\n")})
        EXPECT_TRUE(index.contains(line)) << line.constData() << " in\n" << index.constData();

    // Viewed; 30 minutes later the feed is due and asks conditionally: 304 changes only LastRequest.
    model.RSSList.update(record, [](TRSSData& d) { d.NewFlag = false; });
    const TRSSData viewed = model.RSSList.read(record);
    // Due one second after the feed interval has passed since the last request at 1000.
    ASSERT_TRUE(IsFeedDue(viewed, 1000 + kFeedIntervalSeconds + 1, false, false));
    // The 304 counts as not updated; the cache keeps the first body.
    EXPECT_FALSE(fetch(record, 1000 + kFeedIntervalSeconds + 1).updated);
    const HttpServer::Request second = server.requests().at(1);
    EXPECT_EQ(second.header("If-Modified-Since"), kStampV1);
    EXPECT_EQ(second.header("If-None-Match"), "\"v1\"");
    const TRSSData after = model.RSSList.read(record);
    EXPECT_EQ(after.LastRequest, 1000 + kFeedIntervalSeconds + 1);
    EXPECT_EQ(withoutRun(after), withoutRun(viewed));
    EXPECT_EQ(readFile(cache), kFeedV1);

    // New content: a full answer again, marked new.
    server.setHandler([](const HttpServer::Request& r) {
        // New validators no longer match what the record sends, so the server gives a full answer.
        return conditional(r, kFeedV2, "Sun, 02 Jun 2024 10:00:00 GMT", "\"v2\"");
    });
    // The fetch is called directly, so it runs even though at time 5000 the feed is not yet due.
    EXPECT_TRUE(fetch(record, 5000).updated);
    EXPECT_EQ(readFile(cache), kFeedV2);
    EXPECT_EQ(model.RSSList.read(record).Title, QStringLiteral("Station News 2"));
    EXPECT_TRUE(model.RSSList.read(record).NewFlag);
}

TEST_F(FeedFetch, WithoutLastModifiedOnlyAChangedBodyIsNew) {
    HttpServer::Response plain;
    plain.body = kFeedV1;
    // This route has no validators: the record stores none and sends none.
    server.route("/plain", plain);
    const TRSSRecord record = subscribe("/plain");
    fetch(record, 1000);
    EXPECT_TRUE(model.RSSList.read(record).NewFlag);
    model.RSSList.update(record, [](TRSSData& d) { d.NewFlag = false; });
    // The same body a second time leaves NewFlag unset, because only changed content marks a feed
    // new.
    fetch(record, 5000);
    EXPECT_FALSE(model.RSSList.read(record).NewFlag);
    EXPECT_TRUE(server.requests().at(1).header("If-Modified-Since").isEmpty());
    // A moved feed is followed to its new address.
    server.route("/moved", HttpServer::redirect(server.url("/plain"), 301));
    const TRSSRecord moved = subscribe("/moved");
    EXPECT_TRUE(fetch(moved, 6000).updated);
    EXPECT_EQ(model.RSSList.read(moved).Title, QStringLiteral("Station News"));
}

TEST_F(FeedFetch, AGzipAnswerIsCachedAsTheFeedItself) {
    const QString packed = dir.filePath(QStringLiteral("feed.gz"));
    {
        QFile plain(dir.filePath(QStringLiteral("feed")));
        ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
        plain.write(kFeedV1);
    }
    // `gzip -k` writes `feed.gz` next to the plain file and keeps it. The next assertion proves
    // the served body really is compressed.
    ASSERT_TRUE(runProcess(QStringLiteral("gzip"),
                           {QStringLiteral("-k"), dir.filePath(QStringLiteral("feed"))}, 10000)
                    .ok());
    HttpServer::Response gzipped;
    gzipped.headers = {{"Content-Encoding", "gzip"}, {"Content-Type", "application/rss+xml"}};
    gzipped.body = readFile(packed);
    ASSERT_NE(gzipped.body, kFeedV1);
    server.route("/packed", gzipped);
    const TRSSRecord record = subscribe("/packed");
    ASSERT_TRUE(fetch(record, 1000).updated);
    // The client advertised an encoding, and the cache holds the decompressed feed with the same
    // item digest as the plain one.
    EXPECT_FALSE(server.requests().at(0).header("Accept-Encoding").isEmpty());
    EXPECT_EQ(readFile(model.RSSList.read(record).FileName), kFeedV1);
    EXPECT_EQ(model.RSSList.read(record).RSSHash, ItemsDigest(ParseFeed(kFeedV1).feed));
}

TEST_F(FeedFetch, AnUnreachableServerChangesOnlyLastRequest) {
    // Listening and then destroying the probe frees a loopback port, so nothing is listening there
    // when the fetch runs.
    quint16 closedPort = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        closedPort = probe.serverPort();
    }
    TRSSData d;
    d.Title = QStringLiteral("Kept");
    d.RSSURL = QStringLiteral("http://127.0.0.1:%1/feed").arg(closedPort);
    d.LastModified = QStringLiteral("Sat, 01 Jun 2024 10:00:00 GMT");
    d.RSSHash = QStringLiteral("0123456789abcdef0123456789abcdef");
    d.FileName = store.feedFolder() + QStringLiteral("old.feed");
    d.NewFlag = true;
    const auto record = std::make_shared<TRSSData>(d);
    model.RSSList.append(record);
    // A failed connection returns not updated and keeps every stored field, including the new flag
    // and the old stamp.
    EXPECT_FALSE(fetch(record, 7777).updated);
    const TRSSData after = model.RSSList.read(record);
    EXPECT_EQ(after.LastRequest, 7777);
    EXPECT_FALSE(after.LastError.isEmpty());
    EXPECT_EQ(withoutRun(after), withoutRun(d));

    // An error answer is the same.
    server.route("/gone", {404, {}, "not here"});
    const TRSSRecord gone = subscribe("/gone");
    const TRSSData before = model.RSSList.read(gone);
    fetch(gone, 8888);
    EXPECT_EQ(model.RSSList.read(gone).LastError, QStringLiteral("HTTP 404"));
    EXPECT_EQ(withoutRun(model.RSSList.read(gone)), withoutRun(before));
}

TEST_F(FeedFetch, EndlessAndAudioAnswersStopAtTheirBoundsAndKeepTheOldCache) {
    server.setHandler(
        [](const HttpServer::Request& r) { return conditional(r, kFeedV1, kStampV1, "\"v1\""); });
    const TRSSRecord record = subscribe("/feed");
    ASSERT_TRUE(fetch(record, 1000).updated);
    const TRSSData good = model.RSSList.read(record);

    HttpServer::Response endless;
    endless.headers = {{"Content-Type", "application/rss+xml"}};
    // The 64 KiB body is sent again and again without end, so only the client's size cap can stop
    // it.
    endless.body = QByteArray(64 << 10, 'x');
    endless.endless = true;
    server.setHandler([endless](const HttpServer::Request&) { return endless; });
    QElapsedTimer timer;
    timer.start();
    // The cap stops the read well within the 10 s timeout, and the previous cache file is
    // untouched.
    EXPECT_FALSE(fetch(record, 2000).updated);
    EXPECT_LT(timer.elapsed(), 10000);
    EXPECT_EQ(readFile(good.FileName), kFeedV1);
    EXPECT_EQ(model.RSSList.read(record).LastError, QStringLiteral("larger than 4 MiB"));
    EXPECT_EQ(withoutRun(model.RSSList.read(record)), withoutRun(good));

    // A stream address pasted as a feed: refused at its headers, long before any cap.
    HttpServer::Response audio = endless;
    audio.headers = {{"Content-Type", "audio/mpeg"}};
    server.setHandler([audio](const HttpServer::Request&) { return audio; });
    timer.restart();
    EXPECT_FALSE(fetch(record, 3000).updated);
    EXPECT_LT(timer.elapsed(), 3000);
    EXPECT_EQ(readFile(good.FileName), kFeedV1);
    EXPECT_EQ(model.RSSList.read(record).LastError, QStringLiteral("the answer was refused by its type"));
    EXPECT_EQ(withoutRun(model.RSSList.read(record)), withoutRun(good));
}

TEST_F(FeedFetch, ANestedBombKeepsTheOldCacheAndABrokenFeedSaysWhy) {
    server.setHandler(
        [](const HttpServer::Request& r) { return conditional(r, kFeedV1, kStampV1, "\"v1\""); });
    const TRSSRecord record = subscribe("/feed");
    ASSERT_TRUE(fetch(record, 1000).updated);
    const TRSSData good = model.RSSList.read(record);

    // 700 KB, well under the size cap: 100,000 nested elements in one item.
    HttpServer::Response bomb;
    bomb.headers = {{"Content-Type", "application/rss+xml"},
                    {"Last-Modified", "Sun, 02 Jun 2024 10:00:00 GMT"}};
    // Three bytes per opening and four per closing tag, times 100,000, come to about 700,000
    // bytes: under the size cap, so only the depth limit refuses it.
    bomb.body = "<rss version=\"2.0\"><channel><title>Bomb</title><item><description>" +
                QByteArray("<a>").repeated(100'000) + "x" + QByteArray("</a>").repeated(100'000) +
                "</description></item></channel></rss>";
    server.setHandler([bomb](const HttpServer::Request&) { return bomb; });
    const TFetchOutcome refused = fetch(record, 2000);
    EXPECT_FALSE(refused.updated);
    EXPECT_EQ(refused.error, QStringLiteral("nested deeper than %1 elements").arg(kMaxFeedDepth));
    // The outcome's error and the stored LastError are the same text.
    EXPECT_EQ(model.RSSList.read(record).LastError, refused.error);
    EXPECT_EQ(readFile(good.FileName), kFeedV1);
    EXPECT_EQ(withoutRun(model.RSSList.read(record)), withoutRun(good));

    // Merely broken: cached as before (the page shows what was read), the reason kept.
    const QByteArray broken = "<rss version=\"2.0\"><channel><title>Half</title><item>";
    // A truncated feed still counts as updated and replaces the cache with the bytes read. The
    // record keeps its old title rather than the half feed's.
    server.setHandler([broken](const HttpServer::Request&) { return HttpServer::Response{200, {}, broken}; });
    EXPECT_TRUE(fetch(record, 3000).updated);
    EXPECT_EQ(readFile(good.FileName), broken);
    EXPECT_FALSE(model.RSSList.read(record).LastError.isEmpty());
    EXPECT_EQ(model.RSSList.read(record).Title, good.Title);
}

TEST_F(FeedFetch, ACacheThatCannotBeWrittenKeepsTheOldStampsSoTheNextRequestIsFull) {
    server.setHandler(
        [](const HttpServer::Request& r) { return conditional(r, kFeedV1, kStampV1, "\"v1\""); });
    const TRSSRecord record = subscribe("/feed");
    ASSERT_TRUE(fetch(record, 1000).updated);
    const TRSSData good = model.RSSList.read(record);
    // A folder where the file should be: no write can replace it.
    ASSERT_TRUE(QFile::remove(good.FileName));
    ASSERT_TRUE(QDir().mkdir(good.FileName));

    server.setHandler([](const HttpServer::Request& r) {
        return conditional(r, kFeedV2, "Sun, 02 Jun 2024 10:00:00 GMT", "\"v2\"");
    });
    // The failed write leaves every stored field as it was, including the old Last-Modified and
    // ETag. The next request is therefore checked against the new validators, does not match, and
    // gets a full answer.
    EXPECT_FALSE(fetch(record, 2000).updated);
    const TRSSData after = model.RSSList.read(record);
    EXPECT_TRUE(after.LastError.contains(QStringLiteral("cache")));
    EXPECT_EQ(withoutRun(after), withoutRun(good));

    // Once the path is free again, the full answer is written to the same cache path.
    ASSERT_TRUE(QDir().rmdir(good.FileName));
    EXPECT_TRUE(fetch(record, 3000).updated);
    EXPECT_EQ(readFile(good.FileName), kFeedV2);
}

TEST_F(FeedFetch, ARecordDeletedDuringItsRequestIsLeftAlone) {
    HttpServer::Response slow;
    slow.body = kFeedV1;
    // The 500 ms delay keeps the request in flight while the record is removed.
    slow.delayMs = 500;
    server.route("/slow", slow);
    const TRSSRecord record = subscribe("/slow");
    TRSSData kept = model.RSSList.read(record);
    std::atomic<bool> done{false};
    TFetchOutcome outcome;
    TFetchOptions options;
    options.feedFolder = store.feedFolder();
    std::thread worker([&] {
        outcome = FetchFeed(model.RSSList, record, options);
        done = true;
    });
    // Removal happens only after the server has seen the request, so it falls during the fetch.
    ASSERT_TRUE(server.waitForRequests(1));
    model.RSSList.remove(record);
    waitUntil([&] { return done.load(); }, 10000);
    worker.join();
    EXPECT_FALSE(outcome.updated);
    // The record object, still alive through this shared pointer, is left exactly as it was before
    // the fetch.
    EXPECT_EQ(*record, kept);
}

struct NewFlagCase {
    const char* what;
    QByteArray second; // the next answer's body; the first is kFeedV1
    // Stamped answers are always full, since the handler ignores conditional headers, so the
    // second fetch always reaches the item comparison.
    bool stamped;      // every answer has a new Last-Modified (the server ignores If-Modified-Since)
    bool isNew;
    friend void PrintTo(const NewFlagCase& c, std::ostream* os) { *os << c.what; }
};

class FeedNewFlag : public FeedFetch, public ::testing::WithParamInterface<NewFlagCase> {};

TEST_P(FeedNewFlag, OnlyAChangedItemListIsNew) {
    const NewFlagCase& c = GetParam();
    // `answers++` in the body line runs before the header is built. The first answer is therefore
    // stamped "Sat, 01" and the second "Sat, 02", and each stamp differs from the stored one.
    int answers = 0;
    server.setHandler([&](const HttpServer::Request&) {
        HttpServer::Response r;
        r.body = answers++ == 0 ? kFeedV1 : c.second;
        if (c.stamped)
            r.headers = {
                {"Last-Modified", "Sat, 0" + QByteArray::number(answers) + " Jun 2024 10:00:00 GMT"}};
        return r;
    });
    const TRSSRecord record = subscribe("/feed");
    ASSERT_TRUE(fetch(record, 1000).updated);
    EXPECT_TRUE(model.RSSList.read(record).NewFlag) << c.what << ": a first fetch is new";
    model.RSSList.update(record, [](TRSSData& d) { d.NewFlag = false; }); // viewed
    // `updated` means a full answer was taken. NewFlag is set again only if the item list differs
    // from the first one.
    ASSERT_TRUE(fetch(record, 5000).updated) << c.what;
    EXPECT_EQ(model.RSSList.read(record).NewFlag, c.isNew) << c.what;
}

// Only the channel's build date differs, so the same item digest leaves the feed not new.
const QByteArray kFeedV1Rebuilt =
    "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Station News</title>"
    "<lastBuildDate>Sun, 02 Jun 2024 10:00:00 "
    "GMT</lastBuildDate><item><title>one</title></item></channel></rss>";
// One item is added before the existing one.
const QByteArray kFeedV1Added =
    "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Station News</title>"
    "<item><title>zero</title></item><item><title>one</title></item></channel></rss>";

INSTANTIATE_TEST_SUITE_P(
    Answers, FeedNewFlag,
    ::testing::Values(NewFlagCase{"same items, new Last-Modified", kFeedV1, true, false},
                      NewFlagCase{"same items, the channel rebuilt", kFeedV1Rebuilt, true, false},
                      NewFlagCase{"same items, no Last-Modified", kFeedV1, false, false},
                      NewFlagCase{"an item added, new Last-Modified", kFeedV1Added, true, true},
                      NewFlagCase{"an item added, no Last-Modified", kFeedV1Added, false, true},
                      NewFlagCase{"an item's text changed", QByteArray(kFeedV1).replace("one", "One"), false,
                                  true}),
    [](const auto& info) { return caseName(info.param.what); });

class FeedReader : public FeedFetch {
protected:
    // The reader keeps its feed data in `RSSData` under the test folder.
    TFeeds feeds{model, messages, dialogs, dir.path() + QStringLiteral("/RSSData")};
    void SetUp() override {
        FeedFetch::SetUp();
        // A known text for the not-found message, so the dialog can be compared.
        messages.setText("MSG_FEED_NOT_FOUND", QStringLiteral("no feed"));
    }
    void open(const QByteArray& path) {
        feeds.OpenRSS(QString::fromLatin1(server.url(path)));
        // Discovery runs as a job on its own thread; done means that thread has stopped.
        ASSERT_TRUE(waitUntil([&] { return !feeds.DiscoveryThread.running(); }, 20000));
    }
};

TEST_F(FeedReader, DiscoveryDownloadsAsAJobAndSubscribesThePagesFeed) {
    HttpServer::Response page;
    page.headers = {{"Content-Type", "text/html"}};
    page.body = "<html><head><title>Radio</title>\n<link rel=\"alternate\" type=\"application/rss+xml\" "
                "href=\"feed?x=1&amp;y=2\"></head><body></body></html>";
    // The 300 ms delay keeps discovery running right after `OpenRSS`, which is what the next line
    // checks.
    page.delayMs = 300;
    server.route("/dir/page.html", page);
    feeds.OpenRSS(QString::fromLatin1(server.url("/dir/page.html")));
    EXPECT_TRUE(feeds.DiscoveryThread.running()); // the window goes on meanwhile
    ASSERT_TRUE(waitUntil([&] { return !feeds.DiscoveryThread.running(); }, 20000));
    ASSERT_EQ(model.RSSList.size(), 1u);
    // The relative link resolves against the page's folder, with `&amp;` decoded to `&`.
    EXPECT_EQ(model.RSSList[0].RSSURL, QString::fromLatin1(server.url("/dir/feed?x=1&y=2")));
    EXPECT_TRUE(dialogs.shown().empty());

    // A feed behind an address without a feed's name: subscribed as it is.
    HttpServer::Response feed;
    feed.body = kFeedV1;
    server.route("/latest", feed);
    open("/latest");
    ASSERT_EQ(model.RSSList.size(), 2u);
    EXPECT_EQ(model.RSSList[1].RSSURL, QString::fromLatin1(server.url("/latest")));

    // A page without a feed: LOST.
    HttpServer::Response none = page;
    none.body = "<html><head><link rel=\"stylesheet\" href=\"/s.css\"></head></html>";
    none.delayMs = 0;
    server.route("/none", none);
    open("/none");
    EXPECT_EQ(model.RSSList.size(), 2u);
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(dialogs.shown()[0].text, QStringLiteral("no feed"));
    EXPECT_EQ(dialogs.shown()[0].caption, QStringLiteral("LOST"));
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(FeedReader, DiscoveryErrorsGoToTheErrorDisplayAndSubscribeNothing) {
    HttpServer::Response audio;
    audio.headers = {{"Content-Type", "audio/mpeg"}};
    audio.body = QByteArray(64 << 10, '\xff');
    audio.endless = true;
    server.route("/stream", audio);
    QElapsedTimer timer;
    timer.start();
    open("/stream");
    // The endless audio answer is refused by its type quickly, far under the 20 s wait in `open`.
    EXPECT_LT(timer.elapsed(), 5000);
    server.route("/missing", {404, {}, "no"});
    open("/missing");
    EXPECT_TRUE(model.RSSList.empty());
    // Both failures go to the error path in order, and neither shows a dialog.
    ASSERT_EQ(errors.size(), 2) << errors.join(u'\n').toStdString();
    EXPECT_TRUE(errors[0].endsWith(QStringLiteral("refused by its type")));
    EXPECT_TRUE(errors[1].endsWith(QStringLiteral("HTTP 404")));
    EXPECT_TRUE(dialogs.shown().empty());

    // Broken markup is no error: the page's feed is found all the same.
    server.route("/broken", {200,
                             {{"Content-Type", "text/html"}},
                             "<html><head><style>a > b {}</style><link rel=\"a\"> x > y "
                             "<link rel=alternate type='application/rss+xml' href=f.xml></head></html>"});
    open("/broken");
    ASSERT_EQ(model.RSSList.size(), 1u);
    EXPECT_EQ(model.RSSList[0].RSSURL, QString::fromLatin1(server.url("/f.xml")));
    EXPECT_EQ(errors.size(), 2);
}

TEST_F(FeedReader, TheFetcherPassesReloadsOnRequestAndStopsAtOnceWhileARequestHangs) {
    // With one pass per minute, only the first pass and reloads make requests during this test.
    feeds.PassMs = 60000;
    server.setHandler(
        [](const HttpServer::Request& r) { return conditional(r, kFeedV1, kStampV1, "\"v1\""); });
    subscribe("/feed");
    int changes = 0;
    QObject::connect(&feeds, &TFeeds::listChanged, [&changes] { ++changes; });
    feeds.StartFetcher();
    ASSERT_TRUE(waitUntil([&] { return feeds.passes() >= 1 && changes >= 1; }, 20000));
    EXPECT_EQ(model.RSSList[0].Title, QStringLiteral("Station News"));
    EXPECT_EQ(server.requests().size(), 1);

    // Fetched within 30 minutes: only a reload asks again, within a moment.
    feeds.ToolRSSReloadClick();
    ASSERT_TRUE(server.waitForRequests(2, 5000));
    ASSERT_TRUE(waitUntil([&] { return feeds.passes() >= 2; }, 5000));
    // A pass consumes the reload request.
    EXPECT_FALSE(feeds.reloadRequested());

    server.setHandler([](const HttpServer::Request&) {
        HttpServer::Response silent;
        silent.neverAnswer = true;
        return silent;
    });
    feeds.ToolRSSReloadClick();
    // The third request hangs with no answer, and stopping must not wait for it.
    ASSERT_TRUE(server.waitForRequests(3, 5000));
    QElapsedTimer timer;
    timer.start();
    feeds.StopFetcher();
    EXPECT_FALSE(feeds.RSSGetThread.running());
    EXPECT_LT(timer.elapsed(), kFetcherStopWaitMs);
}

TEST_F(FeedReader, ANewSubscriptionFetchesOnlyItself) {
    // The first pass asks both feeds. Each later pass is started by a subscription and asks only
    // the new feed, so `/a` and `/b` never appear again.
    feeds.PassMs = 60000;
    server.setHandler(
        [](const HttpServer::Request& r) { return conditional(r, kFeedV1, kStampV1, "\"v1\""); });
    subscribe("/a");
    subscribe("/b");
    feeds.StartFetcher();
    ASSERT_TRUE(waitUntil([&] { return feeds.passes() >= 1; }, 20000));
    ASSERT_EQ(server.requests().size(), 2);

    feeds.OpenRSS(QString::fromLatin1(server.url("/new.xml")));
    ASSERT_TRUE(waitUntil([&] { return feeds.passes() >= 2; }, 20000));
    // A typed page address goes through discovery: the same.
    server.route(
        "/page",
        {200, {{"Content-Type", "text/html"}}, "<link rel=alternate type=application/atom+xml href=/found>"});
    // Discovery first requests the page and then subscribes `/found`, which the third pass
    // fetches.
    open("/page");
    ASSERT_TRUE(waitUntil([&] { return feeds.passes() >= 3; }, 20000));
    feeds.StopFetcher();
    QList<QByteArray> paths;
    for (const HttpServer::Request& r : server.requests())
        paths << r.path;
    // The first pass asks its two feeds at the same time, in either order.
    if (paths.size() >= 2) std::sort(paths.begin(), paths.begin() + 2);
    const QList<QByteArray> expected{"/a", "/b", "/new.xml", "/page", "/found"};
    EXPECT_EQ(paths, expected);
}

// From the answer to the page the DJ sees: a feed whose charset only the HTTP header tells keeps
// every character, in the cache too (read again, later, without that header).
TEST_F(FeedReader, AFeedInAnyLanguageReachesThePageAsItIs) {
    QDir().mkpath(feeds.feedFolder());
    // Minimal templates, so the rendered page can be matched exactly. An empty item date leaves
    // `||` in the output.
    for (const auto& [name, text] : {std::pair{"header.html", "H:%KAZARSS_MASTERTITLE%"},
                                     std::pair{"item.html", "I:%KAZA_ITEMTITLE%|%KAZA_ITEMDATE%|"}}) {
        QFile file(feeds.feedFolder() + QString::fromLatin1(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    const QByteArray cyrillic1251 = "\xcf\xf0\xe8\xe2\xe5\xf2 \xec\xe8\xf0"; // Привет мир
    // For this feed the charset is named only in the Content-Type header.
    server.route("/ru", {200,
                         {{"Content-Type", "application/rss+xml; charset=windows-1251"}},
                         "<rss version=\"2.0\"><channel><title>" + cyrillic1251 + "</title><item><title>" +
                             cyrillic1251 + "</title></item></channel></rss>"});
    const QString world = QStringLiteral("Café ñandú 🎵 日本語");
    // No charset is given anywhere, so these bytes are read as UTF-8.
    server.route("/world",
                 {200,
                  {},
                  "<rss version=\"2.0\"><channel><title>" + world.toUtf8() + "</title><item><title>" +
                      world.toUtf8() + "</title></item></channel></rss>"});
    const QString jp = QStringLiteral("カザグル放送");
    // The charset is named only in the XML declaration.
    server.route("/jp",
                 {200,
                  {},
                  "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><rss version=\"2.0\"><channel><title>" +
                      toAnsi(jp) + "</title><item><title>" + toAnsi(jp) + "</title></item></channel></rss>"});
    const std::pair<const char*, QString> cases[] = {
        {"/ru", QStringLiteral("Привет мир")}, {"/world", world}, {"/jp", jp}};
    for (const auto& [path, text] : cases) {
        const TRSSRecord record = subscribe(path);
        TFetchOptions options;
        options.feedFolder = feeds.feedFolder();
        std::atomic<bool> done{false};
        std::thread worker([&] {
            FetchFeed(model.RSSList, record, options);
            done = true;
        });
        waitUntil([&] { return done.load(); }, 30000);
        worker.join();
        EXPECT_EQ(model.RSSList.read(record).Title, text) << path;
        feeds.SelectedRow = model.RSSList.indexOf(record);
        // Rendering reads the cached file again, without the header, and must still show the same
        // text.
        feeds.ListView2Click();
        ASSERT_TRUE(feeds.RSSThread.waitFinished(5000));
        EXPECT_TRUE(feeds.FeedView.contains(QStringLiteral("H:") + text + QStringLiteral("\r\n<br>\r\nI:") +
                                            text + QStringLiteral("||\r\n<br>")))
            << path << ": " << feeds.FeedView.toStdString();
    }
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
}

TEST_F(FeedReader, TwoSlowFeedsHoldBackNoOtherAndKeepTheirTimeLimit) {
    feeds.PassMs = 60000;
    // Each fetch is limited to 3 s; the two silent routes never answer.
    feeds.FeedTimeoutMs = 3000;
    HttpServer::Response silent;
    silent.neverAnswer = true;
    server.route("/slow1", silent);
    server.route("/slow2", silent);
    server.route("/quick", {200, {}, kFeedV1});
    const TRSSRecord slow1 = subscribe("/slow1");
    const TRSSRecord slow2 = subscribe("/slow2");
    const TRSSRecord quick = subscribe("/quick");
    int changes = 0;
    QStringList failures;
    QObject::connect(&feeds, &TFeeds::listChanged, [&changes] { ++changes; });
    QObject::connect(&feeds, &TFeeds::feedFailed, [&failures](const QString& address, const QString& reason) {
        failures << address + QStringLiteral(": ") + reason;
    });
    feeds.StartFetcher();
    // The quick feed's result reaches the main thread while both slow ones still wait.
    ASSERT_TRUE(waitUntil([&] { return changes >= 1; }, 20000));
    EXPECT_EQ(model.RSSList.read(quick).Title, QStringLiteral("Station News"));
    EXPECT_TRUE(model.RSSList.read(quick).LastError.isEmpty());
    // LastRequest is still 0 on both slow records, so a record is written only when its own fetch
    // ends.
    EXPECT_EQ(model.RSSList.read(slow1).LastRequest, 0);
    EXPECT_EQ(model.RSSList.read(slow2).LastRequest, 0);
    EXPECT_TRUE(failures.isEmpty());

    // Each slow one still ends at its own time limit, and says so.
    ASSERT_TRUE(waitUntil([&] { return failures.size() >= 2; }, 20000));
    for (const TRSSRecord& slow : {slow1, slow2}) {
        const TRSSData d = model.RSSList.read(slow);
        EXPECT_FALSE(d.LastError.isEmpty());
        // Each failure signal carries the feed address and the same reason stored in LastError.
        EXPECT_TRUE(failures.contains(d.RSSURL + QStringLiteral(": ") + d.LastError))
            << failures.join(u'\n').toStdString();
    }
    // Exactly two failures: the quick feed never reports one.
    EXPECT_EQ(failures.size(), 2);
    feeds.StopFetcher();
}

} // namespace
