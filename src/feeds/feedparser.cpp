/*
 * Reads RSS, RDF and Atom documents into a TFeed with a depth-bounded pull reader. ParseFeedText
 * checks the size, finds the format from the root element and passes the reader to readChannel or
 * readItem, which call readItemField for each child element. Each helper consumes exactly the
 * element it stands on, by reading or skipping it, so the caller's loop stays in step. After the
 * items, the rest of the document is read only to find errors, and a depth overflow voids the
 * result.
 */
#include "feeds/feedparser.h"

#include "feeds/boundedxml.h"
#include "feeds/feedcharset.h"

#include <QRegularExpression>

namespace kz {
namespace {

const QString kContentNs = QStringLiteral("http://purl.org/rss/1.0/modules/content/");
const QString kDcNs = QStringLiteral("http://purl.org/dc/elements/1.1/");
const QString kAtomNs = QStringLiteral("http://www.w3.org/2005/Atom");
const QString kRdfNs = QStringLiteral("http://www.w3.org/1999/02/22-rdf-syntax-ns#");

// RDF is recognised by its namespace or, when none is declared, by the literal "rdf:RDF" name.
// Atom needs its namespace, while any <rss> counts whatever its version.
TFeedFormat formatOf(const QXmlStreamReader& reader) {
    const QStringView name = reader.name();
    if (name == u"rss") return TFeedFormat::RSS;
    if (name == u"RDF" && (reader.namespaceUri() == kRdfNs || reader.qualifiedName() == u"rdf:RDF"))
        return TFeedFormat::RDF;
    if (name == u"feed" && reader.namespaceUri() == kAtomNs) return TFeedFormat::Atom;
    return TFeedFormat::Unknown;
}

// The markup inside the current element (Atom's xhtml content), rebuilt from the reader's tokens.
QString innerMarkup(TBoundedXmlReader& bounded) {
    // Depth counts the elements opened inside the current one, and the EndElement seen at depth 0
    // belongs to the current element itself. Only elements, attributes and text are rebuilt, with
    // escaping. Namespace prefixes are dropped, and comments and processing instructions are lost.
    const QXmlStreamReader& reader = bounded.xml();
    QString out;
    int depth = 0;
    while (!reader.atEnd()) {
        switch (bounded.readNext()) {
        case QXmlStreamReader::StartElement: {
            ++depth;
            out += u'<' + reader.name().toString();
            for (const QXmlStreamAttribute& a : reader.attributes())
                out += u' ' + a.name().toString() + QStringLiteral("=\"") +
                       a.value().toString().toHtmlEscaped() + u'"';
            out += u'>';
            break;
        }
        case QXmlStreamReader::EndElement:
            if (depth-- == 0) return out;
            out += QStringLiteral("</") + reader.name().toString() + u'>';
            break;
        case QXmlStreamReader::Characters:
            out += reader.text().toString().toHtmlEscaped();
            break;
        default:
            break;
        }
    }
    return out;
}

QString elementText(TBoundedXmlReader& reader) {
    // Atom content typed xhtml holds child elements, so it is rebuilt as markup instead of being
    // read as text.
    if (reader.xml().attributes().value(QLatin1String("type")) == u"xhtml")
        return innerMarkup(reader).trimmed();
    return reader.readElementText().trimmed();
}

// Atom links: the alternate one (or one without rel) wins.
bool isAlternateLink(const TBoundedXmlReader& reader) {
    const QStringView rel = reader.xml().attributes().value(QLatin1String("rel"));
    return rel.isEmpty() || rel == u"alternate";
}

void readItemField(TBoundedXmlReader& reader, TFeedItem& item, TFeedFormat format) {
    const QStringView name = reader.xml().name();
    const QStringView ns = reader.xml().namespaceUri();
    if (ns == kContentNs && name == u"encoded")
        item.Content = elementText(reader);
    else if (ns == kDcNs && name == u"creator")
        item.Creator = elementText(reader);
    else if (ns == kDcNs && name == u"date") {
        // dc:date fills the date only when none has been read yet. pubDate and published always
        // overwrite it, and updated counts only while no date is set.
        if (!item.PubDate.isValid())
            item.PubDate = ParseFeedDate(elementText(reader));
        else
            reader.skipCurrentElement();
    } else if (name == u"title")
        item.Title = elementText(reader);
    else if (format == TFeedFormat::Atom && name == u"link") {
        // In Atom the first alternate link wins, and its address comes from the href attribute. In
        // RSS a later <link> replaces an earlier one.
        if (isAlternateLink(reader) && item.Link.isEmpty())
            item.Link = reader.xml().attributes().value(QLatin1String("href")).toString();
        reader.skipCurrentElement();
    } else if (name == u"link")
        item.Link = elementText(reader);
    else if (name == u"description" || name == u"summary")
        item.Description = elementText(reader);
    else if (name == u"content")
        item.Content = elementText(reader);
    else if (name == u"author") {
        if (format != TFeedFormat::Atom) {
            item.AuthorName = elementText(reader);
            return;
        }
        // Atom's author holds child elements, of which only <name> is read. The loop ends at the
        // author's end tag.
        while (reader.readNextStartElement()) {
            if (reader.xml().name() == u"name")
                item.AuthorName = elementText(reader);
            else
                reader.skipCurrentElement();
        }
    } else if (name == u"pubDate" || name == u"published" || (name == u"updated" && !item.PubDate.isValid()))
        item.PubDate = ParseFeedDate(elementText(reader));
    else
        reader.skipCurrentElement();
}

void readItem(TBoundedXmlReader& reader, TFeed& feed, TFeedFormat format) {
    TFeedItem item;
    while (reader.readNextStartElement())
        readItemField(reader, item, format);
    // An item past kMaxFeedItems has still been read to its end, which keeps the reader in step,
    // but it is not stored.
    if (int(feed.Items.size()) < kMaxFeedItems) feed.Items.push_back(std::move(item));
}

bool isItem(const TBoundedXmlReader& reader, TFeedFormat format) {
    return format == TFeedFormat::Atom ? reader.xml().name() == u"entry" : reader.xml().name() == u"item";
}

// The channel's (or Atom feed's) own fields and, inside it, the items (RSS 0.9x and 2.0, Atom).
void readChannel(TBoundedXmlReader& reader, TFeed& feed, TFeedFormat format) {
    // For Atom this runs on the root <feed>, and for RSS on <channel>. dc:title is kept out of the
    // channel title. In RSS only a <link> without a namespace is the channel's link, so an
    // atom:link inside an RSS channel is skipped.
    while (reader.readNextStartElement()) {
        const QStringView name = reader.xml().name();
        if (isItem(reader, format))
            readItem(reader, feed, format);
        else if (reader.xml().namespaceUri() != kDcNs && name == u"title")
            feed.Title = elementText(reader);
        else if (format == TFeedFormat::Atom && name == u"link") {
            if (isAlternateLink(reader))
                feed.Link = reader.xml().attributes().value(QLatin1String("href")).toString();
            reader.skipCurrentElement();
        } else if (name == u"link" && reader.xml().namespaceUri().isEmpty())
            feed.Link = elementText(reader);
        else if (name == u"description" || name == u"subtitle")
            feed.Desc = elementText(reader);
        else
            reader.skipCurrentElement();
    }
}

TFeedParse tooLarge() {
    TFeedParse result;
    result.refused = true;
    result.error = QStringLiteral("larger than %1 MiB").arg(kMaxFeedBytes >> 20);
    return result;
}

} // namespace

TFeedFormat DetectFeedFormat(const QByteArray& bytes) {
    QXmlStreamReader reader;
    reader.addData(DecodeFeedText(bytes));
    return reader.readNextStartElement() ? formatOf(reader) : TFeedFormat::Unknown;
}

TFeedParse ParseFeed(const QByteArray& bytes, const QByteArray& contentType) {
    // The byte bound is checked before decoding. kMaxFeedCacheBytes lets the cached UTF-8 copy of
    // a full-size feed through, and ParseFeedText then checks the text's length.
    if (bytes.size() > kMaxFeedCacheBytes) return tooLarge();
    return ParseFeedText(DecodeFeedText(bytes, contentType));
}

TFeedParse ParseFeedText(const QString& text) {
    // No charset turns a byte into more than one UTF-16 unit: the bound holds for the bytes too.
    if (text.size() > kMaxFeedBytes) return tooLarge();
    TFeedParse result;
    TBoundedXmlReader reader(kMaxFeedDepth);
    const QXmlStreamReader& xml = reader.xml();
    // Handed over as text: the reader leaves the declaration's encoding alone.
    reader.xml().addData(text);
    // An empty, ill-formed or unknown root stops here with ok and refused both false and feed
    // holding TFeed's defaults. The reader's own error text is preferred over "not a feed".
    if (!reader.readNextStartElement() || formatOf(xml) == TFeedFormat::Unknown) {
        result.error = xml.hasError() ? xml.errorString() : QStringLiteral("not a feed");
        return result;
    }
    const TFeedFormat format = formatOf(xml);
    if (format == TFeedFormat::Atom)
        readChannel(reader, result.feed, format);
    else {
        // RSS: <channel> holds the items; RSS 1.0 puts them beside it, under the root.
        while (reader.readNextStartElement()) {
            if (xml.name() == u"channel")
                readChannel(reader, result.feed, format);
            else if (xml.name() == u"item")
                readItem(reader, result.feed, format);
            else
                reader.skipCurrentElement();
        }
    }
    // The remaining tokens are drained so that an error after the last item is still found. Such
    // an error makes ok false, but what was read is kept.
    while (!xml.atEnd() && !xml.hasError())
        reader.readNext();
    result.ok = !xml.hasError();
    if (xml.hasError()) result.error = xml.errorString();
    if (reader.tooDeep()) {
        // Beyond the bound a document is hostile, not merely broken: none of it is shown.
        result.feed = {};
        result.refused = true;
    }
    return result;
}

QDateTime ParseFeedDate(const QString& text) {
    // simplified() also collapses inner runs of white space, so a double space before the zone
    // name still matches its suffix.
    const QString trimmed = text.simplified();
    if (trimmed.isEmpty()) return {};
    QDateTime date = QDateTime::fromString(trimmed, Qt::ISODateWithMs);
    if (date.isValid()) return date;
    // RFC 822 with a zone name Qt does not read: the name becomes its offset.
    static const std::pair<const char*, const char*> zones[] = {
        {"UT", "+0000"},  {"UTC", "+0000"}, {"EST", "-0500"}, {"EDT", "-0400"}, {"CST", "-0600"},
        {"CDT", "-0500"}, {"MST", "-0700"}, {"MDT", "-0600"}, {"PST", "-0800"}, {"PDT", "-0700"},
        {"JST", "+0900"}, {"Z", "+0000"},   {"GMT", "+0000"}};
    QString rfc = trimmed;
    // Only the first matching suffix is replaced, and each suffix includes the space before the
    // name. "… 10:00:00 JST" becomes "… 10:00:00 +0900", while a name glued to the time is left as
    // it is.
    for (const auto& [name, offset] : zones) {
        const QString suffix = u' ' + QLatin1String(name);
        if (rfc.endsWith(suffix)) {
            rfc = rfc.left(rfc.size() - suffix.size()) + u' ' + QLatin1String(offset);
            break;
        }
    }
    date = QDateTime::fromString(rfc, Qt::RFC2822Date);
    return date;
}

} // namespace kz
