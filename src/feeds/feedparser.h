#pragma once
// The feed parser (`SimpleRSS1`): RSS 0.9x, 1.0 (RDF) and 2.0, and Atom, read with
// QXmlStreamReader. Every parse starts from the defaults, so a broken feed never shows what
// another one held. At most kMaxFeedItems items are kept; entity expansion is bounded by the
// reader and no external entity or DTD is ever fetched. Nothing recurses on the document's depth.
//
// Threads: pure functions, any thread.
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <vector>

namespace kz {

inline constexpr int kMaxFeedItems = 200;
// A feed larger than this, or with elements nested deeper, is refused as a whole.
inline constexpr qint64 kMaxFeedBytes = 4 << 20;
// The cache holds a feed as UTF-8: a byte of a single-byte charset may take three there.
inline constexpr qint64 kMaxFeedCacheBytes = 3 * kMaxFeedBytes + 3;
inline constexpr int kMaxFeedDepth = 256;

enum class TFeedFormat { Unknown, RSS, RDF, Atom };

struct TFeedItem {
    QString Title;
    QString Link;
    QString Description;
    QString Content;
    QString AuthorName;
    QString Creator;
    QDateTime PubDate; // invalid when the item has none (or one that cannot be read)
};

struct TFeed {
    QString Title = QStringLiteral("Title Required");
    QString Link = QStringLiteral("Link Required");
    QString Desc = QStringLiteral("Description Required");
    std::vector<TFeedItem> Items;
};

struct TFeedParse {
    TFeed feed;           // what was read, up to an error
    bool ok = false;      // a feed's root element and well-formed to its end
    bool refused = false; // beyond a bound (size or depth): `feed` holds only the defaults
    QString error;
};

// The format by the root element: <rss> of any version, <rdf:RDF>, Atom's <feed>.
TFeedFormat DetectFeedFormat(const QByteArray& bytes);
// The bytes decoded as feeds/feedcharset says (`contentType`: the answer's Content-Type), then
// parsed. A text of more than kMaxFeedBytes characters is refused.
TFeedParse ParseFeed(const QByteArray& bytes, const QByteArray& contentType = {});
TFeedParse ParseFeedText(const QString& text);

// An RFC 822 date of RSS ("Sat, 01 Jun 2024 10:00:00 GMT", also with "+0900" or the US zone
// names) or an ISO 8601 one of Atom and Dublin Core; invalid when neither.
QDateTime ParseFeedDate(const QString& text);

} // namespace kz
