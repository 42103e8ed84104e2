// The feed list's handlers and the loading of the selected feed's page, on a real feed folder.
#include "core/dialogs.h"
#include "core/errorpath.h"
#include "core/ini.h"
#include "feeds/feedfetcher.h"
#include "feeds/feeds.h"
#include "settings/controlmodel.h"
#include "settings/messages.h"
#include "support/shippedmessages.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace kz {
namespace {

using test::ShippedMessages;

class FeedsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // If the temporary directory could not be created, every path below would point nowhere,
        // so the test stops here rather than failing later for an unrelated reason.
        ASSERT_TRUE(dir.isValid());
        QDir().mkpath(folder);
        // The replaced handler is kept so TearDown can put it back; otherwise later tests would
        // still append errors to this fixture's list after it is destroyed.
        previous = ErrorPath::install([this](const std::exception& e) { errors << errorMessage(e); });
    }
    void TearDown() override { ErrorPath::install(previous); }
    // The folder already ends with a slash, so name is a bare file name such as "item.html".
    void write(const QString& name, const QByteArray& bytes) {
        QFile file(folder + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // Titles in model order, so a test can check order after adds, moves and deletes with a single
    // comparison.
    QStringList titles() const {
        QStringList out;
        for (const TRSSData& d : model.RSSList.values())
            out << d.Title;
        return out;
    }
    TRSSData feed(const char* title, const QString& fileName = {}) {
        TRSSData d;
        d.Title = QString::fromLatin1(title);
        d.RSSURL = QStringLiteral("http://h/") + d.Title;
        d.FileName = fileName;
        return d;
    }

    QTemporaryDir dir;
    // Members are initialised in declaration order: folder needs dir, and feeds needs model,
    // messages, dialogs and folder, so all of these must stay declared above feeds.
    QString folder = dir.path() + QStringLiteral("/RSSData/");
    TControlModel model;
    TMessages messages = ShippedMessages("Japanese.lng");
    TScriptedDialogs dialogs;
    QStringList errors;
    ErrorPath::Handler previous;
    TFeeds feeds{model, messages, dialogs, folder};
};

TEST_F(FeedsTest, AFeedAddressIsSubscribedWithoutADownloadEveryTimeItIsGiven) {
    // Opening the address and dropping it each add a "Now Loading..." placeholder, so giving the
    // same address twice adds two entries; neither starts the discovery thread nor shows a dialog.
    feeds.OpenRSS(QStringLiteral("http://h/index.rdf"));
    feeds.DropURLTarget1Drop(QStringLiteral("http://h/index.rdf"));
    EXPECT_FALSE(feeds.DiscoveryThread.running());
    EXPECT_EQ(titles(), (QStringList{"Now Loading...", "Now Loading..."}));
    EXPECT_EQ(model.RSSList[1].RSSURL, QStringLiteral("http://h/index.rdf"));
    // LastRequest 0 makes the new feed due, without asking for every feed to be reloaded.
    EXPECT_EQ(model.RSSList[1].LastRequest, 0);
    EXPECT_TRUE(dialogs.shown().empty());
    EXPECT_FALSE(feeds.reloadRequested()); // only the new feed is due, not every feed

    // With the input box answering cancel, the toolbar button shows its dialog and adds nothing,
    // so there are still two entries.
    dialogs.answerText(std::nullopt); // the input box cancelled
    feeds.ToolRSSOpenClick();
    EXPECT_EQ(model.RSSList.size(), 2u);
    EXPECT_EQ(dialogs.shown().back().caption, QStringLiteral("RSSフィードの購読"));
}

TEST_F(FeedsTest, DeleteAsksAndRemovesTheCacheFileOnlyWhenNoOtherFeedUsesIt) {
    const QString shared = folder + QStringLiteral("shared.feed");
    write(QStringLiteral("shared.feed"), "x");
    // A and B name the same cache file, so deleting A must keep it while B still uses it; deleting
    // B afterwards removes it.
    model.RSSList.assign({feed("A", shared), feed("B", shared), feed("C")});
    feeds.SelectedRow = 0;
    // Only this question is answered No; the deletions that follow go ahead.
    dialogs.answer(DialogAnswer::No);
    feeds.ToolRSSDeleteClick();
    EXPECT_EQ(titles(), (QStringList{"A", "B", "C"}));
    EXPECT_EQ(dialogs.shown().back().text, QStringLiteral("A の購読を解除しますか？"));
    EXPECT_EQ(dialogs.shown().back().caption, QStringLiteral("確認"));

    feeds.ToolRSSDeleteClick(); // Yes
    EXPECT_EQ(titles(), (QStringList{"B", "C"}));
    EXPECT_TRUE(QFile::exists(shared));
    feeds.SelectedRow = 0;
    feeds.ToolRSSDeleteClick();
    EXPECT_EQ(titles(), (QStringList{"C"}));
    EXPECT_FALSE(QFile::exists(shared));
    // Once the selected row is deleted, nothing stays selected.
    EXPECT_EQ(feeds.SelectedRow, -1);
    feeds.ToolRSSDeleteClick(); // nothing selected: no question
    // Three questions were asked in all; the click with nothing selected asked none.
    EXPECT_EQ(dialogs.shown().size(), 3u);
    // The texts follow the language the DJ chose.
    messages = ShippedMessages("English.lng");
    feeds.SelectedRow = 0;
    dialogs.answer(DialogAnswer::No);
    feeds.ToolRSSDeleteClick();
    EXPECT_EQ(dialogs.shown().back().text, QStringLiteral("Unsubscribe from C?"));
    EXPECT_EQ(dialogs.shown().back().caption, QStringLiteral("Confirm"));
}

TEST_F(FeedsTest, UpDownMoveTheSelectionAndDoubleClickMakesOneLiveFeed) {
    model.RSSList.assign({feed("A"), feed("B"), feed("C")});
    feeds.SelectedRow = 0;
    // Up at row 0 changes nothing. Each Down moves the selected feed and the selection one place:
    // A,B,C becomes B,A,C, then B,C,A, and the third Down at the last row does nothing.
    feeds.ToolRSSUpClick();
    EXPECT_EQ(feeds.SelectedRow, 0);
    feeds.ToolRSSDownClick();
    feeds.ToolRSSDownClick();
    feeds.ToolRSSDownClick();
    EXPECT_EQ(titles(), (QStringList{"B", "C", "A"}));
    EXPECT_EQ(feeds.SelectedRow, 2);
    feeds.ToolRSSUpClick();
    EXPECT_EQ(titles(), (QStringList{"B", "A", "C"}));

    // The first double-click makes A live; the second, on C, must leave C as the only live feed.
    feeds.ListView2DblClick();
    feeds.SelectedRow = 2;
    feeds.ListView2DblClick();
    const auto values = model.RSSList.values();
    EXPECT_FALSE(values[0].LiveMode);
    EXPECT_FALSE(values[1].LiveMode);
    EXPECT_TRUE(values[2].LiveMode);
}

TEST_F(FeedsTest, ClickingAFeedClearsItsMarkAndShowsItsCacheThroughTheTemplates) {
    write(QStringLiteral("header.html"), "H:%KAZARSS_MASTERTITLE%\n");
    write(QStringLiteral("item.html"), "I:%KAZA_ITEMTITLE%\n");
    write(QStringLiteral("a.feed"),
          "<rss version=\"2.0\"><channel><title>Cached</title><item><title>one</title></item>"
          "</channel></rss>");
    // NewFlag is set so the click can be seen to clear it; the second feed's "*.*" file name marks
    // a feed that was never fetched.
    TRSSData cached = feed("A", folder + QStringLiteral("a.feed"));
    cached.NewFlag = true;
    model.RSSList.assign({cached, feed("never fetched", folder + QStringLiteral("*.*"))});

    feeds.SelectedRow = 0;
    feeds.ListView2Click();
    // The page is built on RSSThread, so it is checked only after the thread finishes, with a
    // five-second limit.
    ASSERT_TRUE(feeds.RSSThread.waitFinished(5000));
    EXPECT_FALSE(model.RSSList[0].NewFlag);
    // Each template line ends in CR LF followed by a "<br>" line, and the page closes the body and
    // html after the last item.
    EXPECT_TRUE(
        feeds.FeedView.contains(QStringLiteral("H:Cached\r\n<br>\r\nI:one\r\n<br>\r\n</body></html>\r\n")));

    // A feed never fetched shows the parser's defaults, nothing of the feed shown before.
    feeds.SelectedRow = 1;
    feeds.ListView2Click();
    ASSERT_TRUE(feeds.RSSThread.waitFinished(5000));
    EXPECT_TRUE(feeds.FeedView.contains(QStringLiteral("H:Title Required\r\n<br>\r\n</body></html>")));
    EXPECT_FALSE(feeds.FeedView.contains(QStringLiteral("one")));

    // Without a template the error is shown and the page stays as it was.
    const QString before = feeds.FeedView;
    ASSERT_TRUE(QFile::remove(folder + QStringLiteral("item.html")));
    feeds.SelectedRow = 0;
    feeds.ListView2Click();
    ASSERT_TRUE(feeds.RSSThread.waitFinished(5000));
    // When a template is missing, the page is left unchanged and exactly one error is reported,
    // naming the missing file.
    EXPECT_EQ(feeds.FeedView, before);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains(QStringLiteral("item.html")));
}

