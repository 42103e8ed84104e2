// The feed parser: the formats by their root element, the fields the page takes, and bounds.
#include "core/codepage.h"
#include "feeds/feedparser.h"
#include "support/casenames.h"

#include <QTimeZone>
#include <gtest/gtest.h>

namespace kz {
namespace {

// One row per feed format: a label, the raw XML, the expected channel title, and the first item's
// title and link. Every document holds exactly two items.
struct FormatCase {
    const char* what;
    const char* xml;
    const char* title;
    const char* firstItemTitle;
    const char* firstItemLink;
    friend void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.what; }
};

class FeedFormats : public ::testing::TestWithParam<FormatCase> {};

// ParseFeed returns the success flag, an error text, and the feed built so far.
TEST_P(FeedFormats, YieldTheChannelAndItsItems) {
    const FormatCase& c = GetParam();
    const TFeedParse parsed = ParseFeed(QByteArray(c.xml));
    ASSERT_TRUE(parsed.ok) << c.what << ": " << parsed.error.toStdString();
    EXPECT_EQ(parsed.feed.Title, QString::fromUtf8(c.title)) << c.what;
    // ASSERT on the count guards the Items[0] reads that follow.
    ASSERT_EQ(parsed.feed.Items.size(), 2u) << c.what;
    EXPECT_EQ(parsed.feed.Items[0].Title, QString::fromUtf8(c.firstItemTitle)) << c.what;
    EXPECT_EQ(parsed.feed.Items[0].Link, QString::fromUtf8(c.firstItemLink)) << c.what;
}

// In RSS 1.0 the items sit beside the channel, and the rdf:Seq inside the channel adds none of its
// own. In Atom an entry's link is its rel="alternate" one, not edit, and the channel's rel="self"
// link is passed over.
INSTANTIATE_TEST_SUITE_P(
    Formats, FeedFormats,
    ::testing::Values(
        FormatCase{"RSS 2.0", R"(<?xml version="1.0" encoding="UTF-8"?>
<rss version="2.0"><channel><title>ラジオ</title><link>http://r/</link><description>d</description>
<item><title>一</title><link>http://r/1</link></item><item><title>二</title></item></channel></rss>)",
                   "ラジオ", "一", "http://r/1"},
        FormatCase{"RSS 2.0 with single quotes", R"(<rss version='2.0'><channel><title>Q</title>
<item><title>a</title><link>http://q/a</link></item><item/></channel></rss>)",
                   "Q", "a", "http://q/a"},
        FormatCase{"RSS 0.91", R"(<rss version="0.91"><channel><title>Old</title>
<item><title>a</title><link>http://o/a</link></item><item><title>b</title></item></channel></rss>)",
                   "Old", "a", "http://o/a"},
        FormatCase{
            "RSS 1.0 (RDF)",
            R"(<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#" xmlns="http://purl.org/rss/1.0/">
<channel rdf:about="x"><title>RDF</title><link>http://d/</link><items><rdf:Seq><rdf:li rdf:resource="http://d/1"/></rdf:Seq></items></channel>
<item rdf:about="http://d/1"><title>r1</title><link>http://d/1</link></item><item rdf:about="http://d/2"><title>r2</title></item></rdf:RDF>)",
            "RDF", "r1", "http://d/1"},
        FormatCase{"Atom", R"(<feed xmlns="http://www.w3.org/2005/Atom"><title>At</title>
<link rel="self" href="http://a/feed"/><link href="http://a/"/>
<entry><title>e1</title><link rel="alternate" href="http://a/1"/><link rel="edit" href="http://a/e"/></entry>
<entry><title>e2</title></entry></feed>)",
                   "At", "e1", "http://a/1"}),
    [](const auto& info) { return test::caseName(info.param.what); });

