#include "feeds/feeddiscovery.h"

#include "feeds/feedfetcher.h"
#include "feeds/feedparser.h"
#include "feeds/feedurl.h"

#include <QRegularExpression>
#include <QUrl>

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <memory>
#include <mutex>

namespace kz {
namespace {

bool isElement(const xmlNode* node, const char* name) {
    return node->type == XML_ELEMENT_NODE && node->name &&
           xmlStrcasecmp(node->name, reinterpret_cast<const xmlChar*>(name)) == 0;
}

QString attribute(xmlNode* node, const char* name) {
    // The HTML parser lowers attribute names and decodes entities in the values.
    xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    if (!value) return {};
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(value));
    xmlFree(value);
    return text;
}

bool isAlternate(const QString& rel) {
    static const QRegularExpression space(QStringLiteral("[ \\t\\n\\f\\r]+"));
    const QStringList words = rel.split(space, Qt::SkipEmptyParts);
    return std::any_of(words.cbegin(), words.cend(), [](const QString& word) {
        return word.compare(QLatin1String("alternate"), Qt::CaseInsensitive) == 0;
    });
}

bool isFeedType(const QString& type) {
    const QString kind = type.section(u';', 0, 0).trimmed().toLower();
    return kind == QLatin1String("application/rss+xml") || kind == QLatin1String("application/atom+xml");
}

// The next node in document order, without recursion: a page nested ever so deep walks in a loop.
// Script and style hold no markup of the page; their text is not entered.
xmlNode* nextNode(xmlNode* node) {
    if (node->children && node->type == XML_ELEMENT_NODE && !isElement(node, "script") &&
        !isElement(node, "style"))
        return node->children;
    while (node && !node->next)
        node = node->parent;
    return node ? node->next : nullptr;
}

struct DocFree {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};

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
    static std::once_flag initialised;
    std::call_once(initialised, [] { xmlInitParser(); });
    // The same bound as the download's, for a page handed over some other way.
    const QByteArray bytes = pageText.toUtf8().left(kMaxDiscoveryBytes);
    // Recovering, quiet and offline; without HTML_PARSE_HUGE the parser keeps its own limits on
    // nesting depth and on the length of a name or a text.
    const std::unique_ptr<xmlDoc, DocFree> doc(
        htmlReadMemory(bytes.constData(), int(bytes.size()), nullptr, "UTF-8",
                       HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET));
    if (!doc) return std::nullopt;
    QString base;
    QStringList hrefs;
    for (xmlNode* node = doc->children; node; node = nextNode(node)) {
        if (isElement(node, "base") && base.isNull()) {
            const QString href = attribute(node, "href").trimmed();
            if (!href.isEmpty()) base = href;
        } else if (isElement(node, "link") && isAlternate(attribute(node, "rel")) &&
                   isFeedType(attribute(node, "type"))) {
            const QString href = attribute(node, "href").trimmed();
            if (!href.isEmpty()) hrefs << href;
        }
    }
    // <base href> applies to the whole page, links before it too.
    QString against = pageAddress;
    if (!base.isEmpty()) {
        const QUrl resolved = QUrl(pageAddress).resolved(QUrl(base));
        if (resolved.isValid() && (resolved.scheme() == u"http" || resolved.scheme() == u"https"))
            against = resolved.toString();
    }
    for (const QString& href : hrefs)
        if (const QString resolved = ResolveFeedLink(href, against); !resolved.isEmpty()) return resolved;
    return std::nullopt;
}

} // namespace kz
