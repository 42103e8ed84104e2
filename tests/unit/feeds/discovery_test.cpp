// Feed discovery: the address routines and the search for a page's feed link in real-world pages.
#include "feeds/feeddiscovery.h"
#include "feeds/feedfetcher.h"
#include "feeds/feedurl.h"
#include "support/casenames.h"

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
    // The scheme test is case-sensitive and knows no other scheme, so upper-case HTTP and https
    // both give an empty string rather than a host.
    EXPECT_EQ(URLHost(QStringLiteral("HTTP://host/")), QString());
    EXPECT_EQ(URLHost(QStringLiteral("https://host/")), QString());
    // In this order: "&amp;lt;" becomes "&lt;", not "<".
    EXPECT_EQ(UnescapeHTML(QStringLiteral("a<BR>b &LT;&gt; &quot;&amp;lt;&nbsp;")),
              QStringLiteral("a\r\nb <> \"&lt; "));
    // Requests carry other characters as browsers send them, not narrowed to one code page.
    EXPECT_EQ(
        FeedRequestUrl(QStringLiteral("http://h/caf\u00e9/\u043b\u0435\u043d\u0442\u0430?q=\U0001F3B5")),
        QByteArray("http://h/caf%C3%A9/%D0%BB%D0%B5%D0%BD%D1%82%D0%B0?q=%F0%9F%8E%B5"));
    // A non-ASCII host name is turned into its IDNA ASCII form (labels starting "xn--"), while
    // path and query characters are percent-encoded as their UTF-8 bytes, as in the previous
    // check.
    EXPECT_EQ(FeedRequestUrl(QStringLiteral("http://\u043f\u0440\u0438\u043c\u0435\u0440.\u0440\u0444/")),
              QByteArray("http://xn--e1afmkfd.xn--p1ai/"));
    // Characters already legal or already escaped pass through untouched. The space stays a space,
    // and "%41" is neither decoded to "A" nor escaped again to "%2541".
    EXPECT_EQ(FeedRequestUrl(QStringLiteral("http://h/a b?x=%41")), QByteArray("http://h/a b?x=%41"));
}

// HasFeedExtension looks only at the text after the last slash and compares the extension without
// regard to case.
TEST(FeedUrl, ExtensionsAndFeedTextsAreRecognised) {
    for (const char* address : {"http://h/index.rdf", "http://h/a/News.XML", "http://h/f.rss"})
        EXPECT_TRUE(HasFeedExtension(QString::fromLatin1(address))) << address;
    // "rss.xml/" has an empty last segment, "a.rss.html" ends in .html, "/feed" has no dot at all,
    // and "xml" is a bare word, not an extension, so none of them count.
    for (const char* address : {"http://h/feed", "http://h/rss.xml/", "http://h/a.rss.html", "http://h/xml"})
        EXPECT_FALSE(HasFeedExtension(QString::fromLatin1(address))) << address;

    // LooksLikeFeed accepts an rdf:RDF root, an rss root in either quote style or with an Atom
    // namespace beside it, and a feed root that carries the Atom namespace.
    for (const char* text :
         {"<rdf:RDF xmlns:rdf=\"x\">", "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel/></rss>",
          "<rss xmlns:atom=\"http://www.w3.org/2005/Atom\">", "<rss version='2.0'><channel/></rss>",
          "<rss version=\"0.91\"><channel/></rss>",
          "<feed xmlns=\"http://www.w3.org/2005/Atom\"><title>t</title></feed>"})
        EXPECT_TRUE(LooksLikeFeed(text)) << text;
    // A feed root without the Atom namespace is rejected, as are plain HTML, empty text, and the
    // bare word "rss" with no tag.
    for (const char* text : {"<html><head></head></html>", "<feed><title>not Atom</title></feed>", "", "rss"})
        EXPECT_FALSE(LooksLikeFeed(text)) << text;
}

// One row of the discovery table: a label, the page address that relative links resolve against,
// the markup placed inside head, and the absolute link expected.
struct DiscoveryCase {
    const char* what;
    const char* page;
    const char* head;
    const char* found; // nullptr: no feed
    // Lets GoogleTest print the label in failure output instead of dumping the struct's bytes.
    friend void PrintTo(const DiscoveryCase& c, std::ostream* os) { *os << c.what; }
};

// The fixture has no state of its own; it only carries DiscoveryCase as the parameter type.
class Discovery : public ::testing::TestWithParam<DiscoveryCase> {};

TEST_P(Discovery, FindsTheAnnouncedFeed) {
    const DiscoveryCase& c = GetParam();
    // The fragment is wrapped in a complete html/head/body document so the search sees the
    // structure it would see in a fetched page.
    const QString html = QStringLiteral("<html><head><title>t</title>%1</head><body>x</body></html>")
                             .arg(QString::fromUtf8(c.head));
    const auto link = FindFeedLink(html, QString::fromUtf8(c.page));
    // When no feed is expected, whatever link was returned is printed so a wrong match shows what
    // was found.
    if (!c.found) {
        EXPECT_FALSE(link.has_value()) << c.what << ": " << link.value_or(QString()).toStdString();
        return;
    }
    // ASSERT rather than EXPECT, because the next line dereferences the optional and must not run
    // when it is empty.
    ASSERT_TRUE(link.has_value()) << c.what;
    EXPECT_EQ(*link, QString::fromUtf8(c.found)) << c.what;
}