// Entities in the description are decoded, CDATA in content:encoded is kept as markup, and
// dc:creator and author fill separate fields.
TEST(FeedParser, TakesTheFieldsThePageShows) {
    const TFeedParse rss =
        ParseFeed(R"(<rss version="2.0" xmlns:content="http://purl.org/rss/1.0/modules/content/"
 xmlns:dc="http://purl.org/dc/elements/1.1/"><channel><title>T</title><link>http://t/</link><description>a &amp; b</description>
<item><title>i</title><description>short</description><content:encoded><![CDATA[<p>long</p>]]></content:encoded>
<dc:creator>DJ</dc:creator><author>dj@example.com (DJ)</author><pubDate>Sat, 01 Jun 2024 10:00:00 GMT</pubDate></item>
<item><dc:date>2024-06-01T19:00:00+09:00</dc:date></item></channel></rss>)");
    ASSERT_TRUE(rss.ok) << rss.error.toStdString();
    EXPECT_EQ(rss.feed.Link, QStringLiteral("http://t/"));
    EXPECT_EQ(rss.feed.Desc, QStringLiteral("a & b"));
    const TFeedItem& item = rss.feed.Items.at(0);
    EXPECT_EQ(item.Description, QStringLiteral("short"));
    EXPECT_EQ(item.Content, QStringLiteral("<p>long</p>"));
    EXPECT_EQ(item.Creator, QStringLiteral("DJ"));
    EXPECT_EQ(item.AuthorName, QStringLiteral("dj@example.com (DJ)"));
    const QDateTime tenUtc(QDate(2024, 6, 1), QTime(10, 0), QTimeZone::utc());
    // QDateTime equality compares instants, so the second item's dc:date of 19:00+09:00 equals the
    // same 10:00 UTC as the first item's pubDate.
    EXPECT_EQ(item.PubDate, tenUtc);
    EXPECT_EQ(rss.feed.Items.at(1).PubDate, tenUtc);

    // In Atom, subtitle becomes the description, the author's name is taken and the email dropped,
    // summary fills Description and updated fills PubDate.
    const TFeedParse atom =
        ParseFeed(R"(<feed xmlns="http://www.w3.org/2005/Atom"><title>A</title><subtitle>s</subtitle>
<entry><title>e</title><author><name>Ann</name><email>a@x</email></author><summary>sum</summary>
<content type="xhtml"><div xmlns="http://www.w3.org/1999/xhtml"><b>bold</b> &amp; more</div></content>
<updated>2024-06-01T10:00:00Z</updated></entry></feed>)");
    ASSERT_TRUE(atom.ok) << atom.error.toStdString();
    EXPECT_EQ(atom.feed.Desc, QStringLiteral("s"));
    const TFeedItem& entry = atom.feed.Items.at(0);
    EXPECT_EQ(entry.AuthorName, QStringLiteral("Ann"));
    EXPECT_EQ(entry.Description, QStringLiteral("sum"));
    // xhtml content is written back as markup without the wrapper's xhtml namespace attribute, and
    // its "&amp;" stays escaped.
    EXPECT_EQ(entry.Content, QStringLiteral("<div><b>bold</b> &amp; more</div>"));
    EXPECT_EQ(entry.PubDate, tenUtc);
}

// A successful parse runs first so that any state left over from it would show in the failures
// that follow.
TEST(FeedParser, EveryParseStartsFromTheDefaults) {
    ASSERT_TRUE(
        ParseFeed(
            "<rss version=\"2.0\"><channel><title>First</title><item><title>x</title></item></channel></rss>")
            .ok);
    for (const QByteArray& broken :
         {QByteArray("<rss version=\"2.0\"><channel><title>Half"), QByteArray("not xml"), QByteArray(),
          QByteArray("<html><title>page</title></html>")}) {
        const TFeedParse parsed = ParseFeed(broken);
        EXPECT_FALSE(parsed.ok) << broken.constData();
        EXPECT_TRUE(parsed.feed.Items.empty()) << broken.constData();
        // For inputs starting with "<rss" only the empty item list is checked. The others must
        // carry all three placeholder channel values.
        if (!broken.startsWith("<rss")) {
            EXPECT_EQ(parsed.feed.Title, QStringLiteral("Title Required"));
            EXPECT_EQ(parsed.feed.Link, QStringLiteral("Link Required"));
            EXPECT_EQ(parsed.feed.Desc, QStringLiteral("Description Required"));
        }
    }
}

