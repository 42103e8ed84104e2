// The tests' HTTP/1.1 server: one request per connection, answered from routes or a handler.
#include "support/http_server.h"

#include "support/peers.h"

#include <QHostAddress>
#include <QSslServer>
#include <QTcpSocket>
#include <QTimer>

#include <gtest/gtest.h>

namespace kz::test {

namespace {

// The head limit is checked against where the blank line falls and the body limit against the
// declared Content-Length. The idle limit starts at accept and stops once a request is complete.
constexpr qsizetype kMaxHeadBytes = 64 * 1024;
constexpr qint64 kMaxBodyBytes = 1 << 20;
constexpr int kIdleMs = 30000;

// Codes not listed get "Status", so the status line stays well formed: 418 gives "HTTP/1.1 418
// Status".
QByteArray reasonPhrase(int status) {
    switch (status) {
    case 100:
        return "Continue";
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 304:
        return "Not Modified";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 413:
        return "Content Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

// Returns the first match in order. A missing header and an empty one both give empty, and
// hasHeader tells them apart.
QByteArray findHeader(const HttpServer::Headers& headers, const QByteArray& name) {
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    return {};
}

bool containsHeader(const HttpServer::Headers& headers, const QByteArray& name) {
    for (const auto& header : headers)
        if (header.first.compare(name, Qt::CaseInsensitive) == 0) return true;
    return false;
}

// "/a?b" -> "/a"; "http://host:1/a?b" -> "/a"; "http://host" -> "/".
QByteArray pathOf(const QByteArray& target) {
    QByteArray path = target;
    if (const qsizetype scheme = path.indexOf("://"); scheme > 0 && !path.startsWith('/')) {
        const qsizetype slash = path.indexOf('/', scheme + 3);
        path = slash < 0 ? QByteArray("/") : path.mid(slash);
    }
    const qsizetype end = path.indexOf('?');
    if (end >= 0) path.truncate(end);
    const qsizetype fragment = path.indexOf('#');
    if (fragment >= 0) path.truncate(fragment);
    return path;
}

// The body is the reason phrase plus a newline: 404 gives "Not Found\n".
HttpServer::Response plainAnswer(int status) {
    HttpServer::Response response;
    response.status = status;
    response.headers = {{"Content-Type", "text/plain"}};
    response.body = reasonPhrase(status) + '\n';
    return response;
}

} // namespace

QByteArray HttpServer::Request::header(const QByteArray& name) const {
    return findHeader(headers, name);
}

bool HttpServer::Request::hasHeader(const QByteArray& name) const {
    return containsHeader(headers, name);
}

HttpServer::HttpServer() : m_server(std::make_unique<QTcpServer>()) {
    listen();
    QObject::connect(m_server.get(), &QTcpServer::newConnection, this, &HttpServer::onNewConnection);
}

// With TLS, pendingConnectionAvailable is connected, not newConnection. The plain constructor
// connects newConnection.
HttpServer::HttpServer(const QSslConfiguration& tls) : m_tls(true) {
    auto server = std::make_unique<QSslServer>();
    server->setSslConfiguration(tls);
    // A connection is pending only once its handshake is done; a client that refuses the
    // certificate never becomes one.
    QObject::connect(server.get(), &QSslServer::pendingConnectionAvailable, this,
                     &HttpServer::onNewConnection);
    m_server = std::move(server);
    listen();
}

void HttpServer::listen() {
    // Port 0: the system hands out a port nobody listens on, so there is no race with other programs.
    if (!m_server->listen(QHostAddress::LocalHost, 0))
        ADD_FAILURE() << "HttpServer cannot listen: " << m_server->errorString().toStdString();
}

HttpServer::~HttpServer() {
    m_server->close();
    // The sockets are the server's children and go with it; silence them first.
    for (QTcpSocket* socket : m_server->findChildren<QTcpSocket*>()) {
        socket->disconnect();
        socket->abort();
    }
}

QByteArray HttpServer::url(const QByteArray& pathAndQuery) const {
    // If listening failed, port() is 0 and the URL carries port 0.
    return (m_tls ? "https://127.0.0.1:" : "http://127.0.0.1:") + QByteArray::number(port()) + pathAndQuery;
}

void HttpServer::route(const QByteArray& path, Response response) {
    m_routes.insert(path, std::move(response));
}

HttpServer::Response HttpServer::redirect(const QByteArray& location, int status) {
    Response response;
    response.status = status;
    response.headers = {{"Location", location}};
    return response;
}

bool HttpServer::waitForRequests(int n, int timeoutMs) const {
    // Only complete requests are counted; refused ones never reach m_requests.
    return waitUntil([&] { return m_requests.size() >= n; }, timeoutMs);
}

void HttpServer::onNewConnection() {
    // Takes every pending socket in one go. The single-shot idle timer is the socket's child, so
    // onReadyRead finds it later with findChild.
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        ++m_connections;
        m_pending.insert(socket, {});
        auto* idle = new QTimer(socket);
        idle->setSingleShot(true);
        QObject::connect(idle, &QTimer::timeout, socket, &QTcpSocket::abort);
        idle->start(kIdleMs);
        QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        QObject::connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_pending.remove(socket);
            socket->deleteLater();
        });
        // Bytes that arrived before readyRead was connected, such as data behind a TLS handshake,
        // would otherwise wait for the next read.
        if (socket->bytesAvailable() > 0) onReadyRead(socket);
    }
}

