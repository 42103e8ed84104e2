// A listener that asks for ICY metadata and keeps both what it heard and the titles it read.
#include "support/peers.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpSocket>

namespace kz::test {

IcyListening listenWithIcyMetadata(const QUrl& url, int timeoutMs, const QByteArray& wanted,
                                   qint64 minAudioBytes) {
    IcyListening heard;
    const QHostAddress host(url.host());
    // Only a numeric loopback address with an explicit port is accepted; QHostAddress parses
    // numeric addresses only, so the host name "localhost" gives a null address and is refused
    // here.
    if (host.isNull() || !host.isLoopback() || url.port() <= 0) {
        heard.error = QStringLiteral("refusing %1: tests listen on loopback with a port").arg(url.toString());
        return heard;
    }
    QTcpSocket socket;
    socket.connectToHost(host, static_cast<quint16>(url.port()));
    if (!socket.waitForConnected(3000)) {
        heard.error = QStringLiteral("cannot connect to %1: %2").arg(url.toString(), socket.errorString());
        return heard;
    }
    socket.write("GET " + url.path(QUrl::FullyEncoded).toUtf8() +
                 " HTTP/1.0\r\nUser-Agent: kazaguru-tests\r\nIcy-MetaData: 1\r\n\r\n");
    QByteArray buffer;
    qsizetype pos = -1; // where the next stretch of audio starts, once the headers are in
    int metaint = 0;
    // An empty wanted title counts as already heard, so the loop then waits only for the headers
    // and enough audio.
    bool gotWanted = wanted.isEmpty();
    QElapsedTimer clock;
    clock.start();
    // The loop stops at the time-out, or once the headers are parsed, the wanted title has arrived
    // and at least minAudioBytes of audio are collected.
    while (clock.elapsed() < timeoutMs && !(pos >= 0 && gotWanted && heard.audio.size() >= minAudioBytes)) {
        if (socket.bytesAvailable() == 0) {
            spinEventLoop(10); // a peer of this thread may need its turn
            // It leaves only when nothing arrived within 50 ms and the socket is no longer
            // connected; a quiet but open connection keeps looping until the clock runs out.
            if (!socket.waitForReadyRead(50) && socket.state() != QAbstractSocket::ConnectedState) break;
        }
        buffer += socket.readAll();
        if (pos < 0) {
            const qsizetype end = buffer.indexOf("\r\n\r\n");
            if (end < 0) continue;
            heard.headers = buffer.left(end);
            const QList<QByteArray> lines = heard.headers.split('\n');
            // The status check is loose: any first line containing " 200" passes, such as "ICY 200
            // OK" or "HTTP/1.0 200 OK".
            if (!lines.first().contains(" 200")) {
                heard.error =
                    QStringLiteral("%1 answered %2").arg(url.toString(), QString::fromUtf8(lines.first()));
                return heard;
            }
            for (const QByteArray& line : lines)
                if (line.toLower().startsWith("icy-metaint:")) metaint = line.mid(12).trimmed().toInt();
            if (metaint <= 0) {
                heard.error = QStringLiteral("%1 sent no icy-metaint:\n%2")
                                  .arg(url.toString(), QString::fromUtf8(heard.headers));
                return heard;
            }
            pos = end + 4;
        }
        // metaint bytes of audio, one length byte (in 16s), the metadata block; over and over.
        while (buffer.size() > pos + metaint) {
            // The length byte counts 16-byte units: a byte of 2 means a 32-byte block, and 0 means
            // no metadata this round.
            const qsizetype length = static_cast<unsigned char>(buffer[pos + metaint]) * 16;
            // An incomplete block waits for more data; its audio is not appended yet, so it is
            // never counted twice.
            if (buffer.size() < pos + metaint + 1 + length) break;
            heard.audio += buffer.mid(pos, metaint);
            const QByteArray block = buffer.mid(pos + metaint + 1, length);
            pos += metaint + 1 + length;
            const qsizetype start = block.indexOf("StreamTitle='");
            if (start < 0) continue;
            const qsizetype end = block.indexOf("';", start);
            // 13 is the length of "StreamTitle='"; without a closing "';" the rest of the block,
            // padding included, becomes the title.
            heard.titles << block.mid(start + 13, end < 0 ? -1 : end - start - 13);
            gotWanted = gotWanted || heard.titles.last() == wanted;
        }
        // Consumed bytes are dropped so that pos counts from the new start of the buffer, and pos
        // = 0 also marks the headers as done.
        buffer.remove(0, pos);
        pos = 0;
    }
    // A pos that is still negative means the blank line ending the headers never came.
    if (pos < 0 && heard.error.isEmpty())
        heard.error = QStringLiteral("%1 sent no reply within %2 ms").arg(url.toString()).arg(timeoutMs);
    return heard;
}

} // namespace kz::test