// 450 items are offered; only the first kMaxFeedItems, in document order, are kept, so the last
// kept one is titled "199".
TEST(FeedParser, KeepsAtMostTwoHundredItemsAndRefusesEntityBombs) {
    QByteArray xml = "<rss version=\"2.0\"><channel><title>Many</title>";
    for (int i = 0; i < 450; ++i)
        xml += "<item><title>" + QByteArray::number(i) + "</title></item>";
    xml += "</channel></rss>";
    const TFeedParse parsed = ParseFeed(xml);
    ASSERT_TRUE(parsed.ok);
    ASSERT_EQ(parsed.feed.Items.size(), size_t(kMaxFeedItems));
    EXPECT_EQ(parsed.feed.Items.back().Title, QStringLiteral("199"));

    // The first entity is a run of plain letters, and each of b to k expands to ten copies of the
    // one before. So &k; would reach ten billion times the first entity's length, and the test
    // only requires the title to stay under 1 << 20, that is 1,048,576 characters.
    QByteArray bomb =
        "<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY a \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">";
    char previous = 'a';
    for (char name = 'b'; name <= 'k'; ++name, ++previous)
        bomb += QByteArray("<!ENTITY ") + name + " \"" +
                QByteArray(10, '&').replace("&", QByteArray("&") + previous + ";") + "\">";
    bomb += "]><rss version=\"2.0\"><channel><title>&k;</title></channel></rss>";
    const TFeedParse exploded = ParseFeed(bomb);
    EXPECT_LT(exploded.feed.Title.size(), 1 << 20);
}

// Elements nested `depth` deep inside the element that `open` starts and `close` ends.
QByteArray nested(const QByteArray& open, int depth, const QByteArray& close, bool closed = true) {
    // Appends `depth` opening <a> tags and, when `closed` is set, as many closing tags, then the
    // rest of the document.
    QByteArray xml = open;
    for (int i = 0; i < depth; ++i)
        xml += "<a>";
    if (closed)
        for (int i = 0; i < depth; ++i)
            xml += "</a>";
    return xml + close;
}

// `around` counts the elements still open at the end of `open`, so adding kMaxFeedDepth - around
// levels reaches exactly the bound. For "<rss><channel><title>T</title><item><description>" that
// count is four, since title is already closed.
struct DeepCase {
    const char* what;
    const char* open;  // the document up to the nesting; its own depth is `around`
    const char* close; // the rest of the document
    int around;
    bool closed = true;
    friend void PrintTo(const DeepCase& c, std::ostream* os) { *os << c.what; }
};

class DeepFeeds : public ::testing::TestWithParam<DeepCase> {};

