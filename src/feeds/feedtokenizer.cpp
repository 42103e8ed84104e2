/*
 * Splits page text into tokens on demand. Each next() call resumes at m_pos, returns either a text
 * run up to the next "<" or one tag, and moves past it, so repeated calls walk the text once from
 * the start. Comments and CDATA sections end only at their own closers. Other tags close when the
 * count of nested "<" and ">" falls back to zero. Every malformed case ends in fail(), which
 * throws.
 */
#include "feeds/feedtokenizer.h"

#include "core/errors.h"

namespace kz {
namespace {

QString withoutLineBreaks(QStringView text) {
    QString result;
    result.reserve(text.size());
    for (QChar c : text)
        if (c != u'\r' && c != u'\n') result += c;
    return result;
}

} // namespace

void TMonaHtmlParser::fail(qsizetype at) const {
    // The rest of a hostile page can be megabytes long: the error display gets its start.
    constexpr qsizetype kShown = 200;
    throw TKazaguruError(QStringLiteral("HTMLの解析に失敗しました:%1").arg(m_text.mid(at, kShown)));
}

TFeedToken TMonaHtmlParser::next() {
    const qsizetype size = m_text.size();
    if (m_pos >= size) return {};
    const QStringView text(m_text);
    if (text[m_pos] != u'<') {
        const qsizetype start = m_pos;
        while (m_pos < size && text[m_pos] != u'<') {
            if (text[m_pos] == u'>') fail(m_pos);
            ++m_pos;
        }
        return {TFeedToken::Text, withoutLineBreaks(text.mid(start, m_pos - start))};
    }
    const qsizetype start = m_pos + 1;
    // The token keeps the closer minus its final ">". For "<!--a-->", start is 1 and "-->" is
    // found at 5, so the tag text is mid(1, 6), which is "!--a--".
    const auto until = [&](QStringView closing, qsizetype from) {
        const qsizetype end = m_text.indexOf(closing, from);
        if (end < 0) fail(m_pos);
        m_pos = end + closing.size();
        return TFeedToken{TFeedToken::Tag,
                          withoutLineBreaks(text.mid(start, end + closing.size() - 1 - start))};
    };
    if (text.mid(start).startsWith(u"!--")) return until(u"-->", start + 3);
    if (text.mid(start).startsWith(u"![CDATA")) return until(u"]]>", start + 7);
    // For "<a <b> c>" the depth goes 1, 2, 1, 0, so the whole of "a <b> c" is one tag.
    int depth = 1;
    qsizetype i = start;
    for (; i < size; ++i) {
        if (text[i] == u'<')
            ++depth;
        else if (text[i] == u'>' && --depth == 0)
            break;
    }
    if (i >= size) fail(m_pos);
    m_pos = i + 1;
    return {TFeedToken::Tag, withoutLineBreaks(text.mid(start, i - start))};
}

} // namespace kz
