/*
 * Writes the subscription list as an OPML 2.0 document and reads feed addresses back from one. The
 * bounded reader caps nesting depth, and explicit checks cap the size and the count of feeds.
 */
#include "feeds/opml.h"

#include "feeds/boundedxml.h"

#include <QUrl>
#include <QXmlStreamWriter>

namespace kz {

QByteArray WriteOPML(const std::vector<TRSSData>& feeds) {
    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("opml"));
    xml.writeAttribute(QStringLiteral("version"), QStringLiteral("2.0"));
    xml.writeStartElement(QStringLiteral("head"));
    xml.writeTextElement(QStringLiteral("title"), QStringLiteral("Kazaguru feeds"));
    xml.writeEndElement();
    xml.writeStartElement(QStringLiteral("body"));
    for (const TRSSData& feed : feeds) {
        xml.writeEmptyElement(QStringLiteral("outline"));
        xml.writeAttribute(QStringLiteral("type"), QStringLiteral("rss"));
        xml.writeAttribute(QStringLiteral("text"), feed.Title);
        xml.writeAttribute(QStringLiteral("title"), feed.Title);
        xml.writeAttribute(QStringLiteral("xmlUrl"), feed.RSSURL);
    }
    // Ending the document also closes the body and opml elements that are still open.
    xml.writeEndDocument();
    return bytes;
}

QStringList ReadOPML(const QByteArray& bytes, QString* error) {
    QStringList addresses;
    // Size is checked before any parsing. The message turns the byte limit into MiB: 4 << 20
    // shifted right by 20 is 4.
    if (bytes.size() > kMaxOpmlBytes) {
        if (error) *error = QStringLiteral("the OPML file is larger than %1 MiB").arg(kMaxOpmlBytes >> 20);
        return addresses;
    }
    TBoundedXmlReader reader(kMaxOpmlDepth);
    const QXmlStreamReader& xml = reader.xml();
    reader.xml().addData(bytes);
    if (!reader.readNextStartElement() || xml.name() != u"opml") {
        if (error) *error = QStringLiteral("not an OPML file");
        return addresses;
    }
    // readNext walks every token, so outlines nested at any depth are visited. The loop stops
    // early once kMaxOpmlFeeds addresses are kept, and the rest of the file is never parsed.
    while (!xml.atEnd() && addresses.size() < kMaxOpmlFeeds) {
        if (reader.readNext() != QXmlStreamReader::StartElement || xml.name() != u"outline") continue;
        const QString address = xml.attributes().value(QLatin1String("xmlUrl")).toString().trimmed();
        const QUrl url(address, QUrl::StrictMode);
        const bool web =
            url.isValid() && !url.host().isEmpty() && (url.scheme() == u"http" || url.scheme() == u"https");
        // Duplicates are compared as exact strings after trimming.
        if (web && !addresses.contains(address)) addresses << address;
    }
    // A hostile file brings nothing, not even the addresses before its depth ran out.
    if (reader.tooDeep() || (xml.hasError() && addresses.isEmpty())) {
        if (error) *error = xml.errorString();
        return {};
    }
    return addresses;
}

} // namespace kz
