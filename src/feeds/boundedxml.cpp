/*
 * Bounded walks over a QXmlStreamReader. Only readNext keeps m_depth and raises the depth error,
 * so every walk here gets the bound by calling it, and each loop stops at the first Invalid token,
 * whether a malformed document or the bound caused it.
 */
#include "feeds/boundedxml.h"

namespace kz {

QString TBoundedXmlReader::tooDeepError() const {
    return QStringLiteral("nested deeper than %1 elements").arg(m_maxDepth);
}

// Depth drops one call late, on the token after an end element, so at </b> in <a><b/></a> depth()
// is still 2.
QXmlStreamReader::TokenType TBoundedXmlReader::readNext() {
    // An end element closes the level its start opened; the next token is one level up.
    if (m_xml.tokenType() == QXmlStreamReader::EndElement) --m_depth;
    const QXmlStreamReader::TokenType type = m_xml.readNext();
    if (type == QXmlStreamReader::StartElement && ++m_depth > m_maxDepth) {
        m_tooDeep = true;
        m_xml.raiseError(tooDeepError());
        return QXmlStreamReader::Invalid;
    }
    return type;
}

bool TBoundedXmlReader::readNextStartElement() {
    while (readNext() != QXmlStreamReader::Invalid) {
        if (m_xml.isEndElement() || m_xml.isEndDocument()) return false;
        if (m_xml.isStartElement()) return true;
    }
    return false;
}

void TBoundedXmlReader::skipCurrentElement() {
    // open counts levels below the current element; the loop ends on its matching end element.
    for (int open = 1; open > 0 && readNext() != QXmlStreamReader::Invalid;) {
        if (m_xml.isEndElement())
            --open;
        else if (m_xml.isStartElement())
            ++open;
    }
}

QString TBoundedXmlReader::readElementText() {
    QString text;
    if (!m_xml.isStartElement()) return text;
    // Text of nested elements is joined with no separator; comments and processing instructions
    // add nothing.
    for (int open = 1; open > 0 && readNext() != QXmlStreamReader::Invalid;) {
        switch (m_xml.tokenType()) {
        case QXmlStreamReader::StartElement:
            ++open;
            break;
        case QXmlStreamReader::EndElement:
            --open;
            break;
        case QXmlStreamReader::Characters:
        case QXmlStreamReader::EntityReference:
            text += m_xml.text();
            break;
        default:
            break;
        }
    }
    return text;
}

} // namespace kz
