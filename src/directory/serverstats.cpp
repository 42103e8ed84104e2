#include "directory/serverstats.h"

#include "core/codepage.h"
#include "core/formurlencode.h"
#include "directory/directorylist.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <cmath>

namespace kz {
namespace {

int shoutcastValue(const QByteArray& page, const char* tag) {
    const QByteArray open = '<' + QByteArray(tag) + '>';
    const qsizetype at = page.indexOf(open);
    if (at < 0) return 0;
    // Ten characters hold up to eight digits and "</"; a longer value is not read.
    const QByteArray reach = page.mid(at + open.size(), 10);
    const qsizetype close = reach.indexOf("</");
    if (close < 0) return 0;
    return ReadDirectoryNumber(QString::fromLatin1(reach.left(close)));
}

int jsonCount(const QJsonValue& value) {
    if (!value.isDouble()) return 0;
    const double d = value.toDouble();
    // A count only: no negative, fractional or absurd figure reaches the display.
    if (!(d >= 0 && d <= 999'999'999) || d != std::floor(d)) return 0;
    return int(d);
}

} // namespace

QByteArray BuildShoutcastStatsUrl(const TEndpoint& server) {
    return server.origin() + "/admin.cgi?pass=" + FormUrlEncode(toAnsi(server.Password)) + "&mode=viewxml";
}

QByteArray BuildIcecastStatusUrl(const TEndpoint& server) {
    return server.origin() + "/status-json.xsl";
}

bool IsPlainHost(const QString& host) {
    if (host.isEmpty()) return false;
    for (const QChar c : host)
        if (c.unicode() <= 0x20 || c.unicode() == 0x7f || QStringView(u"/?#@\\").contains(c)) return false;
    return true;
}

TServerCounts ScanShoutcastStats(const QByteArray& page) {
    return {shoutcastValue(page, "CURRENTLISTENERS"), shoutcastValue(page, "REPORTEDLISTENERS"),
            shoutcastValue(page, "PEAKLISTENERS")};
}

bool ParseIcecastStatus(const QByteArray& json, const QString& mount, TServerCounts* counts) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return false;
    const QJsonValue icestats = document.object().value(QStringLiteral("icestats"));
    if (!icestats.isObject()) return false;
    *counts = {};
    const QJsonValue sources = icestats.toObject().value(QStringLiteral("source"));
    // One source is an object, several an array, none a missing key.
    const QJsonArray list = sources.isArray() ? sources.toArray() : QJsonArray{sources};
    for (const QJsonValue& entry : list) {
        const QJsonObject source = entry.toObject();
        // The host in listenurl is whatever icecast was configured to call itself; the mount
        // alone names the broadcast.
        const QUrl listenUrl(source.value(QStringLiteral("listenurl")).toString());
        if (!listenUrl.isValid() || listenUrl.path(QUrl::FullyDecoded) != mount) continue;
        counts->current = jsonCount(source.value(QStringLiteral("listeners")));
        counts->max = jsonCount(source.value(QStringLiteral("listener_peak")));
    }
    return true;
}

} // namespace kz