// The rows cover resolving against the page or a base href (even one that comes after the link),
// attribute spellings (quotes, capitals, rel lists split by any whitespace), and markup whose text
// must not count, such as script, style and comments. The first qualifying link in document order
// wins, and a link whose https address does not parse is passed over for the next one.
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
                      R"(<link rel='alternate' type='application/rss+xml' href='/feed'>)",
                      "http://host/feed"},
        DiscoveryCase{"no quotes at all", "http://host/p",
                      R"(<link rel=alternate type=application/rss+xml href=/feed>)", "http://host/feed"},
        DiscoveryCase{"upper-case tag, names and type", "http://host/p",
                      R"(<LINK REL=ALTERNATE TYPE="APPLICATION/RSS+XML" HREF="/Feed">)", "http://host/Feed"},
        DiscoveryCase{"rel as a list", "http://host/p",
                      R"(<link rel="alternate nofollow" type="application/rss+xml" href="/feed">)",
                      "http://host/feed"},
        DiscoveryCase{"rel words split by tabs and line breaks", "http://host/p",
                      "<link rel=\"home\t\n alternate\" type=\"application/atom+xml\" href=\"/atom\">",
                      "http://host/atom"},
        DiscoveryCase{"not a feed type", "http://host/p",
                      R"(<link rel="alternate" type="text/html" href="/m">)", nullptr},
        DiscoveryCase{"a feed type but not alternate", "http://host/p",
                      R"(<link rel="alternative" type="application/rss+xml" href="/m">)", nullptr},
        DiscoveryCase{
            "a script before the link", "http://host/p",
            R"(<link rel="icon" href="/i"><script src="/x.js"></script><link rel="alternate" type="application/rss+xml" href="/feed">)",
            "http://host/feed"},
        DiscoveryCase{
            "scripts with markup between links", "http://host/p",
            R"(<script>if (a < b && c > d) document.write('<link rel="alternate" type="application/rss+xml" href="/fake">');</script><script type="module">x>1</script><link rel="alternate" type="application/atom+xml" href="/real">)",
            "http://host/real"},
        DiscoveryCase{
            "a style block with > and a link in its text", "http://host/p",
            R"(<style>ul > li { color: red } /* <link rel="alternate" type="application/rss+xml" href="/no"> */</style><link rel="alternate" type="application/rss+xml" href="/yes">)",
            "http://host/yes"},
        DiscoveryCase{
            "a stray > in the head", "http://host/p",
            R"(<link rel="icon" href="/i"> a > b <link rel="alternate" type="application/rss+xml" href="/f">)",
            "http://host/f"},
        DiscoveryCase{
            "a comment hides nothing it holds", "http://host/p",
            R"(<link rel="icon" href="/i"><!-- <link rel="alternate" type="application/rss+xml" href="/old"> --><link rel="alternate" type="application/rss+xml" href="/new">)",
            "http://host/new"},
        DiscoveryCase{
            "base href, after the link", "http://host/dir/p",
            R"(<link rel="alternate" type="application/rss+xml" href="feed.xml"><base href="http://cdn.example/blog/">)",
            "http://cdn.example/blog/feed.xml"},
        DiscoveryCase{"relative base href", "https://host/a/b/p",
                      R"(<base href="/c/"><link rel="alternate" type="application/rss+xml" href="rss">)",
                      "https://host/c/rss"},
        DiscoveryCase{"a link the parser moves into the body", "http://host/p",
                      R"(<div>x</div><link rel="alternate" type="application/rss+xml" href="/late">)",
                      "http://host/late"},
        DiscoveryCase{
            "an https link that is no address, then a good one", "https://host/p",
            R"(<link rel="alternate" type="application/rss+xml" href="https://[::1/x"><link rel="alternate" type="application/rss+xml" href="/good">)",
            "https://host/good"},
        DiscoveryCase{"no link at all", "http://host/p", "<meta charset=\"utf-8\">", nullptr}),
    [](const auto& info) { return test::caseName(info.param.what); });

// Malformed pages never abort the search: the answer is a link or none.
TEST(Discovery, BrokenAndHostilePagesGiveAnAnswerNotAnError) {
    // Each call must return either an address or nullopt, never an error.
    const QString page = QStringLiteral("http://host/");
    // The tag is cut off by "</head>" before it closes, and its rel is not "alternate" in any
    // case, so there is nothing to find.
    EXPECT_EQ(FindFeedLink(QStringLiteral("<head><link rel=\"a\"</head>"), page), std::nullopt);
    // A comment that is never closed runs to the end of input, so the link written inside it is
    // never seen as a tag.
    EXPECT_EQ(FindFeedLink(QStringLiteral("<!-- never closed <link rel=alternate type=application/rss+xml "
                                          "href=/f>"),
                           page),
              std::nullopt);
    // Stray brackets before the link do not derail the scan, and a final tag missing its '>' still
    // has its attributes read up to the end of input.
    EXPECT_EQ(FindFeedLink(QStringLiteral("<<<>>><link rel=alternate type=application/rss+xml href=/f"), page)
                  .value_or(QString()),
              QStringLiteral("http://host/f"));
    // Deep nesting is walked without recursion; what lies past the bound is not read.
    QString deep = QStringLiteral("<link rel=alternate type=application/rss+xml href=/deep>");
    // The link comes before the 100,000 nested divs, so the answer depends only on the walk
    // finishing over them.
    deep += QStringLiteral("<div>").repeated(100000);
    EXPECT_EQ(FindFeedLink(deep, page).value_or(QString()), QStringLiteral("http://host/deep"));
    // More than kMaxDiscoveryBytes characters of spaces sit before the link, so it starts wholly
    // past the bound and nullopt is expected even though the tag itself is well formed.
    const QString late = QStringLiteral("<html><head>") + QString(kMaxDiscoveryBytes, u' ') +
                         QStringLiteral("<link rel=alternate type=application/rss+xml href=/late></head>");
    EXPECT_EQ(FindFeedLink(late, page), std::nullopt);
}

} // namespace
} // namespace kz
