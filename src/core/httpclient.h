#pragma once
// The program's HTTP client over libcurl: one blocking request per call, for worker jobs
// (`TKThdComp`), never for the main thread. Every request is bounded: connect and total time-outs,
// a body cap, http and https only (redirects too, at most five), and an abort flag the job's owner
// can raise. The proxy comes from the environment (http_proxy, https_proxy, no_proxy), as libcurl
// reads it.
//
// https checks the server's certificate against the system's authorities (and SSL_CERT_FILE when it
// is set, as OpenSSL programs do) and its host name; a request with a pinned trust accepts exactly
// the certificate with that SHA-256 instead, whatever its name or issuer. A refused certificate's
// fingerprint is in the error text, so the DJ can choose to trust it.
//
// Threads: any thread; calls share nothing.
#include "core/tlstrust.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <atomic>
#include <functional>

namespace kz {

using THttpHeaders = QList<QPair<QByteArray, QByteArray>>;

struct THttpRequest {
    // Sent exactly as built: the client adds no encoding of its own.
    QByteArray url;
    // HTTP Basic authentication when `user` is not empty.
    QString user;
    QString password;
    // What an https server must show; `Tls` itself changes nothing here (the address's scheme
    // decides), the pin does.
    TTlsTrust trust;
    int connectTimeoutMs = 5000;
    int totalTimeoutMs = 10000;
    // Larger bodies end the transfer: the response is marked `truncated` and keeps what fits.
    qint64 maxBodyBytes = 1 << 20;
    QByteArray userAgent = "Kazaguru";
    // A forced reload: no cached copy from a proxy on the way.
    bool noCache = true;
    // Accept gzip/deflate and hand back the decoded body.
    bool acceptCompressed = false;
    THttpHeaders headers; // further request headers
    // A POST with this body and content type when `post` is set; a GET otherwise.
    bool post = false;
    QByteArray postBody;
    QByteArray postContentType = "application/x-www-form-urlencoded";
    // Raised by the owner: the request ends as soon as libcurl looks (within about 100 ms).
    const std::atomic<bool>* abort = nullptr;
    // Looks at the final answer's status and headers before any of its body is read; false ends
    // the transfer there (the response is `refused`): an endless audio stream is never downloaded.
    std::function<bool(int status, const THttpHeaders& headers)> acceptHeaders;
};

struct THttpResponse {
    // A complete HTTP answer arrived (any status).
    bool completed = false;
    int status = 0;
    THttpHeaders headers; // of the final answer after redirects, names as sent
    QByteArray body;
    bool truncated = false; // the body cap ended the transfer
    bool aborted = false;   // the abort flag ended it
    bool refused = false;   // acceptHeaders turned the answer down
    // Why no complete answer came, without any password or query string: fit for the error display.
    QString error;
    // The SHA-256 of the certificate an https server showed, when it was refused; else empty.
    QByteArray refusedCertificate;

    bool ok() const { return completed && status >= 200 && status < 300; }
    // The value of the first header of that name (compared without case), or empty.
    QByteArray header(const QByteArray& name) const;
};

THttpResponse HttpRequest(const THttpRequest& request);

// GET with the program's defaults (agent "Kazaguru", no cache), the body decoded from CP932. Empty
// when the address cannot be opened, and also for an answer that is not 2xx: an error page must
// never become a title or a list on air.
QString FetchURLText(const QString& url, const std::atomic<bool>* abort = nullptr);

// The address fit for a log line or an error text: the values of "pass", "password" and "key"
// query parameters and any user:password@ part replaced by "***".
QString RedactUrl(const QString& url);

} // namespace kz
