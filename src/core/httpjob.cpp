/*
 * Wires the owner's callbacks into the worker component: the component's execute step runs the
 * work on the job's thread, and its terminate step calls the done handler only when no stop was
 * asked. fetch ties each request to the job's stop flag and labels it with the redacted address.
 */
#include "core/httpjob.h"

namespace kz {

QString THttpResult::failure() const {
    // No complete answer means libcurl's error text; otherwise the status is reported, even a 2xx
    // one that a caller still rejects.
    if (!response.completed) return where + QStringLiteral(": ") + response.error;
    return where + QStringLiteral(": HTTP %1").arg(response.status);
}

THttpRequest BrowserRequest(const QByteArray& url) {
    THttpRequest request;
    request.url = url;
    request.userAgent = kBrowserUserAgent;
    request.headers = {{"Accept", "text/html, */*"}};
    return request;
}

THttpJob::THttpJob(TJobPriority priority) : m_component(priority) {
    m_component.setExecute([this](TKThdComp&) {
        if (m_work) m_work(*this);
    });
    // The stop flag stays raised until the next start, so a cancelled work's end is still known here.
    m_component.setOnTerminate([this] {
        if (!m_component.stopRequested() && m_done) m_done();
    });
}

THttpJob::~THttpJob() {
    cancelAndWait();
}

void THttpJob::cancelAndWait() {
    cancel();
    waitFinished();
}

THttpResult THttpJob::fetch(THttpRequest request) {
    request.abort = m_component.stopFlag();
    THttpResult result;
    result.where = RedactUrl(QString::fromUtf8(request.url));
    result.response = HttpRequest(request);
    return result;
}

} // namespace kz
