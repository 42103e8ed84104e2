/*
 * Turns handshake values into the exact bytes a source sends: an Icecast-style SOURCE request, or
 * a SHOUTcast password line followed by icy headers. Both builders collect header lines in a
 * HeaderBlock, which drops empty values and encodes the whole block as UTF-8 or through toAnsi.
 * The builders then append the closing CR LF themselves.
 */
#include "broadcast/handshake.h"

#include "core/codepage.h"
#include "core/formurlencode.h"

#include <QStringList>

namespace kz {
namespace {

const QString kCrLf = QStringLiteral("\r\n");

// Header lines "name:value"; a header with an empty value is left out entirely.
class HeaderBlock {
public:
    // Dropping empty values means an unset title or URL sends no header at all, rather than a bare
    // "name:".
    void add(const QString& name, const QString& value) {
        if (!value.isEmpty()) m_lines << name + u':' + value;
    }
    void addLine(const QString& line) { m_lines << line; }
    // Every line ended by CR LF, as one CP932 (or UTF-8) text.
    QByteArray toBytes(bool utf8) const {
        // Three lines give "a\r\nb\r\nc\r\n". Every line ends with CR LF, and the blank line that
        // closes the headers is left to the callers.
        const QString text = m_lines.join(kCrLf) + kCrLf;
        return utf8 ? text.toUtf8() : kz::toAnsi(text);
    }

private:
    QStringList m_lines;
};

} // namespace

QByteArray ReturnPassword(const QString& password) {
    // For password "pw", this is the Base64 of the bytes of "source:pw".
    return toLatin1Bytes(QStringLiteral("source:") + password).toBase64();
}

QByteArray BuildLadioHandshake(const THandshakeValues& v) {
    HeaderBlock h;
    // The request line has no header name, so it goes in as is, even with an empty mount.
    h.addLine(QStringLiteral("SOURCE %1 ICE/1.0").arg(v.MountPoint));
    h.add(QStringLiteral("Content-Type"), v.ContentType);
    h.add(QStringLiteral("Authorization"),
          QStringLiteral("Basic ") + QString::fromLatin1(ReturnPassword(v.Password)));
    h.add(QStringLiteral("ice-name"), v.Title);
    h.add(QStringLiteral("ice-url"), v.URL);
    h.add(QStringLiteral("ice-genre"), v.Genre);
    h.add(QStringLiteral("ice-bitrate"), v.BitrateText);
    // ice-public is always sent as 0; the Public flag is read only by the SHOUTcast builder.
    h.add(QStringLiteral("ice-public"), QStringLiteral("0"));
    h.add(QStringLiteral("ice-description"), v.Description);
    h.add(QStringLiteral("ice-audio-info"), QStringLiteral("ice-samplerate=%1;ice-bitrate=%2;ice-channels=%3")
                                                .arg(v.SampleRateText, v.BitrateText, v.ChannelsText));
    // The DJ value is already percent-encoded bytes, so it is pure ASCII and survives CP932 unchanged.
    h.add(QStringLiteral("x-ladio-info"),
          QStringLiteral("charset=sjis;dj=") + QString::fromLatin1(FormUrlEncode(kz::toAnsi(v.DJ))));
    // The leading space becomes part of the value, so the wire carries "User-Agent: ..."; the
    // Connection line works the same way.
    h.add(QStringLiteral("User-Agent"), QStringLiteral(" ") + QLatin1String(kUserAgent));
    h.add(QStringLiteral("Connection"), QStringLiteral(" close"));
    // This extra CR LF after the last header line is the blank line that ends the request.
    return h.toBytes(v.Utf8Text) + "\r\n";
}

QByteArray BuildShoutcastHandshake(const THandshakeValues& v, bool offlineMode) {
    QByteArray out;
    // The password goes first, on its own line, as 7-bit ASCII; offline mode leaves it out
    // entirely.
    if (!offlineMode) out += toAscii7(v.Password) + "\r\n";
    HeaderBlock h;
    h.add(QStringLiteral("content-type"), v.ContentType);
    h.add(QStringLiteral("icy-name"), v.Title);
    h.add(QStringLiteral("icy-url"), v.URL);
    h.add(QStringLiteral("icy-genre"), v.Genre);
    h.add(QStringLiteral("icy-pub"), v.Public ? QStringLiteral("1") : QStringLiteral("0"));
    h.add(QStringLiteral("icy-irc"), v.IRC);
    h.add(QStringLiteral("icy-icq"), v.ICQ);
    h.add(QStringLiteral("icy-aim"), v.AIM);
    h.add(QStringLiteral("icy-br"), v.BitrateText);
    // The header lines are followed by two more CR LF: the blank line, plus the extra line the
    // SHOUTcast request ends with.
    out += h.toBytes(v.Utf8Text) + "\r\n" + "\r\n";
    return out;
}

} // namespace kz
