#pragma once
// The controls of the message-to-the-author dialog, UI-free: the Qt dialog binds its widgets to
// them by name, tests drive them directly.
//
// Threads: main thread only.
#include "settings/controls.h"

namespace kz {

// SendMsgDlg: Memo1 the text, BitBtn1 send, BitBtn2 close (names table in docs/ARCHITECTURE.md)
class TSendMsgDlgForm : public TForm {
public:
    TSendMsgDlgForm() : TForm("SendMsgDlg", QStringLiteral("SendMsgDlg")) {}
    TLabel Label1{*this, "Label1", QStringLiteral("一言メッセージ")};
    TLabel Label2{*this, "Label2",
                  QStringLiteral("作者へメッセージを送ることができます。お気軽にご利用ください。")};
    // Multi-line: the lines as the text field holds them, joined with LF (or CR LF).
    TEdit Memo1{*this, "Memo1"};
    TBitButton BitBtn1{*this, "BitBtn1", QStringLiteral("送る")};
    TBitButton BitBtn2{*this, "BitBtn2", QStringLiteral("閉じる")};
};

} // namespace kz