void HttpServer::onReadyRead(QTcpSocket* socket) {
    // A socket leaves m_pending once it is answered or refused, so this drops whatever it sends
    // afterwards.
    if (!m_pending.contains(socket)) {
        socket->readAll(); // the request was complete; anything after it is ignored
        return;
    }
    QByteArray& buffer = m_pending[socket];
    buffer += socket->readAll();

    // refuse removes the socket before sending, so later bytes are discarded; the false means a
    // body is sent, and send then closes the connection.
    const auto refuse = [&](int status) {
        m_pending.remove(socket);
        send(socket, plainAnswer(status), false);
    };
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0) {
        // With no blank line yet, the request is refused only after the buffer passes 65536 bytes;
        // until then it waits for more.
        if (buffer.size() > kMaxHeadBytes) refuse(413);
        return;
    }
    if (headEnd > kMaxHeadBytes) return refuse(413);

    Request request;
    // Lines are split on LF only; trimmed() removes the CR of each CR LF.
    const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    // "GET /a HTTP/1.1" splits into 3 parts. Doubled spaces make empty parts, so the count is
    // wrong and the answer is 400.
    if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1.")) return refuse(400);
    request.method = requestLine[0];
    request.target = requestLine[1];
    request.path = pathOf(request.target);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        // colon <= 0 rejects a line with no colon and a header with an empty name alike.
        if (colon <= 0) return refuse(400);
        request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    // Chunked request bodies are not needed by any client under test.
    if (request.hasHeader("Transfer-Encoding")) return refuse(501);
    // Without Content-Length the body is empty, even if bytes follow the head.
    qint64 length = 0;
    if (request.hasHeader("Content-Length")) {
        bool number = false;
        length = request.header("Content-Length").toLongLong(&number);
        if (!number || length < 0) return refuse(400);
        if (length > kMaxBodyBytes) return refuse(413);
    }
    const qsizetype bodyStart = headEnd + 4;
    if (buffer.size() - bodyStart < length) {
        // The interim 100 Continue goes out at most once per socket, tracked by a dynamic
        // property, and only while no body byte has arrived.
        if (request.header("Expect").compare("100-continue", Qt::CaseInsensitive) == 0 &&
            buffer.size() == bodyStart && !socket->property("continued").toBool()) {
            socket->setProperty("continued", true);
            socket->write("HTTP/1.1 100 Continue\r\n\r\n");
        }
        return;
    }
    // Bytes beyond the declared length are dropped here and by the m_pending check later.
    request.body = buffer.mid(bodyStart, static_cast<qsizetype>(length));
    m_pending.remove(socket);
    // Stopping the idle timer keeps delayed, neverAnswer and holdOpen answers from being cut off
    // at 30 s.
    if (auto* idle = socket->findChild<QTimer*>()) idle->stop();
    m_requests.append(request);
    answer(socket, request);
}

// Precedence: exact path in m_routes, then the handler, then 404. The query string never takes
// part in the lookup.
void HttpServer::answer(QTcpSocket* socket, const Request& request) {
    Response response;
    if (const auto route = m_routes.constFind(request.path); route != m_routes.cend())
        response = *route;
    else if (m_handler)
        response = m_handler(request);
    else
        response = plainAnswer(404);

    if (response.neverAnswer) return;
    // HEAD gets the same headers, Content-Length of the body included, without the body.
    const bool head = request.method == "HEAD";
    if (response.delayMs <= 0) {
        send(socket, response, head);
        return;
    }
    // The socket is the timer's context: a client that left takes the pending answer with it.
    QTimer::singleShot(response.delayMs, socket, [socket, response, head] { send(socket, response, head); });
}

void HttpServer::send(QTcpSocket* socket, const Response& response, bool head) {
    QByteArray bytes =
        "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    for (const auto& [name, value] : response.headers)
        bytes += name + ": " + value + "\r\n";
    // Leaving out Content-Length for endless lets a client read only until the connection closes.
    if (!containsHeader(response.headers, "Content-Length") && !response.endless)
        bytes += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    if (!containsHeader(response.headers, "Connection")) bytes += "Connection: close\r\n";
    bytes += "\r\n";
    if (!head) bytes += response.body;
    socket->write(bytes);
    // With an empty body there is nothing to refill, so such an answer closes like any other
    // unless holdOpen is set. Refills wait until fewer than 256 KiB are queued.
    if (response.endless && !head && !response.body.isEmpty()) {
        // Refilled as it drains, so the stream is endless but the memory is not.
        const QByteArray chunk = response.body;
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [socket, chunk] {
            if (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < (256 << 10))
                socket->write(chunk);
        });
        return;
    }
    // disconnectFromHost closes only after the queued bytes are written, so the answer is not cut
    // short.
    if (!response.holdOpen) socket->disconnectFromHost(); // after the bytes are out
}

} // namespace kz::test
