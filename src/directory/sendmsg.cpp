/*
 * Sends the dialog's text to the configured message form as one background GET and turns the
 * answer into a confirmation or an error. BitBtn1Click builds the address into m_url before
 * starting the job. The job's work fills m_status and m_error, and finished reads them once it has
 * ended, so the job thread and the main thread never touch these members at the same time.
 */
#include "directory/sendmsg.h"

#include "core/codepage.h"
#include "core/dialogs.h"
#include "core/errors.h"
#include "core/formurlencode.h"
#include "core/httpclient.h"
#include "core/httpjob.h"
#include "settings/messages.h"

namespace kz {
namespace {

QByteArray formValue(const QString& text) {
    return FormUrlEncode(toAnsi(text));
}

} // namespace

QByteArray BuildMessageUrl(const TSendMsgTarget& target, const QString& text) {
    QString lines = text;
    // All break forms become LF first, so that the next step yields exactly one CR LF per break:
    // "a\r\nb\rc" becomes "a\nb\nc", then "a\r\nb\r\nc".
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    lines.replace(u'\n', QStringLiteral("\r\n"));
    return toAnsi(target.formUrl) + "?Pass=" + formValue(target.pass) + "&Main=" + formValue(lines) +
           "&soft=" + formValue(target.soft);
}

TSendMsg::TSendMsg(TSendMsgDlgForm& form, IDialogs& dialogs, TSendMsgTarget target, QObject* parent,
                   const TMessages* messages)
    : QObject(parent), m_form(form), m_dialogs(dialogs), m_target(std::move(target)), m_messages(messages) {
    m_form.BitBtn1.setEnabled(!m_target.formUrl.isEmpty());
    m_job.setWork([this](THttpJob& job) {
        THttpRequest request = BrowserRequest(m_url);
        request.connectTimeoutMs = 5000;
        request.totalTimeoutMs = 15000;
        request.maxBodyBytes = 64 * 1024; // the answer is not read
        const THttpResponse response = job.fetch(std::move(request)).response;
        // A status counts only from a completed response; 0 marks that no answer came, and
        // finished then reports m_error instead of an HTTP code.
        m_status = response.completed ? response.status : 0;
        m_error = response.error;
    });
    m_job.setOnDone([this] { finished(); });
}

TSendMsg::~TSendMsg() {
    m_job.cancelAndWait();
}

void TSendMsg::BitBtn1Click() {
    if (m_target.formUrl.isEmpty() || m_job.running()) return;
    m_url = BuildMessageUrl(m_target, m_form.Memo1.text());
    m_status = 0;
    m_error.clear();
    m_form.BitBtn1.setEnabled(false); // one message per press
    m_job.start();
}

void TSendMsg::finished() {
    m_form.BitBtn1.setEnabled(true);
    // Anything outside 200 to 299 is a failure, including 0: a 302 answer reads "HTTP 302".
    if (m_status < 200 || m_status >= 300) {
        // The text stays in the dialog for another try; the reason goes to the error display.
        const QString reason = m_status ? QStringLiteral("HTTP %1").arg(m_status) : m_error;
        const QString failed = m_messages ? m_messages->text("MSG_SENDMSG_FAILED") : QString();
        throw TKazaguruError(
            (failed.isEmpty() ? QStringLiteral("The message could not be sent: %1") : failed).arg(reason));
    }
    const QString sent = m_messages ? m_messages->text("MSG_SENDMSG_SENT") : QString();
    m_dialogs.showMessage(sent.isEmpty() ? QString::fromUtf8(kMessageSent) : sent);
    emit closeRequested();
}

} // namespace kz
