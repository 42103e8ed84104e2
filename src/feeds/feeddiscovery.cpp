#include "feeds/feeddiscovery.h"

#include "feeds/feedparser.h"
#include "feeds/feedtokenizer.h"
#include "feeds/feedurl.h"

namespace kz {
namespace {

QString upperSameLength(const QString& text) {
    QString result = text;
    for (QChar& c : result)
        c = c.toUpper();
    return result;
}

// The value of attribute `name` in a tag split at single spaces; nothing when absent.
std::optional<QString> attribute(const QStringList& parts, QLatin1String name) {
    for (const QString& part : parts) {
        const qsizetype equals = part.indexOf(u'=');
        if (equals > 0 && part.left(equals).compare(name, Qt::CaseInsensitive) == 0)
            return part.mid(equals + 1);
    }
    return std::nullopt;
}

} // namespace

bool HasFeedExtension(const QString& address) {
    const QString last = URLLastSegment(address);
    const qsizetype dot = last.lastIndexOf(u'.');
    if (dot < 0) return false;
    const QString extension = last.mid(dot).toLower();
    return extension == u".rss" || extension == u".xml" || extension == u".rdf";
}

bool LooksLikeFeed(const QByteArray& body) {
    if (body.contains("<rdf:RDF") || body.contains("<rss version=\"2.0\"") ||
        body.contains("<rss xmlns:atom"))
        return true;
    return DetectFeedFormat(body) != TFeedFormat::Unknown;
}

std::optional<QString> FindFeedLink(const QString& pageText, const QString& pageAddress) {
    const QString upper = upperSameLength(pageText);
    const qsizetype link = upper.indexOf(QLatin1String("<LINK"));
    const qsizetype headEnd = upper.lastIndexOf(QLatin1String("/HEAD"));
    if (link < 0 || headEnd < 1 || headEnd - 1 <= link) return std::nullopt;
    TMonaHtmlParser tokens(pageText.mid(link, headEnd - 1 - link));
    for (TFeedToken token = tokens.next(); token.kind != TFeedToken::End; token = tokens.next()) {
        if (token.kind != TFeedToken::Tag) continue;
        const QString head = token.text.left(6).toUpper();
        if (head.startsWith(QLatin1String("SCRIPT")) || head.startsWith(QLatin1String("/HEAD"))) break;
        if (!head.startsWith(QLatin1String("LINK"))) continue;
        const QStringList parts = token.text.split(u' ');
        const auto rel = attribute(parts, QLatin1String("rel"));
        const auto type = attribute(parts, QLatin1String("type"));
        const auto href = attribute(parts, QLatin1String("href"));
        if (!rel || rel->toLower() != QLatin1String("\"alternate\"")) continue;
        if (!type) continue;
        const QString kind = type->toLower();
        if (kind != QLatin1String("\"application/rss+xml\"") &&
            kind != QLatin1String("\"application/atom+xml\""))
            continue;
        QString target = href.value_or(QString());
        if (target.startsWith(u'"')) target.remove(0, 1);
        if (target.endsWith(u'"')) target.chop(1);
        const QString resolved = ResolveFeedLink(UnescapeHTML(target), pageAddress);
        if (!resolved.isEmpty()) return resolved;
    }
    return std::nullopt;
}

} // namespace kz
