#pragma once
// The listening address and the tweet: once a second `EditCast` shows where listeners tune in,
// built from the server fields; "ツイートする" fills the language file's tweet template with the
// broadcast's details and opens the web form for a new tweet in the browser. The program itself
// sends nothing.
//
// Threads: main thread only. The template expansion and the address builders are pure functions,
// fit for any thread.
#include "broadcast/endpoint.h"

#include <QString>
#include <functional>

namespace kz {

class TBroadcaster;
class TControlModel;
class TMessages;

// The intent address a tweet goes to unless the settings name another; the text follows "text=".
inline constexpr const char* kDefaultTweetIntentPrefix = "https://twitter.com/intent/tweet?text=";

// What the placeholders of a tweet template stand for.
struct TTweetFields {
    QString title;  // %TITLE%
    QString genre;  // %GENRE%
    QString desc;   // %DESC%
    QString rurl;   // %RURL%: the broadcast's related web address
    QString purl;   // %PURL%: the listening address
    QString durl;   // %DURL%: the broadcast's page on the directory
    QString djName; // %DJ%: the DJ name as typed, trip key and all
};

// "http://HOST:PORT/MOUNT.m3u" for the Icecast-style server (the mount without its leading "/"),
// "http://HOST:PORT/" for SHOUTcast; "https" over TLS, an IPv6 host in brackets, the port with at
// least four digits.
QString BuildListenURL(const TEndpoint& server);

// One left-to-right pass over the template: every %NAME% (ASCII letters and digits) is replaced
// by its value, names compared without case; %MESSAGE% and unknown names vanish; a % that starts
// no placeholder stays. Inserted values are never scanned again.
QString ExpandTweetTemplate(const QString& templ, const TTweetFields& fields);

// The intent address for a tweet body: the prefix, then the body in UTF-8, form-encoded.
QString BuildTweetURL(const QString& intentPrefix, const QString& body);

class TListenURL {
public:
    TListenURL(TControlModel& model, const TMessages& messages, const TBroadcaster& broadcaster);

    // ---- seams ----
    // The broadcast's directory page found by the listener statistics of this broadcast, or empty.
    std::function<QString()> TweetDirectoryURL;
    // The intent prefix from the settings (kDefaultTweetIntentPrefix unless wired otherwise).
    std::function<QString()> TweetIntentPrefix;
    // Hands an address to the desktop's browser; false when nothing opened (ignored: the tweet
    // form simply does not appear, as with no browser at all).
    std::function<bool(const QString&)> OpenUrl;
    // The offline monitor's own address while it runs, or empty: an offline broadcast is heard there,
    // not at the server's address.
    std::function<QString()> OfflineMonitorURL;

    // ---- handlers ----
    // `Timer10`: the listening address into `EditCast`.
    // Timer10: the listening address, every second (names table in docs/ARCHITECTURE.md)
    void Timer10Timer();
    // `TwitterBtn`: the template for the broadcast's state, filled, opened as a tweet form.
    void TwitterBtnClick();

    // The template filled from the current fields.
    QString BuildTweetBody(const QString& templ) const;

private:
    TControlModel& m_model;
    const TMessages& m_messages;
    const TBroadcaster& m_broadcaster;
};

} // namespace kz
