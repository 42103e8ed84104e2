/*
 * Builds the message dialog over a TSendMsgDlgForm model. The TSendMsg sender is made first, the
 * chosen language's texts go into the form's captions, the widgets are created by name, and a
 * TBinder then ties them to the form. The two buttons call the sender's click handlers, and the
 * sender's closeRequested accepts the dialog.
 */
#include "ui/sendmsgdlg.h"

#include "settings/messages.h"
#include "ui/binder.h"
#include "ui/widgetkit.h"

#include <QFont>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

namespace kz {

TSendMsgDlg::TSendMsgDlg(IDialogs& dialogs, TSendMsgTarget target, QWidget* parent, const TMessages* messages)
    : QDialog(parent),
      m_send(std::make_unique<TSendMsg>(m_form, dialogs, std::move(target), nullptr, messages)) {
    using namespace ui;
    using R = QRect;
    setObjectName(QStringLiteral("SendMsgDlg"));
    if (messages) {
        // A key without text leaves the form's built-in caption in place.
        const auto set = [messages](auto& control, const char* key) {
            if (const QString text = messages->text(key); !text.isEmpty()) control.setCaption(text);
        };
        set(m_form, "MSG_SENDMSG_TITLE");
        set(m_form.Label1, "MSG_SENDMSG_HEADING");
        set(m_form.Label2, "MSG_SENDMSG_TEXT");
        set(m_form.BitBtn1, "MSG_SENDMSG_SEND");
        set(m_form.BitBtn2, "MSG_SENDMSG_CLOSE");
    }
    QLabel* heading = label(this, "Label1", R(12, 8, 380, 24));
    QFont bold = heading->font();
    bold.setBold(true);
    bold.setPixelSize(16);
    heading->setFont(bold);
    label(this, "Label2", R(12, 34, 380, 20));
    // The binder knows single-line edits only: the memo's text goes into the model here.
    m_memo = new QPlainTextEdit(this);
    m_memo->setObjectName(QStringLiteral("Memo1"));
    m_memo->setGeometry(R(12, 58, 380, 150));
    // The memo starts with the form's text, and every edit is copied back, so the form always
    // holds the memo's current text.
    m_memo->setPlainText(m_form.Memo1.text());
    connect(m_memo, &QPlainTextEdit::textChanged, this,
            [this] { m_form.Memo1.setText(m_memo->toPlainText()); });
    button(this, "BitBtn1", R(226, 216, 80, 28));
    button(this, "BitBtn2", R(312, 216, 80, 28));
    setFixedSize(404, 252);

    // The binder is made only after every named widget of the dialog exists.
    m_binder = std::make_unique<TBinder>(m_form, *this);
    m_binder->on(QStringLiteral("BitBtn1"), [this] { m_send->BitBtn1Click(); });
    m_binder->on(QStringLiteral("BitBtn2"), [this] { m_send->BitBtn2Click(); });
    connect(m_send.get(), &TSendMsg::closeRequested, this, &QDialog::accept);
}

// The binder lets go of the form first; the sender abandons a request still running.
TSendMsgDlg::~TSendMsgDlg() {
    m_binder.reset();
    m_send.reset();
}

} // namespace kz
