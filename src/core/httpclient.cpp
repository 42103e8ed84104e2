#include "core/httpclient.h"

#include "core/codepage.h"

#include <QUrl>

#include <curl/curl.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <memory>

namespace kz {

namespace {

constexpr long kMaxRedirects = 5;
constexpr char kProtocols[] = "http,https";
constexpr int kAbortPollMs = 100;

void initCurlOnce() {
    // curl_global_init is not thread-safe; a function-local static is.
    static const bool done = [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        return true;
    }();
    (void)done;
}

bool hasWebScheme(const QByteArray& url) {
    const QByteArray lower = url.left(8).toLower();
    return lower.startsWith("http://") || lower.startsWith("https://");
}

struct Transfer {
    const THttpRequest& request;
    THttpResponse& response;
    bool finalHeaders = false; // the blank line after a final (non-1xx) status line arrived
};

size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const size_t length = size * count;
    const QByteArray line = QByteArray(data, static_cast<qsizetype>(length)).trimmed();
    THttpHeaders& headers = t.response.headers;
    if (line.startsWith("HTTP/")) {
        // A new answer (after a redirect or a 1xx): only the last one counts.
        headers.clear();
        t.response.body.clear();
        t.finalHeaders = false;
        const QList<QByteArray> parts = line.split(' ');
        t.response.status = parts.size() > 1 ? parts[1].toInt() : 0;
    } else if (line.isEmpty()) {
        t.finalHeaders = t.response.status >= 200;
        const bool redirect =
            t.response.status >= 300 && t.response.status < 400 && !t.response.header("Location").isEmpty();
        if (t.finalHeaders && !redirect && t.request.acceptHeaders &&
            !t.request.acceptHeaders(t.response.status, headers)) {
            t.response.refused = true;
            return 0; // ends the transfer with CURLE_WRITE_ERROR
        }
    } else if ((data[0] == ' ' || data[0] == '\t') && !headers.isEmpty()) {
        headers.last().second += ' ' + line; // folded continuation line
    } else if (const qsizetype colon = line.indexOf(':'); colon > 0) {
        headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    return length;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const qint64 length = static_cast<qint64>(size * count);
    QByteArray& body = t.response.body;
    const qint64 room = std::max<qint64>(0, t.request.maxBodyBytes - body.size());
    if (length > room) {
        body.append(data, static_cast<qsizetype>(room));
        t.response.truncated = true;
        return 0; // ends the transfer with CURLE_WRITE_ERROR
    }
    body.append(data, static_cast<qsizetype>(length));
    return static_cast<size_t>(length);
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto& t = *static_cast<Transfer*>(user);
    return t.request.abort && t.request.abort->load() ? 1 : 0;
}

// libcurl's detailed message when it cannot leak an address or a password; its generic one otherwise.
QString errorText(CURLcode code, const char* detail, const THttpRequest& request) {
    const QByteArray text(detail);
    const bool risky = text.contains("://") || text.contains('?') || text.contains('@') ||
                       (!request.password.isEmpty() && text.contains(request.password.toUtf8()));
    return QString::fromUtf8(text.isEmpty() || risky ? QByteArray(curl_easy_strerror(code)) : text);
}

// What one request's TLS handshakes are checked against, and the certificate the server showed.
struct TlsCheck {
    QByteArray pin; // empty: the authorities and the host name decide (libcurl's own checks)
    QByteArray shownSha256;
    bool notThePinned = false;
};

// The pin checks run inside OpenSSL's verification: only libcurl's OpenSSL backend hands us its
// SSL_CTX.
bool curlUsesOpenSsl() {
    static const bool openssl = [] {
        const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
        return info && info->ssl_version && QByteArray(info->ssl_version).startsWith("OpenSSL");
    }();
    return openssl;
}

int tlsCheckIndex() {
    static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

// OpenSSL's verify callback, called for each certificate of the chain: the server's own
// certificate (the store's target) is the one a pin names.
int verifyCertificate(int preverified, X509_STORE_CTX* store) {
    const auto* ssl =
        static_cast<const SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    auto* check =
        ssl ? static_cast<TlsCheck*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), tlsCheckIndex())) : nullptr;
    X509* shown = X509_STORE_CTX_get0_cert(store);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!check || !shown || !X509_digest(shown, EVP_sha256(), digest, &length)) return 0;
    check->shownSha256 = QByteArray(reinterpret_cast<const char*>(digest), int(length));
    if (check->pin.isEmpty()) return preverified;
    if (check->shownSha256 != check->pin) {
        check->notThePinned = true;
        X509_STORE_CTX_set_error(store, X509_V_ERR_CERT_REJECTED);
        return 0;
    }
    // Exactly the certificate the DJ trusts: its issuer, chain and dates are not asked about.
    X509_STORE_CTX_set_error(store, X509_V_OK);
    return 1;
}

