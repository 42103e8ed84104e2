#pragma once
// The control model: every control of the main window and of its settings dialogs that the
// program reads or sets, under the control's own name. The initial values are the forms' own
// values; the stored settings (and their defaults) are applied on top by the settings table.
#include "settings/controls.h"
#include "settings/language.h"
#include "settings/presets.h"
#include "settings/settingsfile.h"

#include <QObject>

namespace kz {

inline const QStringList kMp3BitrateItems{"32", "40", "48", "56", "64", "80", "96", "112", "128", "8", "16", "24"};
inline const QStringList kMp3SampleRateItems{"44100", "22050", "16000"};
inline const QStringList kAacBitrateItems{"16", "20", "24",  "32",  "40",  "48",  "56",  "64", "80",
                                          "96", "112", "128", "160", "192", "224", "256", "360"};

class TMainForm : public TForm {
public:
    TMainForm();

    // ---- server page: broadcast settings ----
    TCaptioned GroupSettings{*this, "GroupSettings", ControlKind::GroupBox, QStringLiteral("放送設定")};
    TComboBox EditServer{*this, "EditServer", TComboBox::Style::Editable, {}, -1, &GroupSettings};
    TSpinEdit SpinPort{*this, "SpinPort", 0, 0, 8000, &GroupSettings};
    TEdit EditPassword{*this, "EditPassword", &GroupSettings};
    TCheckBox CheckReconnect{*this, "CheckReconnect", QStringLiteral("切れたら再接続"), false, &GroupSettings};
    TSpinEdit SpinReconnect{*this, "SpinReconnect", 1, 120, 10, &GroupSettings};
    TRadioGroup GroupRadioType{*this, "GroupRadioType", QStringLiteral("種別"),
                               {QStringLiteral("ねとらじ"), QStringLiteral("SHOUTcast")}, 0, &GroupSettings};
    TCaptioned GroupInfo{*this, "GroupInfo", ControlKind::GroupBox, QStringLiteral("番組情報"), &GroupSettings};
    TEdit EditTitle{*this, "EditTitle", &GroupInfo};
    TComboBox EditGenre{*this, "EditGenre", TComboBox::Style::Editable, {}, -1, &GroupInfo};
    TEdit EditDesc{*this, "EditDesc", &GroupInfo};
    TEdit EditURL{*this, "EditURL", &GroupInfo};
    TEdit EditMount{*this, "EditMount", &GroupInfo, QStringLiteral("/test")};
    TComboBox SelectPreset{*this, "SelectPreset", TComboBox::Style::Editable, {}, -1, &GroupInfo};
    TBitButton BitAdd{*this, "BitAdd", QStringLiteral("追加・置換"), &GroupInfo};
    TBitButton BitDel{*this, "BitDel", QStringLiteral("削除"), &GroupInfo};
    TButton Button2{*this, "Button2", QStringLiteral("..."), &GroupInfo};
    TSpeedButton InfoAddShow{*this, "InfoAddShow", QStringLiteral("他"), false, &GroupInfo};
    TComboBox SelectMetaSource{*this,
                               "SelectMetaSource",
                               TComboBox::Style::DropDownList,
                               {QStringLiteral("インターナル"), QStringLiteral("WMP"), QStringLiteral("Winamp"),
                                QStringLiteral("iTunes"), QStringLiteral("マニュアル"), QStringLiteral("カスタム")},
                               1};
    // scheduled start and end (not stored)
    TCheckBox CheckAutoStart{*this, "CheckAutoStart", QStringLiteral("自動放送（開始）"), false, &GroupSettings};
    TDateTimePicker AutoStartDatePicker{*this, "AutoStartDatePicker", &GroupSettings};
    TDateTimePicker AutoStartTimePicker{*this, "AutoStartTimePicker", &GroupSettings};
    TCheckBox CheckAutoEnd{*this, "CheckAutoEnd", QStringLiteral("自動放送（終了）"), false, &GroupSettings};
    TDateTimePicker AutoEndDatePicker{*this, "AutoEndDatePicker", &GroupSettings};
    TDateTimePicker AutoEndTimePicker{*this, "AutoEndTimePicker", &GroupSettings};
    TSpeedButton ButtonSendMetaAuto{*this, "ButtonSendMetaAuto", QStringLiteral("自動"), true};
    TButton ButtonDetectJam{*this, "ButtonDetectJam", QStringLiteral("混雑検出")};
    TSpeedButton SpeedOfflineMode{*this, "SpeedOfflineMode", QStringLiteral("オフラインモード")};

    // ---- server page: current state ----
    TRadioButton RadioIndex{*this, "RadioIndex", "RadioIndex", QString()};
    TEdit EditTime{*this, "EditTime"};

    // ---- mixer page ----
    TComboBox SelectInputDevice{*this, "SelectInputDevice", TComboBox::Style::DropDownList, {}, -1};
    TTrackBar MasterL{*this, "MasterL", 1, 1000, 100};
    TTrackBar MasterR{*this, "MasterR", 1, 1000, 100};
    TSpeedButton MasterClip{*this, "MasterClip", QStringLiteral("∽"), true};
    TTrackBar TrackLiveBoost{*this, "TrackLiveBoost", 1, 1000, 100};

