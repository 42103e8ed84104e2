#pragma once
// What the DJ reads when the connection to the streaming server fails: the address tried and, for
// the common failures, the reason in the window's language. Any other failure keeps the system's
// own text beside the address.
#include <QAbstractSocket>
#include <QString>

namespace kz {

class TMessages;
class TSourceConnection;

// "host:port", an IPv6 literal in brackets.
QString AddressText(const QString& host, quint16 port);

// `waitedSeconds`: how long an unanswered attempt was given (said with a time-out).
QString SocketErrorText(const TMessages& messages, QAbstractSocket::SocketError error, const QString& address,
                        const QString& systemText, int waitedSeconds);

// Why `connection` failed: a server that said no says why (its own words beside), which the
// socket's text ("closed the connection") would not; any other failure names the address tried.
// `serverType` 1 is a SHOUTcast server, which answers a wrong password with a close alone; the
// offline monitor (`offline`) closes without meaning that.
// `authKey`: the message for a refused password, which says where that password is set.
QString ConnectionFailureText(const TMessages& messages, const TSourceConnection& connection, int serverType,
                              bool offline, QAbstractSocket::SocketError error, const QString& systemText,
                              int stallSeconds, const char* authKey = "MSG_SOURCE_AUTH_REFUSED");

} // namespace kz