// libcurl's hook just before a TLS handshake, after its own settings (authorities included).
CURLcode onSslContext(CURL*, void* context, void* user) {
    auto* ctx = static_cast<SSL_CTX*>(context);
    if (!SSL_CTX_set_ex_data(ctx, tlsCheckIndex(), user)) return CURLE_SSL_CERTPROBLEM;
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, verifyCertificate);
    return CURLE_OK;
}

struct CurlDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct MultiDeleter {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Header lines go out verbatim: a line break or NUL would let a value add headers of its own.
bool isHeaderSafe(const QByteArray& text) {
    return !text.contains('\r') && !text.contains('\n') && !text.contains('\0');
}

// The address goes to libcurl as a C string: a NUL would cut it short unseen.
bool isAddressSafe(const QByteArray& url) {
    return std::none_of(url.cbegin(), url.cend(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7f;
    });
}

// Runs the transfer. libcurl's own loop looks at the progress callback only about once a second
// while the peer is silent; this one waits at most kAbortPollMs between looks at the abort flag.
CURLcode perform(CURL* curl, const std::atomic<bool>* abort) {
    const std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
    if (!multi || curl_multi_add_handle(multi.get(), curl) != CURLM_OK) return CURLE_FAILED_INIT;
    CURLcode result = CURLE_FAILED_INIT;
    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) break;
        if (running == 0) {
            int left = 0;
            while (const CURLMsg* message = curl_multi_info_read(multi.get(), &left))
                if (message->msg == CURLMSG_DONE && message->easy_handle == curl)
                    result = message->data.result;
            break;
        }
        if (abort && abort->load()) {
            result = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        if (curl_multi_poll(multi.get(), nullptr, 0, kAbortPollMs, nullptr) != CURLM_OK) break;
    }
    curl_multi_remove_handle(multi.get(), curl);
    return result;
}

} // namespace

QByteArray THttpResponse::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    return {};
}

THttpResponse HttpRequest(const THttpRequest& request) {
    THttpResponse response;
    if (!hasWebScheme(request.url)) {
        response.error = QStringLiteral("only http and https addresses can be opened");
        return response;
    }
    if (!isAddressSafe(request.url)) {
        response.error = QStringLiteral("the address holds control characters");
        return response;
    }
    bool headersSafe = isHeaderSafe(request.userAgent) && isHeaderSafe(request.postContentType);
    for (const auto& [name, value] : request.headers)
        headersSafe = headersSafe && isHeaderSafe(name) && isHeaderSafe(value);
    if (!headersSafe) {
        response.error = QStringLiteral("a request header holds a line break");
        return response;
    }
    if (request.abort && request.abort->load()) {
        response.aborted = true;
        response.error = QStringLiteral("the request was cancelled");
        return response;
    }
    initCurlOnce();
    // Everything libcurl points at is declared before the handle, so it outlives curl_easy_cleanup.
    Transfer transfer{request, response};
    TlsCheck tls{request.trust.PinnedSha256, {}, false};
    // OpenSSL programs read SSL_CERT_FILE; libcurl built with a fixed authorities path does not.
    const QByteArray authorities = qgetenv("SSL_CERT_FILE");
    char detail[CURL_ERROR_SIZE] = {};
    const QByteArray user = request.user.toUtf8();
    const QByteArray password = request.password.toUtf8();
    std::unique_ptr<curl_slist, SlistDeleter> headerList;
    const std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
    if (!handle) {
        response.error = QStringLiteral("libcurl could not start a request");
        return response;
    }
    CURL* curl = handle.get();

    // The caller's bytes exactly: no dot-segment clean-up of the path either.
    curl_easy_setopt(curl, CURLOPT_URL, request.url.constData());
    curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, kProtocols);
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, kProtocols);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
    // A zero would mean "no limit" to libcurl.
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, std::max(1L, long(request.connectTimeoutMs)));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, std::max(1L, long(request.totalTimeoutMs)));
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L); // signals are process-wide; we run on worker threads
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, detail);
    curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, request.userAgent.constData());

    if (!user.isEmpty()) {
        curl_easy_setopt(curl, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
        curl_easy_setopt(curl, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, password.constData());
    }
    if (request.acceptCompressed) curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");

    if (!authorities.isEmpty()) curl_easy_setopt(curl, CURLOPT_CAINFO, authorities.constData());
    const bool hooked = curlUsesOpenSsl() &&
                        curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, onSslContext) == CURLE_OK &&
                        curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, &tls) == CURLE_OK;
    if (request.trust.isPinned()) {
        // Never the authorities alone in place of the pin.
        if (!hooked) {
            response.error = QStringLiteral("a trusted certificate needs libcurl built with OpenSSL");
            return response;
        }
        // The pin names the certificate itself; the name in it is whatever its maker chose.
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 0L);
    }

    QList<QByteArray> lines;
    if (request.noCache)
        lines << "Cache-Control: no-cache"
              << "Pragma: no-cache";
    // No "Expect: 100-continue": a server that ignores it would cost a second per form sent.
    if (request.post) lines << "Content-Type: " + request.postContentType << "Expect:";
    // "Name:" alone would tell libcurl to drop that header; "Name;" sends it empty.
    for (const auto& [name, value] : request.headers)
        lines << (value.isEmpty() ? name + ';' : name + ": " + value);
    for (const QByteArray& line : lines) {
        curl_slist* list = curl_slist_append(headerList.get(), line.constData());
        if (!list) {
            response.error = QStringLiteral("libcurl could not start a request");
            return response;
        }
        if (!headerList) headerList.reset(list); // later appends keep the same head
    }
    if (headerList) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headerList.get());

    if (request.post) {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.postBody.size()));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.postBody.constData());
    }

    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);

    const CURLcode code = perform(curl, request.abort);
    response.completed =
        code == CURLE_OK || (code == CURLE_WRITE_ERROR && response.truncated && transfer.finalHeaders);
    if (response.completed) {
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        response.status = int(status);
        return response;
    }
    response.aborted = code == CURLE_ABORTED_BY_CALLBACK;
    if (response.refused) {
        response.status = 0;
        response.headers.clear();
        response.body.clear();
        response.error = QStringLiteral("the answer was refused by its type");
        return response;
    }
    response.status = 0;
    response.headers.clear();
    response.body.clear();
    response.truncated = false;
    response.error =
        response.aborted ? QStringLiteral("the request was cancelled") : errorText(code, detail, request);
    if (!tls.shownSha256.isEmpty() && (tls.notThePinned || code == CURLE_PEER_FAILED_VERIFICATION)) {
        response.refusedCertificate = tls.shownSha256;
        if (tls.notThePinned)
            response.error = QStringLiteral("the server's certificate is not the trusted one");
        response.error += QStringLiteral(" (certificate SHA-256 %1)").arg(FormatFingerprint(tls.shownSha256));
    }
    return response;
}

