// The feed page, character for character: the fixed head, the filled templates with CR LF, the end.
#include "feeds/feedpage.h"

#include <gtest/gtest.h>

namespace kz {
namespace {

// Every rendered page begins with this fixed head, CR LF after each line. The Render checks
// compare character for character, so the head here and the renderer's must change together.
const QString kHead =
    QStringLiteral("<html><head>\r\n"
                   "<meta http-equiv=\"Content-Language\" content=\"ja\">\r\n"
                   "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\r\n"
                   "<title>Kazaguru Feed</title>\r\n"
                   "<base target=\"_blank\">\r\n"
                   "</head>\r\n"
                   "<body leftmargin=\"30\" rightmargin=\"30\" vlink=\"#1177DD\">\r\n");

// Builds a date-time without a zone, which leaves it in local time, the same way the page formats
// item dates.
QDateTime local(int y, int mo, int d, int h, int mi, int s) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s));
}

// TemplateLines ends every line with CR LF whether the source used LF, CR LF or a lone CR, and
// adds one to a last line that has none.
TEST(FeedPage, TemplatesBecomeLinesEndedByCrLf) {
    EXPECT_EQ(TemplateLines(QStringLiteral("a\nb\n")), QStringLiteral("a\r\nb\r\n"));
    EXPECT_EQ(TemplateLines(QStringLiteral("a\r\nb")), QStringLiteral("a\r\nb\r\n"));
    // The blank line in "a\n\nb\r" survives as its own CR LF, and an empty template stays empty
    // rather than becoming a lone line ending.
    EXPECT_EQ(TemplateLines(QStringLiteral("a\n\nb\r")), QStringLiteral("a\r\n\r\nb\r\n"));
    EXPECT_EQ(TemplateLines(QString()), QString());
}

// FormatFeedDate writes the locale's short date, then a space and H:MM:SS, except when the time is
// exactly 00:00:00. An invalid date-time gives an empty string.
TEST(FeedPage, DatesInTheDesktopsFormatsWithoutMidnight) {
    const QLocale c = QLocale::c();
    EXPECT_EQ(FormatFeedDate(local(2024, 6, 1, 19, 5, 7), c),
              c.toString(QDate(2024, 6, 1), QLocale::ShortFormat) + QStringLiteral(" 19:05:07"));
    EXPECT_EQ(FormatFeedDate(local(2024, 6, 1, 0, 0, 0), c),
              c.toString(QDate(2024, 6, 1), QLocale::ShortFormat));
    EXPECT_EQ(FormatFeedDate(QDateTime(), c), QString()); // an item without a date shows none
    const QLocale japan(QLocale::Japanese, QLocale::Japan);
    // Here the whole pattern comes from the Japanese locale, so hour 9 appears unpadded with its
    // unit characters.
    EXPECT_EQ(FormatFeedDate(local(2024, 6, 1, 9, 5, 7), japan), QStringLiteral("2024/06/01 9時05分07秒"));
}

// Render fills the master template once, then each item template in turn, and ends each block with
// a "<br>" line. Values are inserted as they are, so "&" is not escaped.
TEST(FeedPage, ThePageIsTheHeadTheFilledBlocksAndTheEnd) {
    const QLocale japan(QLocale::Japanese, QLocale::Japan);
    TFeedPage page(
        TemplateLines(
            QStringLiteral("<h1>%KAZARSS_MASTERTITLE%</h1>\n%KAZARSS_MASTERDESC%|%KAZARSS_MASTERLINK%\n")),
        TemplateLines(QStringLiteral("[%KAZA_ITEMTITLE%]\n%KAZA_ITEMDATE%/%KAZA_ITEMAUTHOR%\n"
                                     "%KAZA_ITEMBODY%\n<a href=\"%KAZA_ITEMLINK%\">%KAZA_ITEMLINK%</a>")),
        japan);
    TFeed feed;
    feed.Title = QStringLiteral("番組 & Co");
    feed.Desc = QStringLiteral("a & b");
    feed.Link = QStringLiteral("http://r/");
    // This item has both a description and content; the expected body shows only the content.
    TFeedItem withContent{QStringLiteral("t1"),
                          QStringLiteral("http://r/1"),
                          QStringLiteral("desc"),
                          QStringLiteral("<p>content</p>"),
                          QString(),
                          QStringLiteral("creator"),
                          local(2024, 6, 1, 19, 5, 7)};
    TFeedItem placeholder{QStringLiteral("see %KAZA_ITEMLINK%"),
                          QStringLiteral("http://r/2"),
                          QStringLiteral("only desc"),
                          QString(),
                          QStringLiteral("author"),
                          QStringLiteral("ignored"),
                          QDateTime()};
    feed.Items = {withContent, placeholder};

    // The author slot shows "creator" for the first item, whose other name field is empty, and
    // "author" for the second, whose "ignored" value is left out. The item template's last line
    // had no ending and gains CR LF from TemplateLines.
    EXPECT_EQ(page.Render(feed),
              kHead + QStringLiteral(
                          "<h1>番組 & Co</h1>\r\na & b|http://r/\r\n<br>\r\n"
                          "[t1]\r\n2024/06/01 19時05分07秒"
                          "/creator\r\n<p>content</p>\r\n<a href=\"http://r/1\">http://r/1</a>\r\n<br>\r\n"
                          "[see http://r/2]\r\n/author\r\nonly desc\r\n<a "
                          "href=\"http://r/2\">http://r/2</a>\r\n<br>\r\n"
                          "</body></html>\r\n"));
}

