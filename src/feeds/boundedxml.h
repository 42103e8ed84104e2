#pragma once
// QXmlStreamReader with a bound on element nesting. Qt's readElementText recurses once per level
// of child elements, so a hostile document of a few hundred kilobytes overflows a thread's stack;
// the walks here loop instead, and an element deeper than the bound stops the reading with an
// error.
//
// Threads: an instance belongs to one thread.
#include <QXmlStreamReader>

namespace kz {

class TBoundedXmlReader {
public:
    explicit TBoundedXmlReader(int maxDepth) : m_maxDepth(maxDepth) {}

    // The reader, for the data, names and attributes of the current token.
    QXmlStreamReader& xml() { return m_xml; }
    const QXmlStreamReader& xml() const { return m_xml; }

    // As QXmlStreamReader's, counting the depth; a start element beyond the bound is an error.
    QXmlStreamReader::TokenType readNext();
    bool readNextStartElement();
    void skipCurrentElement();
    // The text of the current element and of every element inside it.
    QString readElementText();

    // Elements open at the current token (the root is 1).
    int depth() const { return m_depth; }
    bool tooDeep() const { return m_tooDeep; }
    QString tooDeepError() const;

private:
    QXmlStreamReader m_xml;
    int m_maxDepth;
    int m_depth = 0;
    bool m_tooDeep = false;
};

} // namespace kz