QString FetchURLText(const QString& url, const std::atomic<bool>* abort) {
    THttpRequest request;
    // Addresses go out as the program builds all its wire bytes: in CP932.
    request.url = toAnsi(url);
    request.abort = abort;
    const THttpResponse response = HttpRequest(request);
    if (!response.ok() || response.truncated) return {};
    return fromAnsi(response.body);
}

namespace {

bool isSecretName(const QString& name) {
    const QString plain = QUrl::fromPercentEncoding(name.toUtf8());
    for (const char* secret : {"pass", "password", "key"})
        if (plain.compare(QLatin1String(secret), Qt::CaseInsensitive) == 0) return true;
    return false;
}

} // namespace

QString RedactUrl(const QString& url) {
    QString result = url;
    const qsizetype fragment = result.indexOf(u'#');
    const qsizetype end = fragment < 0 ? result.size() : fragment;

    // Query values, back to front so earlier offsets stay valid.
    if (const qsizetype query = result.left(end).indexOf(u'?'); query >= 0) {
        qsizetype fieldEnd = end;
        while (fieldEnd > query) {
            qsizetype fieldStart = result.lastIndexOf(u'&', fieldEnd - 1);
            if (fieldStart < query) fieldStart = query;
            const QString field = result.mid(fieldStart + 1, fieldEnd - fieldStart - 1);
            const qsizetype equals = field.indexOf(u'=');
            if (equals >= 0 && isSecretName(field.left(equals))) {
                const qsizetype valueStart = fieldStart + 1 + equals + 1;
                result.replace(valueStart, fieldEnd - valueStart, QStringLiteral("***"));
            }
            fieldEnd = fieldStart;
        }
    }

    // user:password@ in the authority; the last '@' ends it, as a password may hold one.
    if (const qsizetype scheme = result.indexOf(QLatin1String("://")); scheme >= 0) {
        const qsizetype start = scheme + 3;
        qsizetype stop = start;
        while (stop < result.size() && !QStringView(u"/?#").contains(result[stop]))
            ++stop;
        const qsizetype at = result.lastIndexOf(u'@', stop - 1);
        if (at >= start) {
            const qsizetype colon = result.indexOf(u':', start);
            if (colon >= 0 && colon < at) result.replace(colon + 1, at - colon - 1, QStringLiteral("***"));
        }
    }
    return result;
}

} // namespace kz
