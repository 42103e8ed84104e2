#pragma once
// FeedTokenizer (`TMonaHtmlParser`): cuts the head of a web page into text runs and tags, enough to
// find the feed links a page announces. A tag may hold a nested pair of angle brackets; a comment
// ends only at "-->" and a CDATA section only at "]]>". Line breaks are dropped from every token.
// Work is linear in the text: every character is looked at a bounded number of times.
//
// Threads: an instance belongs to one thread.
#include <QString>

namespace kz {

struct TFeedToken {
    enum Kind { End, Text, Tag } kind = End;
    QString text; // a tag without its "<" and ">"
};

class TMonaHtmlParser {
public:
    explicit TMonaHtmlParser(QString text) : m_text(std::move(text)) {}
    // The next token. A ">" inside a text run, or the text ending inside a tag, throws
    // TKazaguruError("HTMLの解析に失敗しました:" + the rest of the text from that point).
    TFeedToken next();

private:
    [[noreturn]] void fail(qsizetype at) const;
    QString m_text;
    qsizetype m_pos = 0;
};

using FeedTokenizer = TMonaHtmlParser;

} // namespace kz