// Only http, https and mailto are accepted. File paths, other schemes, an empty mailto, an address
// with no host, a leading dash and an embedded line break are all refused.
TEST(FeedLinks, OnlyWebAddressesAndMailOpen) {
    for (const char* url : {"http://example.com/a", "https://example.com/", "mailto:dj@example.com"})
        EXPECT_TRUE(IsOpenableFeedLink(QString::fromLatin1(url))) << url;
    for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "data:text/html,x", "/etc/passwd",
                            "mailto:", "smb://h/share", "http://", "-http://x", "mailto:a@b\n.c"})
        EXPECT_FALSE(IsOpenableFeedLink(QString::fromLatin1(url))) << url;
}

TEST(FeedDue, LiveFeedsReloadsAgeAndNeverFetchedFeeds) {
    const qint64 now = 100000;
    TRSSData fresh;
    fresh.FileName = QStringLiteral("/f/abc.feed");
    fresh.LastRequest = now - 60;
    EXPECT_FALSE(IsFeedDue(fresh, now, true, false));
    EXPECT_TRUE(IsFeedDue(fresh, now, false, true));
    TRSSData old = fresh;
    // Exactly one interval old is not yet due; one second older is due.
    old.LastRequest = now - kFeedIntervalSeconds;
    EXPECT_FALSE(IsFeedDue(old, now, false, false));
    old.LastRequest = now - kFeedIntervalSeconds - 1;
    EXPECT_TRUE(IsFeedDue(old, now, false, false));
    TRSSData live = fresh;
    live.LiveMode = true;
    // With the third argument true, only a live feed becomes due; with the fourth argument true,
    // even a fresh feed is due.
    EXPECT_TRUE(IsFeedDue(live, now, true, false));
    EXPECT_FALSE(IsFeedDue(live, now, false, false)); // the switch up: every 30 minutes only
    TRSSData never = fresh;
    never.FileName = QStringLiteral("/f/*.*");
    // A "*.*" file name makes the feed due at once, whatever its LastRequest.
    EXPECT_TRUE(IsFeedDue(never, now, false, false));
    // HeaderSafe strips CR, LF and tab, so a value containing a line break cannot start a second
    // header line.
    EXPECT_EQ(HeaderSafe(QStringLiteral("Sat, 01 Jun 2024\r\nX-Evil: 1\t")),
              QByteArray("Sat, 01 Jun 2024X-Evil: 1"));
}

} // namespace
} // namespace kz
