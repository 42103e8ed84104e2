#pragma once
// The congestion dialog's controls ("混雑検出"), under their own names. The rows of the list are
// not controls: the dialog's logic (`TAutoDestDlg`) holds them and the window draws them.
//
// Threads: main thread only, like every form. Header-only, so that the control model can hold the
// form without depending on the directory library.
#include "settings/controls.h"

namespace kz {

// AutoDestDlg: the congestion dialog's form (names table in docs/ARCHITECTURE.md)
class TAutoDestDlgForm : public TForm {
public:
    TAutoDestDlgForm() : TForm("AutoDestDlg", QStringLiteral("混雑検出")) {
        LabelNoDirectory.setVisible(false);
    }

    // The list view's items are its column headers.
    // ListView1: the destinations (names table in docs/ARCHITECTURE.md)
    TItemsControl ListView1{
        *this,
        "ListView1",
        ControlKind::ListView,
        {QStringLiteral("サーバー"), QStringLiteral("ポート"), QStringLiteral("総リスナー")},
        -1};

    // ---- the legend of the row colours ----
    TLabel Label1{*this, "Label1", QStringLiteral("青色のポートは、完全に空いています（ダウンかも）。")};
    TLabel Label2{*this, "Label2", QStringLiteral("白色のポートは、空いています。")};
    TLabel Label3{*this, "Label3", QStringLiteral("黄色のポートは、やや混雑しています。")};
    TLabel Label4{*this, "Label4", QStringLiteral("赤色のポートは、非常に混雑しています。")};
    TLabel Label5{*this, "Label5",
                  QStringLiteral("自動入力を押すと、選択したサーバー情報が自動入力されます。")};
    // Shown instead of a scan while no directory list is configured.
    TLabel LabelNoDirectory{*this, "LabelNoDirectory", QString()};

    // BitBtn1: OK; BitBtn2: fill in; Button1: rescan (names table in docs/ARCHITECTURE.md)
    TBitButton BitBtn1{*this, "BitBtn1", QStringLiteral("OK")};
    TBitButton BitBtn2{*this, "BitBtn2", QStringLiteral("自動入力")};
    TButton Button1{*this, "Button1", QStringLiteral("再スキャン")};
};

} // namespace kz
