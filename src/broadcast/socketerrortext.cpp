/*
 * Turns a failed connection into text for the DJ. ConnectionFailureText first looks for a refusal:
 * a rejected password, a mount in use, a SHOUTcast close before any reply, or any reply that is
 * not OK. It adds the server's first line after the refusal. Failing that, it passes the socket
 * error to SocketErrorText. SocketErrorText maps five socket errors to message keys and fills in
 * the address and seconds waited.
 */
#include "broadcast/socketerrortext.h"

#include "broadcast/sourceconnection.h"
#include "settings/messages.h"

namespace kz {

QString AddressText(const QString& host, quint16 port) {
    // Any host with a colon counts as an IPv6 literal: "::1" and port 8000 give "[::1]:8000".
    const QString shownHost = host.contains(u':') ? u'[' + host + u']' : host;
    return QStringLiteral("%1:%2").arg(shownHost).arg(port);
}

namespace {

const char* keyOf(QAbstractSocket::SocketError error) {
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return "MSG_SOCKET_REFUSED";
    case QAbstractSocket::HostNotFoundError:
        return "MSG_SOCKET_HOST_NOT_FOUND";
    case QAbstractSocket::SocketTimeoutError:
        return "MSG_SOCKET_TIMED_OUT";
    case QAbstractSocket::NetworkError:
        return "MSG_SOCKET_UNREACHABLE";
    case QAbstractSocket::RemoteHostClosedError:
        return "MSG_SOCKET_CLOSED";
    default:
        // No key here means the address and the system's text are shown.
        return nullptr;
    }
}

} // namespace

QString SocketErrorText(const TMessages& messages, QAbstractSocket::SocketError error, const QString& address,
                        const QString& systemText, int waitedSeconds) {
    const char* key = keyOf(error);
    const QString said = key ? messages.text(key) : QString();
    // A language file without the text still names the address.
    if (said.isEmpty()) return QStringLiteral("%1: %2").arg(address, systemText);
    QString text = said;
    // In the message, %1 takes the address and %2 the seconds waited.
    text.replace(QLatin1String("%1"), address);
    return text.replace(QLatin1String("%2"), QString::number(waitedSeconds));
}

QString ConnectionFailureText(const TMessages& messages, const TSourceConnection& connection, int serverType,
                              bool offline, QAbstractSocket::SocketError error, const QString& systemText,
                              int stallSeconds, const char* authKey) {
    QString said;
    // Later checks override earlier ones, so a SHOUTcast close before any reply beats a refusal
    // read from the reply.
    if (connection.refusal() == TSourceConnection::TRefusal::Authentication) said = messages.text(authKey);
    if (connection.refusal() == TSourceConnection::TRefusal::MountInUse)
        said = messages.text("MSG_SOURCE_MOUNT_IN_USE");
    if (serverType == 1 && !offline && connection.closedBeforeReply())
        said = messages.text("MSG_SOURCE_CLOSED_AFTER_PASSWORD");
    // Any other answer before the close was a refusal too; the server's own words go with it.
    const QString reply = connection.replyLine();
    // A reply holding " 200" or starting with "OK" is taken as acceptance and is not reported as a
    // refusal.
    if (said.isEmpty() && !reply.isEmpty() && !reply.contains(QLatin1String(" 200")) &&
        !reply.startsWith(QLatin1String("OK")))
        said = messages.text("MSG_SOURCE_REFUSED");
    const QString saidByServer = messages.text("MSG_SERVER_SAID");
    if (!said.isEmpty() && !reply.isEmpty() && !saidByServer.isEmpty())
        said += u' ' + QString(saidByServer).replace(QLatin1String("%s"), reply);
    return said.isEmpty() ? SocketErrorText(messages, error, connection.address(), systemText, stallSeconds)
                          : said;
}

} // namespace kz
