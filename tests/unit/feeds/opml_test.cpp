// The subscriptions through OPML: what the program writes it reads back; hostile files bring
// no foreign scheme and stay within their bounds.
#include "core/dialogs.h"
#include "core/ini.h"
#include "feeds/feeds.h"
#include "feeds/opml.h"
#include "settings/controlmodel.h"
#include "settings/messages.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace kz {
namespace {

TEST(Opml, WrittenSubscriptionsReadBackInOrder) {
    std::vector<TRSSData> feeds(2);
    // The title holds &, quotes and angle brackets, and the address holds &, so both must be
    // escaped on writing and restored on reading. ReadOPML returns only the addresses, in the
    // order written.
    feeds[0].Title = QStringLiteral("ラジオ & \"Co\" <1>");
    feeds[0].RSSURL = QStringLiteral("http://r/feed?a=1&b=2");
    feeds[1].Title = QStringLiteral("Two");
    feeds[1].RSSURL = QStringLiteral("https://t/atom");
    QString error;
    EXPECT_EQ(ReadOPML(WriteOPML(feeds), &error), (QStringList{"http://r/feed?a=1&b=2", "https://t/atom"}));
    EXPECT_TRUE(error.isEmpty());
}

TEST(Opml, OnlyWebAddressesOnceEachAndNothingFromOtherFiles) {
    const QByteArray nested = R"(<opml version="1.0"><body><outline text="group">
<outline xmlUrl="http://a/f"/><outline xmlUrl="file:///etc/passwd"/><outline xmlUrl="javascript:x"/>
<outline xmlUrl="http://a/f"/><outline text="no address"/></outline><outline xmlUrl=" https://b/g "/></body></opml>)";
    QString error;
    EXPECT_EQ(ReadOPML(nested, &error), (QStringList{"http://a/f", "https://b/g"}));
    // An RSS document, text that is not XML, and empty input each give no addresses and a
    // non-empty error.
    for (const QByteArray& other :
         {QByteArray("<rss version=\"2.0\"/>"), QByteArray("not xml"), QByteArray()}) {
        error.clear();
        EXPECT_TRUE(ReadOPML(other, &error).isEmpty());
        EXPECT_FALSE(error.isEmpty()) << other.constData();
    }
    QByteArray many = "<opml><body>";
    for (int i = 0; i < kMaxOpmlFeeds + 10; ++i)
        many += "<outline xmlUrl=\"http://h/" + QByteArray::number(i) + "\"/>";
    many += "</body></opml>";
    // Ten more addresses than the limit are given; the result stops at kMaxOpmlFeeds.
    EXPECT_EQ(ReadOPML(many, &error).size(), kMaxOpmlFeeds);

    // Groups nested beyond the bound: refused as a whole, with the reason.
    for (const int depth : {kMaxOpmlDepth - 2, kMaxOpmlDepth - 1, 100'000}) {
        QByteArray deep = "<opml><body><outline xmlUrl=\"http://h/first\"/>";
        for (int i = 0; i < depth; ++i)
            deep += "<outline>";
        for (int i = 0; i < depth; ++i)
            deep += "</outline>";
        deep += "</body></opml>";
        error.clear();
        const QStringList read = ReadOPML(deep, &error);
        if (depth <= kMaxOpmlDepth - 2) {
            EXPECT_EQ(read, QStringList{"http://h/first"}) << depth;
            EXPECT_TRUE(error.isEmpty()) << depth;
        } else {
            EXPECT_TRUE(read.isEmpty()) << depth;
            EXPECT_EQ(error, QStringLiteral("nested deeper than %1 elements").arg(kMaxOpmlDepth)) << depth;
        }
    }
}

TEST(Opml, ImportAddsWhatIsNotSubscribedAndExportWritesTheList) {
    QTemporaryDir dir;
    TControlModel model;
    TScriptedDialogs dialogs;
    TMessages messages;
    // Messages come from the shipped Japanese file, so the count message below is expected in
    // Japanese.
    messages.loadFrom(TIniFile::load(QStringLiteral(KZ_SHIPPED_DATA "/Japanese.lng")));
    TFeeds feeds(model, messages, dialogs, dir.path());
    TRSSData known;
    known.Title = QStringLiteral("Known");
    known.RSSURL = QStringLiteral("http://a/f");
    model.RSSList.push_back(known);
    const QString in = dir.filePath(QStringLiteral("in.opml"));
    {
        QFile file(in);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(
            R"(<opml><body><outline xmlUrl="http://a/f"/><outline xmlUrl="http://b/g"/></body></opml>)");
    }
    dialogs.answerText(in);
    feeds.ImportOPMLClick();
    ASSERT_EQ(model.RSSList.size(), 2u);
    EXPECT_EQ(model.RSSList[1].RSSURL, QStringLiteral("http://b/g"));
    EXPECT_EQ(model.RSSList[1].Title, QStringLiteral("Now Loading..."));
    EXPECT_EQ(dialogs.messages().last(), QStringLiteral("1 件のフィードを追加しました。"));

    const QString out = dir.filePath(QStringLiteral("out.opml"));
    dialogs.answerText(out);
    // Export writes every subscription in list order, so reading the file back gives the known
    // feed first.
    feeds.ExportOPMLClick();
    QFile written(out);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    QString error;
    EXPECT_EQ(ReadOPML(written.readAll(), &error), (QStringList{"http://a/f", "http://b/g"}));
}

} // namespace
} // namespace kz
