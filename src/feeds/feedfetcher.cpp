/*
 * Makes one conditional fetch of a subscribed feed and folds the answer into its record. FetchFeed
 * copies the record under the list's lock and sends its stamps as If-Modified-Since and
 * If-None-Match. A fresh body is then decoded and parsed. The cache file is written before the
 * stamps, digest and title change, and every path past the first copy ends by storing LastRequest
 * and LastError.
 */
#include "feeds/feedfetcher.h"

#include "feeds/feedcharset.h"
#include "feeds/feedparser.h"
#include "feeds/feedurl.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace kz {

QString DigestHex(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

QString DigestHex(const QString& text) {
    return DigestHex(text.toUtf8());
}

// Wall-clock seconds plus the zone's current offset, so at UTC+9 the count is 32400 higher than
// the plain epoch count. LastRequest holds this scale, which lets IsFeedDue compare like with
// like.
qint64 LocalNowSeconds() {
    const QDateTime now = QDateTime::currentDateTime();
    return now.toSecsSinceEpoch() + now.offsetFromUtc();
}

QString CacheFileName(const QString& feedFolder, const QString& address) {
    return feedFolder + DigestHex(address) + QStringLiteral(".feed");
}

// A feed is due in four cases: it is the live feed and the live switch is down; a reload is
// pending; more than kFeedIntervalSeconds have passed since LastRequest; or the file part of its
// FileName is "*.*". In the last case it is due on every pass.
bool IsFeedDue(const TRSSData& feed, qint64 now, bool liveToggleDown, bool reloadRequested) {
    if (feed.LiveMode && liveToggleDown) return true;
    if (reloadRequested || now - feed.LastRequest > kFeedIntervalSeconds) return true;
    return QFileInfo(feed.FileName).fileName() == QLatin1String("*.*");
}

// toLatin1 turns each character outside Latin-1 into '?'. Bytes below 0x20 and DEL are then
// dropped, so a stored stamp holding CR LF cannot add a header line.
QByteArray HeaderSafe(const QString& value) {
    QByteArray bytes = value.toLatin1();
    bytes.removeIf([](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
    return bytes.trimmed();
}

bool IsStreamContentType(const QByteArray& contentType) {
    const QByteArray type = contentType.trimmed().toLower();
    return type.startsWith("audio/") || type.startsWith("video/") || type.startsWith("application/ogg") ||
           type.startsWith("application/vnd.apple.mpegurl") || type.startsWith("application/x-mpegurl");
}

// One Content-Type header naming a stream type is enough to refuse the answer. The status is never
// looked at, and an answer without Content-Type is accepted.
bool RefusesStreams(int, const THttpHeaders& headers) {
    for (const auto& [name, value] : headers)
        if (name.compare("Content-Type", Qt::CaseInsensitive) == 0 && IsStreamContentType(value))
            return false;
    return true;
}

QString ItemsDigest(const TFeed& feed) {
    QCryptographicHash hash(QCryptographicHash::Md5);
    const auto add = [&hash](const QString& field) {
        const QByteArray bytes = field.toUtf8();
        // Length-prefixed: no two different lists give the same stream.
        hash.addData(QByteArray::number(bytes.size()) + ':');
        hash.addData(bytes);
    };
    for (const TFeedItem& item : feed.Items) {
        for (const QString* field :
             {&item.Title, &item.Link, &item.Description, &item.Content, &item.AuthorName, &item.Creator})
            add(*field);
        // The date enters as UTC ISO text, so one instant written in two zones gives the same
        // digest. A missing date still adds an empty field with its "0:" prefix.
        add(item.PubDate.isValid() ? item.PubDate.toUTC().toString(Qt::ISODate) : QString());
    }
    return QString::fromLatin1(hash.result().toHex());
}

// The cache is later parsed without a Content-Type, from its bytes alone. When the answer's
// Content-Type named a charset, the decoded text is therefore stored as UTF-8 behind a byte-order
// mark. Otherwise the body is kept as it came.
QByteArray CacheBytes(const QByteArray& body, const QByteArray& contentType, const QString& text) {
    if (ContentTypeCharset(contentType).isEmpty()) return body;
    return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
}

namespace {

// Wording is chosen in this order: truncated gives the bound in MiB (4 << 20 gives "4 MiB"), not
// completed gives the client's own error text, and anything else gives the HTTP status.
QString describe(const THttpResponse& response, qint64 maxBytes) {
    if (response.truncated) return QStringLiteral("larger than %1 MiB").arg(maxBytes >> 20);
    if (!response.completed) return response.error;
    return QStringLiteral("HTTP %1").arg(response.status);
}

// The body goes to the file in one step: a reader sees the old copy or the new one, never half.
bool writeCache(const QString& path, const QByteArray& body, QString* error) {
    QDir().mkpath(QFileInfo(path).path());
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(body) == body.size() && file.commit()) return true;
    *error = QStringLiteral("the cache file cannot be written: %1").arg(file.errorString());
    return false;
}

} // namespace

TFetchOutcome FetchFeed(TRSSList& list, const TRSSRecord& record, const TFetchOptions& options) {
    TFetchOutcome outcome;
    TRSSData before;
    // The copy is taken under the list's lock, so the request runs without holding it. If the
    // record was removed meanwhile, update returns false and the outcome says nothing was
    // requested.
    if (!list.update(record, [&before](TRSSData& feed) { before = feed; })) return outcome;
    outcome.requested = true;

    THttpRequest request;
    request.url = FeedRequestUrl(before.RSSURL);
    request.connectTimeoutMs = options.connectTimeoutMs;
    request.totalTimeoutMs = options.totalTimeoutMs;
    request.maxBodyBytes = options.maxBytes;
    request.acceptCompressed = true;
    request.abort = options.abort;
    request.acceptHeaders = RefusesStreams;
    if (const QByteArray stamp = HeaderSafe(before.LastModified); !stamp.isEmpty())
        request.headers.append({"If-Modified-Since", stamp});
    if (const QByteArray tag = HeaderSafe(before.ETag); !tag.isEmpty())
        request.headers.append({"If-None-Match", tag});
    const THttpResponse response = HttpRequest(request);
    const qint64 now = options.now ? options.now : LocalNowSeconds();

    const bool fresh = response.ok() && !response.truncated && !response.body.isEmpty();
    QString error;
    // A completed 304 clears LastError and changes nothing else. An accepted answer with an empty
    // body becomes "empty answer", and every other failure is worded by describe.
    if (response.completed && response.status == 304)
        error.clear();
    else if (!fresh)
        error = response.ok() && !response.truncated ? QStringLiteral("empty answer")
                                                     : describe(response, options.maxBytes);
    const QString cacheFile = CacheFileName(options.feedFolder, before.RSSURL);
    const QByteArray contentType = response.header("Content-Type");
    const QString text = fresh ? DecodeFeedText(response.body, contentType) : QString();
    const TFeedParse parsed = fresh ? ParseFeedText(text) : TFeedParse{};
    if (fresh && parsed.refused) {
        // Hostile rather than broken: the old cache and stamps stay.
        error = parsed.error;
    } else if (fresh && !writeCache(cacheFile, CacheBytes(response.body, contentType, text), &error)) {
        // Keeping the old stamps makes the next request a full one again.
    } else if (fresh) {
        // A server that ignores If-Modified-Since, or stamps every answer anew, sends the same
        // items again: only a changed item list is news.
        const QString hash = parsed.ok ? ItemsDigest(parsed.feed) : DigestHex(response.body);
        const QString lastModified = QString::fromLatin1(response.header("Last-Modified"));
        const QString etag = QString::fromLatin1(response.header("ETag"));
        // The stamps are replaced by what this answer sent, empty ones included, so a server that
        // stops sending them gets unconditional requests. update returns false when the record
        // vanished during the request, and updated then stays false even though the cache file was
        // written.
        outcome.updated = list.update(record, [&](TRSSData& feed) {
            feed.LastModified = lastModified;
            feed.ETag = etag;
            feed.FileName = cacheFile;
            // Set until the DJ views the feed, even if a later answer brings nothing more.
            if (hash != feed.RSSHash) feed.NewFlag = true;
            feed.RSSHash = hash;
            if (parsed.ok) feed.Title = parsed.feed.Title;
        });
        // A broken feed is still cached (the page shows what was read up to the error), but it
        // counts as a failure.
        if (!parsed.ok) error = parsed.error;
    }
    // This update runs on success and failure alike, so a failing feed also waits out
    // kFeedIntervalSeconds before the next ordinary pass asks for it again.
    list.update(record, [&](TRSSData& feed) {
        feed.LastRequest = now;
        feed.LastError = error;
    });
    outcome.error = error;
    return outcome;
}

} // namespace kz
