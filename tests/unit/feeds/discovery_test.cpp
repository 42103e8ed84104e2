// Feed discovery: the address routines, the head tokenizer and the search for a page's feed link.
#include "core/errors.h"
#include "feeds/feeddiscovery.h"
#include "feeds/feedtokenizer.h"
#include "feeds/feedurl.h"

#include <gtest/gtest.h>

namespace kz {
namespace {

TEST(FeedUrl, RoutinesCutAtTheLastSlashOrColonAndKnowOnlyHttpHosts) {
    EXPECT_EQ(URLLastSegment(QStringLiteral("http://host/dir/index.rdf")), QStringLiteral("index.rdf"));
    EXPECT_EQ(URLLastSegment(QStringLiteral("news:feed")), QStringLiteral("feed"));
    EXPECT_EQ(URLBase(QStringLiteral("http://host/dir/page.html")), QStringLiteral("http://host/dir/"));
    EXPECT_EQ(URLBase(QStringLiteral("http://host:8080")), QStringLiteral("http://host:"));
    EXPECT_EQ(URLHost(QStringLiteral("http://host:8080/a/b")), QStringLiteral("host:8080"));
    EXPECT_EQ(URLHost(QStringLiteral("http://host")), QStringLiteral("host"));
    EXPECT_EQ(URLHost(QStringLiteral("HTTP://host/")), QString());
    EXPECT_EQ(URLHost(QStringLiteral("https://host/")), QString());
    // In this order: "&amp;lt;" becomes "&lt;", not "<".
    EXPECT_EQ(UnescapeHTML(QStringLiteral("a<BR>b &LT;&gt; &quot;&amp;lt;&nbsp;")),
              QStringLiteral("a\r\nb <> \"&lt; "));
}

TEST(FeedUrl, ExtensionsAndFeedTextsAreRecognised) {
    for (const char* address : {"http://h/index.rdf", "http://h/a/News.XML", "http://h/f.rss"})
        EXPECT_TRUE(HasFeedExtension(QString::fromLatin1(address))) << address;
    for (const char* address : {"http://h/feed", "http://h/rss.xml/", "http://h/a.rss.html", "http://h/xml"})
        EXPECT_FALSE(HasFeedExtension(QString::fromLatin1(address))) << address;

    for (const char* text :
         {"<rdf:RDF xmlns:rdf=\"x\">", "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel/></rss>",
          "<rss xmlns:atom=\"http://www.w3.org/2005/Atom\">", "<rss version='2.0'><channel/></rss>",
          "<rss version=\"0.91\"><channel/></rss>",
          "<feed xmlns=\"http://www.w3.org/2005/Atom\"><title>t</title></feed>"})
        EXPECT_TRUE(LooksLikeFeed(text)) << text;
    for (const char* text : {"<html><head></head></html>", "<feed><title>not Atom</title></feed>", "", "rss"})
        EXPECT_FALSE(LooksLikeFeed(text)) << text;
}

struct DiscoveryCase {
    const char* what;
    const char* page;
    const char* head;
    const char* found; // nullptr: no feed
};

class Discovery : public ::testing::TestWithParam<DiscoveryCase> {};

TEST_P(Discovery, FindsTheAnnouncedFeed) {
    const DiscoveryCase& c = GetParam();
    const QString html = QStringLiteral("<html><head><title>t</title>%1</head><body>x</body></html>")
                             .arg(QString::fromUtf8(c.head));
    const auto link = FindFeedLink(html, QString::fromUtf8(c.page));
    if (!c.found) {
        EXPECT_FALSE(link.has_value()) << c.what << ": " << link.value_or(QString()).toStdString();
        return;
    }
    ASSERT_TRUE(link.has_value()) << c.what;
    EXPECT_EQ(*link, QString::fromUtf8(c.found)) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Heads, Discovery,
    ::testing::Values(
        DiscoveryCase{"root-relative href", "http://host/dir/page.html",
                      R"(<link rel="alternate" type="application/rss+xml" href="/feed">)",
                      "http://host/feed"},
        DiscoveryCase{"relative href", "http://host/dir/page.html",
                      R"(<link rel="alternate" type="application/rss+xml" title="x" href="feed.xml">)",
                      "http://host/dir/feed.xml"},
        DiscoveryCase{"absolute http href, Atom, names in capitals", "http://host/",
                      R"(<LINK REL="Alternate" TYPE="application/atom+xml" HREF="http://other/atom">)",
                      "http://other/atom"},
        DiscoveryCase{"https page, root-relative", "https://secure.example/dir/page.html",
                      R"(<link rel="alternate" type="application/rss+xml" href="/feed">)",
                      "https://secure.example/feed"},
        DiscoveryCase{"https page, relative with dot segments", "https://secure.example/a/b/page",
                      R"(<link rel="alternate" type="application/rss+xml" href="../rss.xml">)",
                      "https://secure.example/a/rss.xml"},
        DiscoveryCase{"https link on an http page", "http://host/page",
                      R"(<link rel="alternate" type="application/rss+xml" href="https://cdn.example/f">)",
                      "https://cdn.example/f"},
        DiscoveryCase{"&amp; in href", "http://host/p",
                      R"(<link rel="alternate" type="application/rss+xml" href="/feed?a=1&amp;b=2">)",
                      "http://host/feed?a=1&b=2"},
        DiscoveryCase{
            "the first of two links", "http://host/p",
            R"(<link rel="stylesheet" href="/s.css"><link rel="alternate" type="application/rss+xml" href="/one"><link rel="alternate" type="application/rss+xml" href="/two">)",
            "http://host/one"},
        DiscoveryCase{"single-quoted rel", "http://host/p",
                      R"(<link rel='alternate' type="application/rss+xml" href="/feed">)", nullptr},
        DiscoveryCase{"unquoted type", "http://host/p",
                      R"(<link rel="alternate" type=application/rss+xml href="/feed">)", nullptr},
        DiscoveryCase{"not a feed type", "http://host/p",
                      R"(<link rel="alternate" type="text/html" href="/m">)", nullptr},
        DiscoveryCase{
            "a script before the link", "http://host/p",
            R"(<link rel="icon" href="/i"><script src="/x.js"></script><link rel="alternate" type="application/rss+xml" href="/feed">)",
            nullptr},
        DiscoveryCase{
            "a comment hides nothing it holds", "http://host/p",
            R"(<link rel="icon" href="/i"><!-- <link rel="alternate" type="application/rss+xml" href="/old"> --><link rel="alternate" type="application/rss+xml" href="/new">)",
            "http://host/new"},
        DiscoveryCase{
            "an https link that is no address, then a good one", "https://host/p",
            R"(<link rel="alternate" type="application/rss+xml" href="https://[::1/x"><link rel="alternate" type="application/rss+xml" href="/good">)",
            "https://host/good"},
        DiscoveryCase{"no link at all", "http://host/p", "<meta charset=\"utf-8\">", nullptr}));

TEST(Discovery, AHeadTheTokenizerCannotReadIsAnErrorWithTheRestOfTheText) {
    const QString page =
        QStringLiteral("<html><head><link rel=\"icon\" href=\"/i\"> a > b <link x></head></html>");
    try {
        FindFeedLink(page, QStringLiteral("http://host/"));
        FAIL() << "no error";
    } catch (const TKazaguruError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("HTMLの解析に失敗しました:> b <link x>"));
    }
    EXPECT_THROW(FindFeedLink(QStringLiteral("<head><link rel=\"a\"</head>"), QStringLiteral("http://h/")),
                 TKazaguruError);
}

TEST(FeedTokenizer, CutsTextRunsTagsCommentsAndCdataDroppingLineBreaks) {
    TMonaHtmlParser tokens(QStringLiteral("a\r\nb<link\nx=\"<y>\"><!-- c > d --><![CDATA[ e > f ]]><p>"));
    const std::pair<TFeedToken::Kind, const char*> expected[] = {
        {TFeedToken::Text, "ab"},
        {TFeedToken::Tag, "linkx=\"<y>\""},
        {TFeedToken::Tag, "!-- c > d --"},
        {TFeedToken::Tag, "![CDATA[ e > f ]]"},
        {TFeedToken::Tag, "p"},
        {TFeedToken::End, ""},
    };
    for (const auto& [kind, text] : expected) {
        const TFeedToken token = tokens.next();
        EXPECT_EQ(token.kind, kind) << text;
        EXPECT_EQ(token.text, QString::fromLatin1(text));
    }
    TMonaHtmlParser open(QStringLiteral("<!-- never closed"));
    EXPECT_THROW(open.next(), TKazaguruError);
}

} // namespace
} // namespace kz
