#pragma once
// The message to the author: "送る" sends the text of `Memo1` to the message form on the author's
// site as one GET; the dialog closes with a confirmation once the form answered 2xx. A failed
// request goes to the error display and leaves the dialog open with its text. Without a form
// address in the settings the send button stays disabled and nothing is ever requested.
//
// Threads: the handlers and the outcome on the main thread; the request on the job's thread,
// with its input fixed before the start and its result read after the end. The window never
// waits for the network.
#include "core/httpjob.h"
#include "directory/sendmsgform.h"

#include <QObject>
#include <QString>

namespace kz {

class IDialogs;
class TMessages;

// Where messages go, from the settings.
struct TSendMsgTarget {
    QString formUrl;                                // the message form's address; empty: no sending
    QString pass;                                   // the token the form expects
    QString soft = QStringLiteral("Kazaguru 1.25"); // the program that sends
};

// The request's address: formUrl?Pass=..&Main=..&soft=.., the values in CP932 and form-encoded;
// the text's line breaks go as CR LF whatever the text field used.
QByteArray BuildMessageUrl(const TSendMsgTarget& target, const QString& text);

inline constexpr const char* kMessageSent = "送信が完了しました。";

class TSendMsg : public QObject {
    Q_OBJECT
public:
    // `messages`: the texts of the chosen language (MSG_SENDMSG_SENT, MSG_SENDMSG_FAILED); without
    // them the built-in ones.
    TSendMsg(TSendMsgDlgForm& form, IDialogs& dialogs, TSendMsgTarget target, QObject* parent = nullptr,
             const TMessages* messages = nullptr);
    // A request still running is abandoned: it ends within a moment and reports nothing.
    ~TSendMsg() override;

    // ---- handlers ----
    // "送る".
    void BitBtn1Click();
    // "閉じる".
    void BitBtn2Click() { emit closeRequested(); }

    bool sending() const { return m_job.running(); }

signals:
    // The dialog should close: after "閉じる", or when the message was sent.
    void closeRequested();

private:
    void finished();

    TSendMsgDlgForm& m_form;
    IDialogs& m_dialogs;
    TSendMsgTarget m_target;
    const TMessages* m_messages;
    // The job's input and output: written before the start, read after the end.
    QByteArray m_url;
    int m_status = 0;
    QString m_error;
    THttpJob m_job{TJobPriority::Normal};
};

} // namespace kz
