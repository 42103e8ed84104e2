#pragma once
// Listener figures that a streaming server reports about itself: the SHOUTcast statistics page
// (XML) and, for an Icecast-style server without a directory, icecast's status JSON. The
// addresses are built and the answers read by pure functions.
//
// Threads: pure functions and values, for any thread.
#include "broadcast/endpoint.h"

#include <QByteArray>
#include <QString>

namespace kz {

// Bytes of a statistics answer that are read at most. The SHOUTcast figures stand at the top of
// the page, before the song history and the listener table, so a cut page still holds them.
inline constexpr qint64 kMaxServerStatsBytes = 1 << 20;

struct TServerCounts {
    int current = 0;
    int total = 0; // SHOUTcast's reported listeners; icecast has none
    int max = 0;
};

// ORIGIN + "/admin.cgi?pass=PASSWORD&mode=viewxml"; the password form-encoded from its CP932
// bytes, so "&" or "#" in it cannot cut the query.
QByteArray BuildShoutcastStatsUrl(const TEndpoint& server);
// ORIGIN + "/status-json.xsl".
QByteArray BuildIcecastStatusUrl(const TEndpoint& server);
// A host name the two addresses above may carry: not empty, and nothing that would end the
// authority (no "/", "?", "#", "@", blanks or control characters).
bool IsPlainHost(const QString& host);

// The SHOUTcast page: for each of CURRENTLISTENERS, REPORTEDLISTENERS and PEAKLISTENERS, the text
// after the first opening tag up to "</" within the next 10 characters, read as a count. A tag
// that is missing, a value without "</" in reach or one that is not a count reads 0.
TServerCounts ScanShoutcastStats(const QByteArray& page);

// icecast's /status-json.xsl: the source whose listenurl has the path `mount` gives `listeners`
// as the current count and `listener_peak` as the maximum (the total stays 0). Sources may be one
// object or an array. False when the answer is not such JSON; a mount it does not list reads 0.
bool ParseIcecastStatus(const QByteArray& json, const QString& mount, TServerCounts* counts);

} // namespace kz
