#include "broadcast/socketerrortext.h"

#include "settings/messages.h"

namespace kz {

QString AddressText(const QString& host, quint16 port) {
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
    text.replace(QLatin1String("%1"), address);
    return text.replace(QLatin1String("%2"), QString::number(waitedSeconds));
}

} // namespace kz
