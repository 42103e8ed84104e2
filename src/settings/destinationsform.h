#pragma once
// The destinations dialog ("配信先") and its edit form, under their own names. The rows of the list
// are not controls: the dialog's logic (`TDestinationsDlg`) makes them and the window draws them.
//
// Threads: main thread only, like every form. Header-only, so that the control model can hold the
// forms without depending on the broadcast library.
#include "settings/controls.h"
#include "settings/destinationsettings.h"
#include "settings/streamformats.h"

namespace kz {

// The items of ComboFormat, in order: the main stream's format, then the rows of kStreamFormats.
inline constexpr int kDestinationFormatMain = 0;

// DestinationsDlg: the list of the servers besides the main one (names table in docs/ARCHITECTURE.md)
class TDestinationsDlgForm : public TForm {
public:
    TDestinationsDlgForm() : TForm("DestinationsDlg", QStringLiteral("配信先")) {}

    // The list view's items are its column headers.
    TItemsControl ListDestinations{*this,
                                   "ListDestinations",
                                   ControlKind::ListView,
                                   {QStringLiteral("配信先"), QStringLiteral("形式"),
                                    QStringLiteral("ビットレート"), QStringLiteral("タイトル遅延 (秒)"),
                                    QStringLiteral("状態")},
                                   -1};
    TButton ButtonAdd{*this, "ButtonAdd", QStringLiteral("追加…")};
    TButton ButtonEdit{*this, "ButtonEdit", QStringLiteral("編集…")};
    TButton ButtonRemove{*this, "ButtonRemove", QStringLiteral("削除")};
    // BitBtn1: Close (names table in docs/ARCHITECTURE.md)
    TBitButton BitBtn1{*this, "BitBtn1", QStringLiteral("閉じる")};
};

// DestinationEditDlg: one destination's settings (names table in docs/ARCHITECTURE.md)
class TDestinationEditDlgForm : public TForm {
public:
    TDestinationEditDlgForm() : TForm("DestinationEditDlg", QStringLiteral("配信先の設定")) {
        LabelError.setVisible(false);
    }

    TLabel LabelServer{*this, "LabelServer", QStringLiteral("サーバー")};
    TEdit EditServer{*this, "EditServer"};
    TLabel LabelPort{*this, "LabelPort", QStringLiteral("ポート")};
    TSpinEdit SpinPort{*this, "SpinPort", 1, 65535, 8000};
    TLabel LabelPassword{*this, "LabelPassword", QStringLiteral("パスワード")};
    TEdit EditPassword{*this, "EditPassword"};
    // The main window's two server types: item 0 ねとらじ-type (Icecast-style), item 1 SHOUTcast.
    TRadioGroup GroupRadioType{*this,
                               "GroupRadioType",
                               QStringLiteral("種別"),
                               {QStringLiteral("ねとらじ"), QStringLiteral("SHOUTcast")},
                               0};
    TLabel LabelMount{*this, "LabelMount", QStringLiteral("マウントポイント")};
    TEdit EditMount{*this, "EditMount"};
    TCheckBox CheckTls{*this, "CheckTls", QStringLiteral("TLS")};
    TLabel LabelTlsFingerprint{*this, "LabelTlsFingerprint", QStringLiteral("信頼する証明書")};
    TEdit EditTlsFingerprint{*this, "EditTlsFingerprint"};
    TLabel LabelFormat{*this, "LabelFormat", QStringLiteral("形式")};
    // ComboFormat: the main stream's, then kStreamFormats by item (names table in docs/ARCHITECTURE.md)
    TComboBox ComboFormat{*this,
                          "ComboFormat",
                          TComboBox::Style::DropDownList,
                          {QStringLiteral("メインと同じ"), QStringLiteral("MP3"),
                           QStringLiteral("Ogg Vorbis"), QStringLiteral("AAC"), QStringLiteral("Opus"),
                           QStringLiteral("FLAC")},
                          kDestinationFormatMain};
    TLabel LabelBitrate{*this, "LabelBitrate", QStringLiteral("ビットレート")};
    TEdit EditBitrate{*this, "EditBitrate"};
    TLabel LabelBitrateUnit{*this, "LabelBitrateUnit", QStringLiteral("kbit/s（空欄: メインと同じ）")};
    TLabel LabelTitleDelay{*this, "LabelTitleDelay", QStringLiteral("タイトル遅延")};
    TSpinEdit SpinTitleDelay{*this, "SpinTitleDelay", 0, kMaxTitleDelaySeconds, 0};
    TLabel LabelTitleDelayUnit{*this, "LabelTitleDelayUnit", QStringLiteral("秒")};
    // What keeps OK from storing the settings, in the DJ's words; hidden while nothing does.
    TLabel LabelError{*this, "LabelError", QString()};
    TBitButton BitBtn1{*this, "BitBtn1", QStringLiteral("OK")};
    TBitButton BitBtn2{*this, "BitBtn2", QStringLiteral("キャンセル")};
};

} // namespace kz