// A hostile feed of 100,000 nested elements once overflowed the stack of the fetcher's thread; at
// the bound a feed is still read, one level beyond it is refused and nothing of it is kept.
TEST_P(DeepFeeds, AreRefusedBeyondTheDepthBound) {
    const DeepCase& c = GetParam();
    // At the bound the depth refusal must not be the error. A document left unclosed may still
    // fail, so ok is required only when it is closed.
    const TFeedParse atBound = ParseFeed(nested(c.open, kMaxFeedDepth - c.around, c.close, c.closed));
    EXPECT_NE(atBound.error, QStringLiteral("nested deeper than %1 elements").arg(kMaxFeedDepth)) << c.what;
    if (c.closed) {
        EXPECT_TRUE(atBound.ok) << c.what << ": " << atBound.error.toStdString();
    }
    // One level past the bound, or 100,000 levels, must be refused with the exact message naming
    // the bound. The default title and an empty item list show that nothing parsed before the
    // refusal is returned.
    for (const int depth : {kMaxFeedDepth - c.around + 1, 100'000}) {
        const TFeedParse parsed = ParseFeed(nested(c.open, depth, c.close, c.closed));
        EXPECT_FALSE(parsed.ok) << c.what << " " << depth;
        EXPECT_TRUE(parsed.refused) << c.what << " " << depth;
        EXPECT_EQ(parsed.error, QStringLiteral("nested deeper than %1 elements").arg(kMaxFeedDepth))
            << c.what;
        EXPECT_EQ(parsed.feed.Title, QStringLiteral("Title Required")) << c.what;
        EXPECT_TRUE(parsed.feed.Items.empty()) << c.what;
    }
}

// Depth counts wherever the nesting sits: in item text, in an unclosed item, inside an element the
// parser skips, directly in the channel, in Atom xhtml content, and in an Atom author, where feed,
// entry and the element itself make three.
INSTANTIATE_TEST_SUITE_P(
    Shapes, DeepFeeds,
    ::testing::Values(
        DeepCase{"in an item's text", "<rss><channel><title>T</title><item><description>",
                 "</description></item></channel></rss>", 4},
        DeepCase{"never closed", "<rss><channel><title>T</title><item><title>", "", 4, false},
        DeepCase{"in an element the parser skips", "<rss><channel><title>T</title><item><x>",
                 "</x></item></channel></rss>", 4},
        DeepCase{"in the channel", "<rss><channel><title>T</title><x>", "</x></channel></rss>", 3},
        DeepCase{
            "in Atom xhtml content",
            "<feed xmlns=\"http://www.w3.org/2005/Atom\"><title>T</title><entry><content type=\"xhtml\">",
            "</content></entry></feed>", 3},
        DeepCase{"in an Atom author",
                 "<feed xmlns=\"http://www.w3.org/2005/Atom\"><title>T</title><entry><author>",
                 "</author></entry></feed>", 3}),
    [](const auto& info) { return test::caseName(info.param.what); });

// kMaxFeedBytes of filler plus the surrounding markup pushes the document past the size bound. It
// is refused with a fixed message, and the channel keeps its default title.
TEST(FeedParser, RefusesADocumentLargerThanTheBound) {
    QByteArray xml = "<rss><channel><title>Big</title><item><description>";
    xml += QByteArray(kMaxFeedBytes, 'x');
    xml += "</description></item></channel></rss>";
    const TFeedParse parsed = ParseFeed(xml);
    EXPECT_FALSE(parsed.ok);
    EXPECT_TRUE(parsed.refused);
    EXPECT_EQ(parsed.error, QStringLiteral("larger than 4 MiB"));
    EXPECT_EQ(parsed.feed.Title, QStringLiteral("Title Required"));
}

// The raw bytes, an optional HTTP Content-Type value, and the title expected after decoding.
struct CharsetCase {
    const char* what;
    QByteArray bytes; // the whole document, declaration and all
    QByteArray contentType;
    QString title;
    friend void PrintTo(const CharsetCase& c, std::ostream* os) { *os << c.what; }
};

// An empty declaration yields a document with no XML declaration at all.
QByteArray rssTitled(const QByteArray& declaration, const QByteArray& title) {
    return declaration + "<rss version=\"2.0\"><channel><title>" + title + "</title></channel></rss>";
}

// FF FE marks little-endian UTF-16; the code units follow as QString holds them, two bytes each.
QByteArray utf16WithBom(const QByteArray& utf8) {
    const QString text = QString::fromUtf8(utf8);
    return "\xFF\xFE" + QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

class FeedCharsets : public ::testing::TestWithParam<CharsetCase> {};

// The Content-Type value is passed alongside the bytes so its charset can take part in choosing
// the decoding.
TEST_P(FeedCharsets, EveryCharacterArrivesAsItIs) {
    const CharsetCase& c = GetParam();
    const TFeedParse parsed = ParseFeed(c.bytes, c.contentType);
    ASSERT_TRUE(parsed.ok) << c.what << ": " << parsed.error.toStdString();
    EXPECT_EQ(parsed.feed.Title, c.title) << c.what;
}

const QByteArray kUtf8Decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
// Latin, Cyrillic and a character beyond the BMP together make any wrong decoding visible in one
// title.
const QString kWorld = QStringLiteral("Café Привет ñandú 🎵");
const QString kJapanese = QStringLiteral("カザグル放送");
const QByteArray kCyrillic1251 = "\xcf\xf0\xe8\xe2\xe5\xf2"; // Привет

// The rows set the order: a byte-order mark overrules both the HTTP charset and the declaration,
// the HTTP charset overrules the declaration, and with neither the bytes are read as UTF-8.
// ISO-8859-1 is read like windows-1252, so byte 0x80 becomes "€". Bytes from toAnsi are read as
// Shift_JIS even under a UTF-8 declaration. When neither reading fits, only the bad byte becomes
// U+FFFD and the empty <b/> element adds no text. An unknown charset name is ignored.
INSTANTIATE_TEST_SUITE_P(
    Charsets, FeedCharsets,
    ::testing::Values(
        CharsetCase{"UTF-8 declared", rssTitled(kUtf8Decl, kWorld.toUtf8()), {}, kWorld},
        CharsetCase{"UTF-8 by default", rssTitled({}, kWorld.toUtf8()), {}, kWorld},
        CharsetCase{"UTF-8 after a byte-order mark that overrules the declaration",
                    "\xEF\xBB\xBF" +
                        rssTitled("<?xml version=\"1.0\" encoding=\"windows-1251\"?>", kWorld.toUtf8()),
                    "text/xml; charset=iso-8859-1", kWorld},
        CharsetCase{"ISO-8859-1 declared, read as browsers do",
                    rssTitled("<?xml version='1.0' encoding='ISO-8859-1'?>", "Caf\xe9 \xf1\x61nd\xfa \x80"),
                    {},
                    QStringLiteral("Café ñandú €")},
        CharsetCase{"windows-1251 declared",
                    rssTitled("<?xml version=\"1.0\" encoding=\"windows-1251\"?>", kCyrillic1251),
                    {},
                    QStringLiteral("Привет")},
        CharsetCase{"windows-1251 by the HTTP charset alone", rssTitled({}, kCyrillic1251),
                    "application/rss+xml; charset=\"Windows-1251\"", QStringLiteral("Привет")},
        CharsetCase{"the HTTP charset before the declaration", rssTitled(kUtf8Decl, kCyrillic1251),
                    "text/xml;charset=windows-1251", QStringLiteral("Привет")},
        CharsetCase{"Shift_JIS declared",
                    rssTitled("<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>", toAnsi(kJapanese)),
                    {},
                    kJapanese},
        CharsetCase{"Shift_JIS undeclared", rssTitled({}, toAnsi(kJapanese)), {}, kJapanese},
        CharsetCase{"Shift_JIS declared as UTF-8", rssTitled(kUtf8Decl, toAnsi(kJapanese)), {}, kJapanese},
        CharsetCase{"neither UTF-8 nor Shift_JIS: the bad byte alone is lost",
                    rssTitled({}, "Caf\xe9<b/>!"),
                    {},
                    QStringLiteral("Caf\uFFFD!")},
        CharsetCase{"an unknown charset name counts as none", rssTitled({}, kWorld.toUtf8()),
                    "text/xml; charset=x-no-such-charset", kWorld},
        CharsetCase{
            "UTF-16 with its byte-order mark", utf16WithBom(rssTitled({}, kWorld.toUtf8())), {}, kWorld}),
    [](const auto& info) { return test::caseName(info.param.what); });

// RFC 822 dates with GMT, a numeric offset, a zone name or no weekday, and ISO 8601 with Z or
// fractional seconds and an offset, all denote 10:00 UTC. For example, 06:00 EDT plus four hours
// is 10:00.
TEST(FeedParser, DatesOfRssAndAtom) {
    const QDateTime utc(QDate(2024, 6, 1), QTime(10, 0), QTimeZone::utc());
    for (const char* text :
         {"Sat, 01 Jun 2024 10:00:00 GMT", "Sat, 01 Jun 2024 19:00:00 +0900", "01 Jun 2024 19:00:00 JST",
          "Sat, 01 Jun 2024 06:00:00 EDT", "2024-06-01T10:00:00Z", "2024-06-01T10:00:00.000+00:00"})
        EXPECT_EQ(ParseFeedDate(QString::fromLatin1(text)), utc) << text;
    // Empty text, a word, and a day of 41 each give an invalid QDateTime rather than a guessed
    // date.
    for (const char* text : {"", "yesterday", "Sat, 41 Jun 2024 10:00:00 GMT"})
        EXPECT_FALSE(ParseFeedDate(QString::fromLatin1(text)).isValid()) << text;
}

} // namespace
} // namespace kz
