/*
 * Builds the HTML page of one feed and filters a finished page for the view. TFeedPage collects
 * the page in m_view: ClearRSSView starts it with the fixed head, SetInfoRSS and AddItemRSS append
 * template blocks with their placeholders replaced, and WriteRSSView closes it. Render runs these
 * steps in that order. ViewableFeedHtml is a separate single pass over a page: it keeps the head
 * as it is and drops tags from the body that fetch, hide or nest too deeply.
 */
#include "feeds/feedpage.h"

#include <QRegularExpression>
#include <QSet>

namespace kz {
namespace {

const QString kCrLf = QStringLiteral("\r\n");

QString replaceAll(QString text, const char* placeholder, const QString& value) {
    return text.replace(QLatin1String(placeholder), value);
}

} // namespace

// Line ends are unified to LF and one final line end is dropped before splitting, so "a\r\nb\n"
// becomes "a\r\nb\r\n". Empty input stays empty, while a text of only "\n" becomes a single CR LF.
QString TemplateLines(const QString& text) {
    QString normal = text;
    normal.replace(kCrLf, QStringLiteral("\n")).replace(u'\r', u'\n');
    if (normal.endsWith(u'\n')) normal.chop(1);
    if (text.isEmpty()) return {};
    return normal.split(u'\n').join(kCrLf) + kCrLf;
}

QString FormatFeedDate(const QDateTime& date, const QLocale& locale) {
    if (!date.isValid()) return {};
    const QDateTime shown = date.toLocalTime();
    QString text = locale.toString(shown.date(), QLocale::ShortFormat);
    if (shown.time() == QTime(0, 0)) return text;
    // The desktop's long time, without the zone name Qt's formats carry.
    static const QRegularExpression zone(QStringLiteral("\\s*t+\\s*"));
    const QString format =
        locale.timeFormat(QLocale::LongFormat).replace(zone, QStringLiteral(" ")).trimmed();
    return text + u' ' + locale.toString(shown.time(), format);
}

namespace {

// The tag name at `at` (just after "<" or "</"), lower case.
QString tagNameAt(const QString& text, qsizetype at) {
    qsizetype end = at;
    // Only letters count, so a digit ends the name: "<h1" reads as "h". None of the filtered names
    // contains a digit.
    while (end < text.size() && text[end].isLetter())
        ++end;
    return text.mid(at, end - at).toLower();
}

} // namespace

QString ViewableFeedHtml(const QString& page) {
    static const QStringList paired{QStringLiteral("script"), QStringLiteral("style"),
                                    QStringLiteral("iframe"), QStringLiteral("object")};
    static const QStringList dropped{QStringLiteral("embed"), QStringLiteral("link"),
                                     QStringLiteral("meta"),  QStringLiteral("base"),
                                     QStringLiteral("frame"), QStringLiteral("frameset")};
    static const QStringList tableParts{
        QStringLiteral("tr"),    QStringLiteral("td"),    QStringLiteral("th"),     QStringLiteral("tbody"),
        QStringLiteral("thead"), QStringLiteral("tfoot"), QStringLiteral("caption")};
    int tableDepth = 0;
    // The head is the program's own; only the body came from the feed.
    const qsizetype bodyStart = page.indexOf(QLatin1String("<body"), 0, Qt::CaseInsensitive);
    // Everything before "<body" is copied unchanged. With no "<body" at all, no head is kept and
    // the whole page goes through the filter from its start.
    QString out = bodyStart < 0 ? QString() : page.left(bodyStart);
    const qsizetype from = std::max<qsizetype>(bodyStart, 0);
    out.reserve(page.size());
    // Linear however hostile: a closing tag looked for once and missing is missing for the rest.
    QSet<QString> unclosed;
    for (qsizetype i = from; i < page.size();) {
        if (page[i] != u'<') {
            out += page[i++];
            continue;
        }
        const bool closing = i + 1 < page.size() && page[i + 1] == u'/';
        const QString name = tagNameAt(page, i + (closing ? 2 : 1));
        if (name == QLatin1String("table") || tableParts.contains(name)) {
            // The view's layout time grows about threefold with every two levels of nested
            // tables: deeper ones lose their table tags and keep their text.
            const qsizetype tagEnd = page.indexOf(u'>', i);
            if (tagEnd < 0) break;
            // Depth rises before the test and falls after it, so a table's opening and closing
            // tags are judged at the same depth. The ninth nested <table> and its </table> both
            // sit at depth 9 and are left out, and so are the row and cell tags inside it.
            if (name == QLatin1String("table") && !closing) ++tableDepth;
            if (tableDepth <= kMaxTableDepth) out += QStringView(page).mid(i, tagEnd + 1 - i);
            if (name == QLatin1String("table") && closing) tableDepth = std::max(0, tableDepth - 1);
            i = tagEnd + 1;
            continue;
        }
        const bool pairedTag = paired.contains(name);
        // Any other '<' is copied as a plain character and the scan resumes just after it, so
        // ordinary tags pass through unchanged.
        if (!pairedTag && !dropped.contains(name)) {
            out += page[i++];
            continue;
        }
        const qsizetype tagEnd = page.indexOf(u'>', i);
        if (tagEnd < 0) break; // an unfinished tag at the end shows nothing
        i = tagEnd + 1;
        // A dropped tag loses only the tag itself, and a lone closing tag of a paired kind is
        // removed too. An opening paired tag skips everything up to its closer, which is searched
        // case-insensitively. When no closer exists, the name is recorded, and later tags of that
        // kind lose only the tag.
        if (!pairedTag || closing || unclosed.contains(name)) continue;
        const qsizetype closer = page.indexOf(QStringLiteral("</") + name, i, Qt::CaseInsensitive);
        if (closer < 0) {
            unclosed.insert(name);
            continue;
        }
        const qsizetype closerEnd = page.indexOf(u'>', closer);
        // A closer without its '>' ends the page there.
        i = closerEnd < 0 ? page.size() : closerEnd + 1;
    }
    return out;
}

TFeedPage::TFeedPage(QString headerTemplate, QString itemTemplate, QLocale locale)
    : m_header(std::move(headerTemplate)), m_item(std::move(itemTemplate)), m_locale(std::move(locale)) {}

void TFeedPage::ClearRSSView() {
    m_view = QStringLiteral("<html><head>\r\n"
                            "<meta http-equiv=\"Content-Language\" content=\"ja\">\r\n"
                            "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\r\n"
                            "<title>Kazaguru Feed</title>\r\n"
                            "<base target=\"_blank\">\r\n"
                            "</head>\r\n"
                            "<body leftmargin=\"30\" rightmargin=\"30\" vlink=\"#1177DD\">\r\n");
}

void TFeedPage::SetInfoRSS(const QString& title, const QString& description, const QString& link) {
    QString block = replaceAll(m_header, "%KAZARSS_MASTERTITLE%", title);
    block = replaceAll(block, "%KAZARSS_MASTERDESC%", description);
    block = replaceAll(block, "%KAZARSS_MASTERLINK%", link);
    m_view += block + QStringLiteral("<br>") + kCrLf;
}

void TFeedPage::AddItemRSS(const QString& title, const QString& author, const QString& link,
                           const QString& body, const QDateTime& date) {
    // In this order, so a value holding a later placeholder has it replaced too.
    QString block = replaceAll(m_item, "%KAZA_ITEMTITLE%", title);
    block = replaceAll(block, "%KAZA_ITEMDATE%", FormatFeedDate(date, m_locale));
    block = replaceAll(block, "%KAZA_ITEMAUTHOR%", author);
    block = replaceAll(block, "%KAZA_ITEMBODY%", body);
    block = replaceAll(block, "%KAZA_ITEMLINK%", link);
    m_view += block + QStringLiteral("<br>") + kCrLf;
}

QString TFeedPage::WriteRSSView() {
    m_view += QStringLiteral("</body></html>") + kCrLf;
    return m_view;
}

QString TFeedPage::Render(const TFeed& feed) {
    ClearRSSView();
    SetInfoRSS(feed.Title, feed.Desc, feed.Link);
    int count = 0;
    for (const TFeedItem& item : feed.Items) {
        // Items past kMaxFeedItems are not shown, and the parser already keeps no more than that.
        if (count++ >= kMaxFeedItems) break;
        // The author falls back to Creator when AuthorName is empty, and the body falls back to
        // Description when Content is empty.
        AddItemRSS(item.Title, item.AuthorName.isEmpty() ? item.Creator : item.AuthorName, item.Link,
                   item.Content.isEmpty() ? item.Description : item.Content, item.PubDate);
    }
    return WriteRSSView();
}

} // namespace kz
