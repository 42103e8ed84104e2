#pragma once
// One fetch of one subscribed feed, as the background fetcher (`RSSGetThread`) makes it: which
// feeds are due, the conditional request, the cache file and what the answer changes in the
// feed's record.
//
// Threads: FetchFeed blocks for the request and runs on the fetcher's thread; it takes the list's
// lock only to read the record's fields before the request and to store the results after it.
#include "core/httpclient.h"
#include "feeds/feedparser.h"
#include "settings/rsslist.h"

#include <QString>
#include <atomic>

namespace kz {

// Discovery downloads a web page's head from at most this much.
inline constexpr qint64 kMaxDiscoveryBytes = 1 << 20;
// A feed is asked at most this often unless it is the live feed or a reload is requested.
inline constexpr qint64 kFeedIntervalSeconds = 1800;

// MD5 of the text's UTF-8 bytes as 32 lower-case hexadecimal digits.
QString DigestHex(const QString& text);
QString DigestHex(const QByteArray& bytes);

// MD5 over the items' fields (the channel's own fields and stamps left out): RSSHash of a feed
// that parses, so an answer with the same items is no news.
QString ItemsDigest(const TFeed& feed);

// What the cache file keeps of an answer: the body itself when it tells its charset alone, else
// its text as UTF-8 after a byte-order mark (the answer's Content-Type charset is not kept).
QByteArray CacheBytes(const QByteArray& body, const QByteArray& contentType, const QString& text);

// Seconds since 1970-01-01 00:00 counted in local time, as LastRequest holds them.
qint64 LocalNowSeconds();

// The feed's cache file: feed folder + DigestHex(address) + ".feed".
QString CacheFileName(const QString& feedFolder, const QString& address);

// True when the fetcher asks for this feed in this pass.
bool IsFeedDue(const TRSSData& feed, qint64 now, bool liveToggleDown, bool reloadRequested);

// Removes what a header value may not carry back to a server (control characters, line breaks).
QByteArray HeaderSafe(const QString& value);

// Audio and video answers are streams, not feeds or pages.
bool IsStreamContentType(const QByteArray& contentType);
// For THttpRequest::acceptHeaders: turns down an answer whose Content-Type is a stream's.
bool RefusesStreams(int status, const THttpHeaders& headers);

struct TFetchOptions {
    QString feedFolder;
    int connectTimeoutMs = 5000;
    int totalTimeoutMs = 20000;
    qint64 maxBytes = kMaxFeedBytes;
    const std::atomic<bool>* abort = nullptr;
    qint64 now = 0; // LastRequest for this fetch; LocalNowSeconds() when 0
};

struct TFetchOutcome {
    bool requested = false; // the record was still in the list
    bool updated = false;   // new content arrived and was cached
    QString error;          // LastError as the fetch left it: empty after a good answer
};

// Fetches `record`: If-Modified-Since / If-None-Match from its stamps; LastRequest always changes;
// a 304, an error, a body beyond the parser's bounds or one that cannot be cached change nothing
// else (LastError says why); a new body is written to the cache file (atomically, see
// CacheBytes), and then the stamps, the digest and the title (when it parses as a feed) follow;
// NewFlag is set when the digest changed. A body that does not parse as a feed is cached all the
// same, and LastError holds the parser's reason.
TFetchOutcome FetchFeed(TRSSList& list, const TRSSRecord& record, const TFetchOptions& options);

} // namespace kz