    // ---- stream page ----
    TRadioGroup EncodeChannel{*this, "EncodeChannel", QStringLiteral("チャンネル"),
                              {QStringLiteral("モノラル"), QStringLiteral("ステレオ")}, 0};
    TComboBox EncodeSRate{*this, "EncodeSRate", TComboBox::Style::DropDownList, kMp3SampleRateItems, 0};
    TComboBox EncodeBrate{*this, "EncodeBrate", TComboBox::Style::DropDownList, kMp3BitrateItems, 4};
    TCheckBox EncodeBrateConst{*this, "EncodeBrateConst", QStringLiteral("固定ビットレート"), true};
    TCheckBox UseAntiNyquist{*this, "UseAntiNyquist", QStringLiteral("アンチナイキスト"), true};
    TCheckBox EncodeUsePsyAnalize{*this, "EncodeUsePsyAnalize", QStringLiteral("音響モデル演算"), true};
    TCheckBox EncodeUseLPF{*this, "EncodeUseLPF", QStringLiteral("圧縮ノイズ低減フィルタ"), true};
    TTrackBar AdvTrackLPF16{*this, "AdvTrackLPF16", 1, 7, 4};
    TRadioButton EncType1{*this, "EncType1", "EncType", QStringLiteral("MP3"), true};
    TRadioButton EncType2{*this, "EncType2", "EncType", QStringLiteral("Ogg Vorbis")};
    TRadioButton EncType3{*this, "EncType3", "EncType", QStringLiteral("AAC")};
    TTrackBar TrackQuality{*this, "TrackQuality", -20, 100, 0};
    TComboBox ComboAACBit{*this, "ComboAACBit", TComboBox::Style::DropDownList, kAacBitrateItems, 5};
    TComboBox ComboAACType{*this, "ComboAACType", TComboBox::Style::DropDownList,
                           {QStringLiteral("HE"), QStringLiteral("LC")}, 0};
    TCaptioned GroupStreamSave{*this, "GroupStreamSave", ControlKind::GroupBox, QStringLiteral("放送を記録する")};
    TCheckBox CheckSaveStreamWave{*this, "CheckSaveStreamWave", QStringLiteral("生データ(WAVE)"), false,
                                  &GroupStreamSave};
    TCheckBox CheckSaveStreamMP3{*this, "CheckSaveStreamMP3", QStringLiteral("エンコードデータ"), false,
                                 &GroupStreamSave};
    TEdit EditSaveStream{*this, "EditSaveStream", &GroupStreamSave};
    TPanel VorbisPanel{*this, "VorbisPanel", QStringLiteral("Not Available")};
    TPanel AACPanel{*this, "AACPanel", QStringLiteral("Not Available")};
    TRadioGroup EncodeBuffer{*this, "EncodeBuffer", QStringLiteral("バッファ"),
                             {QStringLiteral("オンメモリ"), QStringLiteral("オフメモリ")}, 0};

    // ---- pages and menu ----
    TItemsControl Page95Control1{*this,
                                 "Page95Control1",
                                 ControlKind::TabSet,
                                 {QStringLiteral("サーバー"), QStringLiteral("ミキサー"), QStringLiteral("ストリーム"),
                                  QStringLiteral("スコープ"), QStringLiteral("インターナル"), QStringLiteral("エフェクト"),
                                  QStringLiteral("RSS")},
                                 0};
    TCaptioned X1{*this, "X1", ControlKind::MenuItem, QStringLiteral("終了(&X)...")};
    TCaptioned M1{*this, "M1", ControlKind::MenuItem, QStringLiteral("一言メッセージ(&M)...")};
    TCaptioned N1{*this, "N1", ControlKind::MenuItem, QStringLiteral("データフローダイアグラム(&D)...")};
    TCaptioned H2{*this, "H2", ControlKind::MenuItem, QStringLiteral("ヘルプ(&H)...")};
    TCaptioned H3{*this, "H3", ControlKind::MenuItem, QStringLiteral("超図解ヘルプ(&H)...")};
    TCaptioned V1{*this, "V1", ControlKind::MenuItem, QStringLiteral("バージョン情報(&V)...")};
    TCaptioned C1{*this, "C1", ControlKind::MenuItem, QStringLiteral("バージョンアップの確認(&C)...")};

