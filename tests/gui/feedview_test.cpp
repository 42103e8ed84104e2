// The "RSS" page in the window: a feed from a local server in the list and the page, a hostile
// item that renders at once and reads no file, links and the hovered address.
#include "core/urlopener.h"
#include "feeds/feedfetcher.h"
#include "gui/support/guiprogram.h"
#include "integration/support/http_server.h"
#include "integration/support/peers.h"
#include "ui/feedview.h"

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QMimeData>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QTextDocument>
#include <gtest/gtest.h>

using namespace kz;
using kz::test::TGuiProgram;

namespace {

// Records every URL the page hands to the desktop and reports success, so no browser starts.
class TRecordingOpener final : public IUrlOpener {
public:
    bool openUrl(const QString& url) override {
        opened << url;
        return true;
    }
    QStringList opened;
};

// Makes the parent folders first, so templates can go into RSSData/ whether or not it exists.
void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

struct FeedPageFixture {
    TGuiProgram p;
    TFeedListView* list = nullptr;
    TFeedBrowser* browser = nullptr;

    // Switches the page control to the tab holding the feed list, so clicks hit a visible
    // viewport; the short wait lets it lay out.
    FeedPageFixture() {
        p.window().show();
        list = p.window().findChild<TFeedListView*>(QStringLiteral("ListView2"));
        browser = p.window().findChild<TFeedBrowser*>(QStringLiteral("UIWebBrowser1"));
        auto* pages = p.window().findChild<QTabWidget*>(QStringLiteral("Page95Control1"));
        if (pages && list) pages->setCurrentWidget(list->parentWidget());
        QTest::qWait(20);
    }
    QString feedFolder() const { return p.folder() + QStringLiteral("RSSData/"); }
    // Selects a row as the DJ clicks it and waits for its page.
    void show(int row) {
        QTreeWidgetItem* item = list->topLevelItem(row);
        ASSERT_TRUE(item);
        // Clicks the row's centre in viewport coordinates, then waits up to 5 s for the feed
        // thread to stop before reading the page.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
        ASSERT_TRUE(kz::test::waitUntil([&] { return !p.form().Feeds.RSSThread.running(); }, 5000));
        QTest::qWait(20);
    }
};

// header.html and item.html are templates whose placeholders the page fills with the channel title
// and each item's link and title.
TEST(FeedView, AFeedFromALocalServerIsSubscribedFetchedAndShown) {
    FeedPageFixture f;
    ASSERT_TRUE(f.list && f.browser);
    writeFile(f.feedFolder() + QStringLiteral("header.html"), "<h2>%KAZARSS_MASTERTITLE%</h2>\n");
    writeFile(f.feedFolder() + QStringLiteral("item.html"),
              "<p><a href=\"%KAZA_ITEMLINK%\">%KAZA_ITEMTITLE%</a></p>\n");

    kz::test::HttpServer server;
    // The station page names the feed only through a relative alternate link, so subscribing must
    // discover the feed and resolve "news" against the page's address.
    server.route(
        "/station/index.html",
        {200,
         {{"Content-Type", "text/html"}},
         "<html><head><link rel=\"alternate\" type=\"application/rss+xml\" href=\"news\"></head></html>"});
    server.route("/station/news",
                 {200,
                  {{"Content-Type", "application/rss+xml"}},
                  "<rss version=\"2.0\"><channel><title>Night Radio</title><item><title>Tonight at nine: "
                  "Привет, café 🎵</title>"
                  "<link>http://127.0.0.1/tonight</link></item></channel></rss>"});
    // Dropped from a browser, as a link.
    QMimeData mime;
    mime.setUrls({QUrl(QString::fromLatin1(server.url("/station/index.html")))});
    const QPoint at = f.list->viewport()->rect().center();
    // The drag-enter must be accepted, as in a real drag, before the drop goes to the same
    // viewport.
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(f.list->viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(f.list->viewport(), &drop);

    // Discovered, then fetched by the running fetcher (the subscription asks for a pass at once).
    ASSERT_TRUE(kz::test::waitUntil(
        [&] {
            // Up to 20 s for discovery and the first fetch: one row whose first column becomes the
            // channel title.
            return f.list->topLevelItemCount() == 1 &&
                   f.list->topLevelItem(0)->text(0) == QStringLiteral("Night Radio");
        },
        20000));
    EXPECT_EQ(f.list->topLevelItem(0)->text(1), QString::fromLatin1(server.url("/station/news")));
    // An icon marks the feed as new and is cleared once its row is shown.
    EXPECT_FALSE(f.list->topLevelItem(0)->icon(0).isNull()); // new
    f.show(0);
    EXPECT_TRUE(f.list->topLevelItem(0)->icon(0).isNull()); // viewed
    const QString shown = f.browser->toPlainText();
    EXPECT_TRUE(shown.contains(QStringLiteral("Night Radio"))) << shown.toStdString();
    // Painted as it came, in any language.
    EXPECT_TRUE(shown.contains(QStringLiteral("Tonight at nine: Привет, café 🎵"))) << shown.toStdString();

    // The hovered link in the status bar below the page; a click opens it in the desktop's browser.
    TRecordingOpener opener;
    // With the recording opener in place, hovering shows the link in the status bar's first item.
    f.p.form().setUrlOpener(&opener);
    emit f.browser->highlighted(QUrl(QStringLiteral("http://127.0.0.1/tonight")));
    EXPECT_EQ(f.p.form().Model.Form1.StatusBar2.items().value(0), QStringLiteral("http://127.0.0.1/tonight"));
    // Of the clicked links only http, https and mailto reach the opener; the file and javascript
    // ones do not.
    for (const char* url : {"http://127.0.0.1/tonight", "mailto:dj@example.com", "file:///etc/passwd",
                            "javascript:alert(1)", "https://example.com/"})
        emit f.browser->anchorClicked(QUrl(QString::fromLatin1(url)));
    EXPECT_EQ(opener.opened,
              (QStringList{"http://127.0.0.1/tonight", "mailto:dj@example.com", "https://example.com/"}));
    // The opener lives on this stack, so it is removed before the test ends.
    f.p.form().setUrlOpener(nullptr);
}

// The feed is written straight into the cache and the list, with no server behind it.
TEST(FeedView, AHostileItemRendersAtOnceAndReadsNoFile) {
    FeedPageFixture f;
    ASSERT_TRUE(f.list && f.browser);
    writeFile(f.feedFolder() + QStringLiteral("header.html"), "%KAZARSS_MASTERTITLE%\n");
    writeFile(f.feedFolder() + QStringLiteral("item.html"), "%KAZA_ITEMTITLE%: %KAZA_ITEMBODY%\n");
    // A real picture beside the feed: shown, it would prove a local file was read.
    const QString picture = f.p.folder() + QStringLiteral("secret.png");
    // A real red picture, named by file URL and by bare name: were either loaded, its document
    // resource would be valid.
    QImage image(40, 40, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(picture));
    const QString pictureUrl = QUrl::fromLocalFile(picture).toString();
    // Tables nested a few hundred deep would hold the view's layout for hours.
    QByteArray nested;
    for (int i = 0; i < 200; ++i)
        nested += "<table><tr><td>";
    nested += "deep";
    for (int i = 0; i < 200; ++i)
        nested += "</td></tr></table>";
    // The body mixes 200 nested tables, images from an endless device, a local file, a relative
    // name and a local port, a stylesheet link, and a script whose output must not appear.
    const QByteArray body =
        "<p>before</p>" + nested + "<img src=\"file:///dev/zero\"><img src=\"" + pictureUrl.toUtf8() +
        "\"><img src=\"secret.png\">"
        "<img src=\"http://127.0.0.1:1/track.gif\"><link rel=\"stylesheet\" href=\"file:///dev/zero\">"
        "<script>document.write('ran')</script><p>after</p>";
    const QByteArray feed =
        "<rss version=\"2.0\"><channel><title>Hostile</title><item><title>bad</title><description><![CDATA[" +
        body + "]]></description></item></channel></rss>";
    writeFile(f.feedFolder() + QStringLiteral("hostile.feed"), feed);
    TRSSData d;
    d.Title = QStringLiteral("Hostile");
    d.RSSURL = QStringLiteral("http://127.0.0.1:1/hostile");
    d.FileName = f.feedFolder() + QStringLiteral("hostile.feed");
    d.LastRequest = LocalNowSeconds(); // not due: the fetcher leaves it alone
    f.p.form().Model.RSSList.push_back(d);
    emit f.p.form().Feeds.listChanged();

    // Showing must finish within 3 s, with the text before, inside and after the nesting present.
    QElapsedTimer timer;
    timer.start();
    f.show(0);
    EXPECT_LT(timer.elapsed(), 3000);
    const QString shown = f.browser->toPlainText();
    EXPECT_TRUE(shown.contains(QStringLiteral("before"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("after"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("deep"))) << shown.toStdString();
    EXPECT_FALSE(shown.contains(QStringLiteral("ran")));
    // At least three resource requests were made, and none gave the document any data.
    EXPECT_GE(f.browser->resourceRequests(), 3); // asked for, and given nothing
    for (const QString& url : {pictureUrl, QStringLiteral("secret.png"), QStringLiteral("file:///dev/zero")})
        EXPECT_FALSE(f.browser->document()->resource(QTextDocument::ImageResource, QUrl(url)).isValid())
            << url.toStdString();
}

} // namespace
