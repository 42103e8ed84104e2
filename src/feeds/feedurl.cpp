/*
 * Splits, resolves and encodes feed addresses as plain text, mostly without parsing them into
 * URLs. ResolveFeedLink builds on URLHost and URLBase for http pages and uses QUrl only for https
 * cases.
 */
#include "feeds/feedurl.h"

#include <QUrl>

#include <algorithm>

namespace kz {
namespace {

qsizetype lastSeparator(const QString& address) {
    return std::max(address.lastIndexOf(u'/'), address.lastIndexOf(u':'));
}

bool startsWithNoCase(const QString& text, const char* prefix) {
    return text.startsWith(QLatin1String(prefix), Qt::CaseInsensitive);
}

} // namespace

QString URLLastSegment(const QString& address) {
    return address.mid(lastSeparator(address) + 1);
}

QString URLBase(const QString& address) {
    return address.left(lastSeparator(address) + 1);
}

QString URLHost(const QString& address) {
    const QString prefix = QStringLiteral("http://");
    if (!address.startsWith(prefix)) return {};
    const qsizetype slash = address.indexOf(u'/', prefix.size());
    return address.mid(prefix.size(), slash < 0 ? -1 : slash - prefix.size());
}

QString UnescapeHTML(const QString& text) {
    QString result = text;
    const std::pair<const char*, const char*> entities[] = {
        {"<br>", "\r\n"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&amp;", "&"}, {"&nbsp;", " "}};
    // The order of the table matters: "&amp;" is replaced after "&lt;", so "&amp;lt;" becomes
    // "&lt;" rather than "<".
    for (const auto& [from, to] : entities)
        result.replace(QLatin1String(from), QLatin1String(to), Qt::CaseInsensitive);
    return result;
}

QString ResolveFeedLink(const QString& href, const QString& pageAddress) {
    const bool securePage = startsWithNoCase(pageAddress, "https://");
    if (securePage || startsWithNoCase(href, "https://")) {
        const QUrl resolved = QUrl(pageAddress).resolved(QUrl(href));
        const bool web = resolved.isValid() && !resolved.host().isEmpty() &&
                         (resolved.scheme() == u"https" || resolved.scheme() == u"http");
        return web ? resolved.toString(QUrl::FullyEncoded) : QString();
    }
    if (startsWithNoCase(href, "http://")) return href;
    if (href.startsWith(u'/')) return QStringLiteral("http://") + URLHost(pageAddress) + href;
    return URLBase(pageAddress) + href;
}

QByteArray FeedRequestUrl(const QString& address) {
    const bool ascii =
        std::all_of(address.cbegin(), address.cend(), [](QChar c) { return c.unicode() < 0x80; });
    if (ascii) return address.toLatin1();
    return QUrl(address).toEncoded();
}

} // namespace kz
