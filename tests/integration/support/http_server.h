// A small HTTP/1.1 server on 127.0.0.1 for tests of the program's HTTP clients: fixed answers per
// path, or a handler for answers made from the request; slow answers and answers that never come;
// every request recorded as it arrived, so a test can check the bytes a client sent. Over TLS too
// (https), presenting a certificate the test chose.
//
// Each connection carries one request and one answer, then the server closes it ("Connection:
// close", Content-Length set). A request is bounded (head 64 KiB, body 1 MiB: larger ones get 413)
// and so is an idle connection (30 s). Absolute-form targets, as a client sends them to a proxy,
// are accepted: the server then acts as that proxy's far end.
//
// Thread rules: the server belongs to the thread that created it, which must run the event loop
// (the test's main thread, waiting with waitUntil or spinEventLoop). A client that blocks must
// therefore run on another thread. Delays are timers, never a blocked thread.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QPair>
#include <QTcpServer>

#include <functional>
#include <memory>

class QSslConfiguration;

class QTcpSocket;

namespace kz::test {

class HttpServer : public QObject {
public:
    using Headers = QList<QPair<QByteArray, QByteArray>>;

    struct Request {
        QByteArray method;
        QByteArray target; // as sent: "/a?b=c", or "http://host/a?b=c" through a proxy
        QByteArray path;   // the target's path without the query: "/a"
        Headers headers;   // in order, names as sent
        QByteArray body;
        // The value of the first header of that name (compared without case), or empty.
        QByteArray header(const QByteArray& name) const;
        bool hasHeader(const QByteArray& name) const;
    };

    struct Response {
        int status = 200;
        // Sent as given, after the status line. Content-Length and Connection are added unless set
        // here: a Content-Length above the body's size makes an answer that ends too early.
        Headers headers;
        QByteArray body;
        int delayMs = 0;          // the answer waits this long after the request arrived
        bool neverAnswer = false; // the connection stays open and silent until the client leaves
        // After the answer the connection stays open until the client leaves: with a Content-Length
        // above the body's size, a body that stalls.
        bool holdOpen = false;
        // The body is sent again and again, without a Content-Length, until the client leaves:
        // a stream that never ends.
        bool endless = false;
    };

    using Handler = std::function<Response(const Request&)>;

    // Listens on a port the system picks; a failure to listen is a test failure.
    HttpServer();
    // The same over TLS: every connection is encrypted with `tls` before its request is read.
    explicit HttpServer(const QSslConfiguration& tls);
    ~HttpServer() override; // closes every connection, answered or not

    quint16 port() const { return m_server->serverPort(); }
    // "http://127.0.0.1:port" (https over TLS) + pathAndQuery (which starts with '/').
    QByteArray url(const QByteArray& pathAndQuery = "/") const;

    // The answer for a path (compared without the query string); replaces an earlier one.
    void route(const QByteArray& path, Response response);
    // Answers the requests whose path has no route. Without it, or for paths neither knows: 404.
    void setHandler(Handler handler) { m_handler = std::move(handler); }

    // A redirect answer (302 unless told) to location.
    static Response redirect(const QByteArray& location, int status = 302);

    // The complete requests so far, in the order they arrived.
    QList<Request> requests() const { return m_requests; }
    // Runs the event loop until at least n requests arrived; false after timeoutMs.
    bool waitForRequests(int n, int timeoutMs = 5000) const;
    // Connections accepted so far, with or without a complete request.
    int connectionCount() const { return m_connections; }

private:
    void onNewConnection();
    void onReadyRead(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const Request& request);
    static void send(QTcpSocket* socket, const Response& response, bool head);

    void listen();

    std::unique_ptr<QTcpServer> m_server;
    bool m_tls = false;
    QHash<QTcpSocket*, QByteArray> m_pending; // bytes of requests that are not complete yet
    QMap<QByteArray, Response> m_routes;
    Handler m_handler;
    QList<Request> m_requests;
    int m_connections = 0;
};

} // namespace kz::test