// The C locale affects only dates, so Cyrillic, CJK, accented letters and a character beyond the
// BMP pass through Render unchanged.
TEST(FeedPage, EveryLanguageKeepsItsCharacters) {
    TFeedPage page(TemplateLines(QStringLiteral("%KAZARSS_MASTERTITLE%")),
                   TemplateLines(QStringLiteral("%KAZA_ITEMTITLE%")), QLocale::c());
    TFeed feed;
    feed.Title = QStringLiteral("Caf\u00e9 \U0001F3B5");
    feed.Items.resize(1);
    feed.Items[0].Title = QStringLiteral("Привет, мир — ñandú 日本語");
    EXPECT_EQ(page.Render(feed), kHead + QStringLiteral("Caf\u00e9 \U0001F3B5\r\n<br>\r\n"
                                                        "Привет, мир — ñandú 日本語\r\n<br>\r\n"
                                                        "</body></html>\r\n"));
}

// The head is left exactly as given. From the body on, script, style and iframe elements lose
// their contents as well as their tags, while link, embed and meta lose just the tag. Tag names
// match in any case, and the '<p>' inside the script text does not end the script. The final
// script has no closing tag, so only its opening tag goes and "c<p>d</p>" is kept.
TEST(FeedPage, TheViewGetsTheBodyWithoutScriptsAndFetchingTags) {
    const QString head = QStringLiteral(
        "<html><head>\r\n<meta http-equiv=\"Content-Language\" content=\"ja\">\r\n</head>\r\n");
    EXPECT_EQ(ViewableFeedHtml(
                  head + QStringLiteral("<body x>a<SCRIPT type=x>alert('<p>')</script >b<link rel=x href=y>"
                                        "<iframe src=z>in</iframe><style>p{}</style><embed src=e>"
                                        "<meta http-equiv=refresh content=0><script src=s>c<p>d</p>")),
              head + QStringLiteral("<body x>abc<p>d</p>"));
}

// Only the outer kMaxTableDepth levels keep their table, TR and td tags and their matching closing
// tags. Deeper levels keep only their text, such as "199". The trailing table starts again at
// depth one, so it keeps its tags; its lower-case "<tr>" is not counted with "<TR>".
TEST(FeedPage, TablesNestedTooDeepLoseTheirTagsButNotTheirText) {
    QString nested;
    for (int i = 0; i < 200; ++i)
        nested += QStringLiteral("<table><TR><td>%1").arg(i);
    for (int i = 0; i < 200; ++i)
        nested += QStringLiteral("</td></tr></TABLE >");
    const QString body =
        QStringLiteral("<body>") + nested + QStringLiteral("<table><tr><td>after</td></tr></table>");
    const QString view = ViewableFeedHtml(body);
    EXPECT_EQ(view.count(QStringLiteral("<table>")), kMaxTableDepth + 1); // the bound, and the next table
    EXPECT_EQ(view.count(QStringLiteral("</TABLE >")), kMaxTableDepth);
    EXPECT_EQ(view.count(QStringLiteral("<TR>")), kMaxTableDepth);
    EXPECT_FALSE(view.contains(QStringLiteral("<td>199")));
    EXPECT_TRUE(view.contains(QStringLiteral("199")));
    EXPECT_TRUE(view.endsWith(QStringLiteral("<table><tr><td>after</td></tr></table>")));
}

// With an empty master template and 250 default items, exactly kMaxFeedItems item blocks appear;
// the surplus items render nothing.
TEST(FeedPage, AtMostTwoHundredItemsAreRendered) {
    TFeedPage page(QString(), TemplateLines(QStringLiteral("i")), QLocale::c());
    TFeed feed;
    feed.Items.resize(kMaxFeedItems + 50);
    EXPECT_EQ(page.Render(feed).count(QStringLiteral("i\r\n<br>\r\n")), kMaxFeedItems);
}

} // namespace
} // namespace kz