    // ---- outside the pages ----
    TSpeedButton SpeedMute{*this, "SpeedMute", QStringLiteral(" OFF")};
    TSpeedButton InternalInButton{*this, "InternalInButton", QStringLiteral(" OFF")};
    TSpeedButton SkypeInButton{*this, "SkypeInButton", QStringLiteral(" OFF")};
    TSpeedButton VirtualMixButton{*this, "VirtualMixButton", QStringLiteral(" OFF")};
    TBitButton BitStart{*this, "BitStart", QStringLiteral("放送開始")};
    TBitButton BitFinal{*this, "BitFinal", QStringLiteral("放送終了")};
    TLabel LabelSpeed{*this, "LabelSpeed", QStringLiteral("Speed")};
    TLabel LabelStatus{*this, "LabelStatus", QStringLiteral("Status")};
    TProgressBar ProgressBar1{*this, "ProgressBar1", 100};
    TProgressBar ProgressBar2{*this, "ProgressBar2", 20000};
    TComboBox ComboLanguage{*this, "ComboLanguage", TComboBox::Style::DropDownList, {}, -1};
    TButton ButtonSaveSetting{*this, "ButtonSaveSetting", QStringLiteral("今すぐ設定保存")};
    TButton ButtonQueue{*this, "ButtonQueue", QStringLiteral("キュー一覧")};
    TButton Button3{*this, "Button3", QStringLiteral("..."), &GroupStreamSave};

    // ---- internal page ----
    TTrackBar InnerMixer{*this, "InnerMixer", -127, 127, 0};
    TTrackBar SkypeDest{*this, "SkypeDest", 0, 1000, 100};
    TTrackBar InternalVolume{*this, "InternalVolume", 0, 100, 50};
    TScrollBar InternalCombine{*this, "InternalCombine", -70, 70, 0};
    TTrackBar InternalVolume2{*this, "InternalVolume2", 0, 100, 50};
    TTrackBar VMixMixer{*this, "VMixMixer", -900, 0, -100};
    TCheckBox CheckVolumeLink{*this, "CheckVolumeLink", QStringLiteral("ボリューム連動"), true};

    // ---- effects page ----
    TCheckBox CheckFXLock{*this, "CheckFXLock", QStringLiteral("Lock")};
};

// The additional-information dialog: DJ name and the SHOUTcast extras.
class TInfoAddDlgForm : public TForm {
public:
    TInfoAddDlgForm();
    TCaptioned GroupLadioAdd{*this, "GroupLadioAdd", ControlKind::GroupBox, QStringLiteral("ねとらじ")};
    TEdit EditDJ{*this, "EditDJ", &GroupLadioAdd};
    TEdit EditDJDisplay{*this, "EditDJDisplay", &GroupLadioAdd};
    TCaptioned GroupShout{*this, "GroupShout", ControlKind::GroupBox, QStringLiteral("SHOUTcast")};
    TCheckBox CheckPublicServer{*this, "CheckPublicServer", QStringLiteral("公開する"), false, &GroupShout};
    TEdit EditICQ{*this, "EditICQ", &GroupShout};
    TEdit EditAIM{*this, "EditAIM", &GroupShout};
    TEdit EditIRC{*this, "EditIRC", &GroupShout};
};

// The custom now-playing source dialog.
class TCustomMetaDataDlgForm : public TForm {
public:
    TCustomMetaDataDlgForm();
    TRadioButton RadioURL{*this, "RadioURL", "Custom", QStringLiteral("URL")};
    TRadioButton RadioFile{*this, "RadioFile", "Custom", QStringLiteral("ファイル")};
    TRadioButton RadioWindowClass{*this, "RadioWindowClass", "Custom", QStringLiteral("ウィンドウクラス")};
    TRadioButton RadioDisabled{*this, "RadioDisabled", "Custom", QStringLiteral("無効"), true};
    TEdit EditURL{*this, "EditURL", nullptr, QStringLiteral("http://")};
    TEdit EditFile{*this, "EditFile"};
    TEdit EditWindowClass{*this, "EditWindowClass"};
};

// The loopback-device dialog of the virtual mix.
class TDialogSelectLoopbackForm : public TForm {
public:
    TDialogSelectLoopbackForm();
    TCheckBox NextNone{*this, "NextNone", QStringLiteral("次回から表示しない")};
    QString LastID; // identifier of the last loopback device chosen
};

class TControlModel {
public:
    TMainForm Form1;
    TInfoAddDlgForm InfoAddDlg;
    TCustomMetaDataDlgForm CustomMetaDataDlg;
    TDialogSelectLoopbackForm DialogSelectLoopback;

    // Entries of the mount-point dictionary, from which a free mount point is proposed.
    QStringList MountDictionary;

    // Stored values without a control of their own (kept until their list is filled, or flags).
    QString SavedInputDevice; // [Mixer] Input
    bool SkipVersionCheck = false; // [ETC] NotVerCheck
    QString LanguageFile; // [ETC] Language

    // A form by the name the language and settings files use ("Form1", "InfoAddDlg", ...).
    TForm* form(const QString& name);
    std::vector<TForm*> forms();

    // True while the settings are being loaded: the player-volume handlers then leave each other alone.
    bool LoadingSettings = false;
    // The presets, one record per item of `Form1.SelectPreset`, in the same order.
    std::vector<TProgramInfo> Presets;
    // The subscribed feeds, in list order.
    std::vector<TRSSData> RSSList;
    // Font of the main window and the application's title, from the language file.
    QString FontName = QString::fromLatin1(kDefaultFontName);
    QString ApplicationTitle = QStringLiteral("カザグル");
};

} // namespace kz
