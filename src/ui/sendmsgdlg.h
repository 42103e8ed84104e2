#pragma once
// TSendMsgDlg: the message-to-the-author dialog, bound to its own SendMsgDlg form. "Send" sends in
// the background; the dialog closes once the message arrived, and stays open with the text when it
// did not.
//
// Threads: main thread only.
#include "directory/sendmsg.h"
#include "directory/sendmsgform.h"

#include <QDialog>
#include <memory>

class QPlainTextEdit;

namespace kz {

class IDialogs;
class TBinder;
class TMessages;

// TSendMsgDlg: the message to the author (menu M1) (names table in docs/ARCHITECTURE.md)
class TSendMsgDlg : public QDialog {
    Q_OBJECT
public:
    // `messages`: the texts of the chosen language; without them the built-in (Japanese) ones.
    TSendMsgDlg(IDialogs& dialogs, TSendMsgTarget target, QWidget* parent = nullptr,
                const TMessages* messages = nullptr);
    ~TSendMsgDlg() override;

    TSendMsgDlgForm& form() { return m_form; }
    TSendMsg& sender() { return *m_send; }
    TBinder& binder() { return *m_binder; }

private:
    TSendMsgDlgForm m_form;
    std::unique_ptr<TSendMsg> m_send;
    QPlainTextEdit* m_memo = nullptr;
    std::unique_ptr<TBinder> m_binder;
};

} // namespace kz
