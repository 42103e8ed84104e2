#pragma once
// What the DJ reads when the connection to the streaming server fails: the address tried and, for
// the common failures, the reason in the window's language. Any other failure keeps the system's
// own text beside the address.
#include <QAbstractSocket>
#include <QString>

namespace kz {

class TMessages;

// "host:port", an IPv6 literal in brackets.
QString AddressText(const QString& host, quint16 port);

// `waitedSeconds`: how long an unanswered attempt was given (said with a time-out).
QString SocketErrorText(const TMessages& messages, QAbstractSocket::SocketError error, const QString& address,
                        const QString& systemText, int waitedSeconds);

} // namespace kz
