#pragma once
// The control model: every control of the main window and of its settings dialogs that the
// program reads or sets, under the control's own name. The initial values are the forms' own
// values; the stored settings (and their defaults) are applied on top by the settings table.
#include "settings/autodestform.h"
#include "settings/controls.h"
#include "settings/destinationsettings.h"
#include "settings/destinationsform.h"
#include "settings/language.h"
#include "settings/mp3bitrates.h"
#include "settings/presets.h"
#include "settings/settingsfile.h"
#include "settings/streamformats.h"

#include <QMap>
#include <QObject>
#include <QVariant>
#include <optional>

namespace kz {

inline const QStringList kMp3SampleRateItems{"44100", "22050", "16000"};
inline const QStringList kAacBitrateItems{"16", "20",  "24",  "32",  "40",  "48",  "56",  "64", "80",
                                          "96", "112", "128", "160", "192", "224", "256", "360"};

inline constexpr int kMetaCharsetUtf8 = 0;
inline constexpr int kMetaCharsetShiftJis = 1;

// Form1: the main window's form (names table in docs/ARCHITECTURE.md)
class TMainForm : public TForm {
public:
    TMainForm();

    // ---- server page: broadcast settings ----
    TCaptioned GroupSettings{*this, "GroupSettings", ControlKind::GroupBox, QStringLiteral("放送設定")};
    TComboBox EditServer{*this, "EditServer", TComboBox::Style::Editable, {}, -1, &GroupSettings};
    TSpinEdit SpinPort{*this, "SpinPort", 0, 0, 8000, &GroupSettings};
    // [Server] Tls: the server is reached over TLS (https beside the stream).
    TCheckBox CheckTls{*this, "CheckTls", QStringLiteral("TLS"), false, &GroupSettings};
    // [Server] TlsFingerprint: the SHA-256 of the one certificate trusted instead of the system's
    // authorities; empty: the authorities decide. Not shown: the window fills it when the DJ trusts
    // a refused certificate.
    TEdit EditTlsFingerprint{*this, "EditTlsFingerprint", &GroupSettings};
    TEdit EditPassword{*this, "EditPassword", &GroupSettings};
    TCheckBox CheckReconnect{*this, "CheckReconnect", QStringLiteral("切れたら再接続"), false,
                             &GroupSettings};
    TSpinEdit SpinReconnect{*this, "SpinReconnect", 1, 120, 10, &GroupSettings};
    // GroupRadioType: the server type (names table in docs/ARCHITECTURE.md)
    TRadioGroup GroupRadioType{*this,
                               "GroupRadioType",
                               QStringLiteral("種別"),
                               {QStringLiteral("ねとらじ"), QStringLiteral("SHOUTcast")},
                               0,
                               &GroupSettings};
    // GroupInfo: the programme information (names table in docs/ARCHITECTURE.md)
    TCaptioned GroupInfo{*this, "GroupInfo", ControlKind::GroupBox, QStringLiteral("番組情報"),
                         &GroupSettings};
    TEdit EditTitle{*this, "EditTitle", &GroupInfo};
    TComboBox EditGenre{*this, "EditGenre", TComboBox::Style::Editable, {}, -1, &GroupInfo};
    TEdit EditDesc{*this, "EditDesc", &GroupInfo};
    TEdit EditURL{*this, "EditURL", &GroupInfo};
    TEdit EditMount{*this, "EditMount", &GroupInfo, QStringLiteral("/test")};
    TComboBox SelectPreset{*this, "SelectPreset", TComboBox::Style::Editable, {}, -1, &GroupInfo};
    TBitButton BitAdd{*this, "BitAdd", QStringLiteral("追加・置換"), &GroupInfo};
    TBitButton BitDel{*this, "BitDel", QStringLiteral("削除"), &GroupInfo};
    // Button2: the genre dialog's "..." (names table in docs/ARCHITECTURE.md)
    TButton Button2{*this, "Button2", QStringLiteral("..."), &GroupInfo};
    // InfoAddShow: opens InfoAddDlg (names table in docs/ARCHITECTURE.md)
    TSpeedButton InfoAddShow{*this, "InfoAddShow", QStringLiteral("他"), false, &GroupInfo};
    // SelectMetaSource: item 1 is the media players' announcements (names table in docs/ARCHITECTURE.md)
    TComboBox SelectMetaSource{
        *this,
        "SelectMetaSource",
        TComboBox::Style::DropDownList,
        {QStringLiteral("インターナル"), QStringLiteral("メディアプレイヤー通知 (MPRIS)"),
         QStringLiteral("ウィンドウ名 (X11)"), QStringLiteral("再生中のプレイヤー (MPRIS)"),
         QStringLiteral("マニュアル"), QStringLiteral("カスタム")},
        1};
    // ---- now-playing: which players and window count, and the title's charset on the wire ----
    TLabel LabelMetaPlayers{*this, "LabelMetaPlayers", QStringLiteral("プレイヤー")};
    // [Meta] Players: bus-name parts of the MPRIS players that count; empty: all but web browsers.
    TEdit EditMetaPlayers{*this, "EditMetaPlayers"};
    TLabel LabelMetaWindowClass{*this, "LabelMetaWindowClass", QStringLiteral("クラス")};
    // [Meta] WindowClass: the window whose title the window-name source reads; empty: none.
    TEdit EditMetaWindowClass{*this, "EditMetaWindowClass"};
    // [Meta] Charset, stored as the item's text (item 0 UTF-8, item 1 Shift_JIS).
    TComboBox SelectMetaCharset{*this,
                                "SelectMetaCharset",
                                TComboBox::Style::DropDownList,
                                {QStringLiteral("UTF-8"), QStringLiteral("Shift_JIS")},
                                0};
    // scheduled start and end (not stored)
    TCheckBox CheckAutoStart{*this, "CheckAutoStart", QStringLiteral("自動放送（開始）"), false,
                             &GroupSettings};
    TDateTimePicker AutoStartDatePicker{*this, "AutoStartDatePicker", &GroupSettings};
    TDateTimePicker AutoStartTimePicker{*this, "AutoStartTimePicker", &GroupSettings};
    TCheckBox CheckAutoEnd{*this, "CheckAutoEnd", QStringLiteral("自動放送（終了）"), false, &GroupSettings};
    TDateTimePicker AutoEndDatePicker{*this, "AutoEndDatePicker", &GroupSettings};
    TDateTimePicker AutoEndTimePicker{*this, "AutoEndTimePicker", &GroupSettings};
    // ButtonSendMetaAuto: sends a changed title automatically (names table in docs/ARCHITECTURE.md)
    TSpeedButton ButtonSendMetaAuto{*this, "ButtonSendMetaAuto", QStringLiteral("自動"), true};
    // ButtonDetectJam: the congestion dialog (names table in docs/ARCHITECTURE.md)
    TButton ButtonDetectJam{*this, "ButtonDetectJam", QStringLiteral("混雑検出")};
    // ButtonDestinations: the destinations dialog (names table in docs/ARCHITECTURE.md)
    TButton ButtonDestinations{*this, "ButtonDestinations", QStringLiteral("他の配信先…")};
    // SpeedOfflineMode: on air to the offline monitor (names table in docs/ARCHITECTURE.md)
    TSpeedButton SpeedOfflineMode{*this, "SpeedOfflineMode", QStringLiteral("オフラインモード")};

    // ---- server page: current state ----
    // RadioIndex: listed in the directory (names table in docs/ARCHITECTURE.md)
    TRadioButton RadioIndex{*this, "RadioIndex", "RadioIndex", QString()};
    // EditTime: the time on air (names table in docs/ARCHITECTURE.md)
    TEdit EditTime{*this, "EditTime"};

    // ---- mixer page ----
    TComboBox SelectInputDevice{*this, "SelectInputDevice", TComboBox::Style::DropDownList, {}, -1};
    // MasterL, MasterR: the broadcast volume, inverted (names table in docs/ARCHITECTURE.md)
    TTrackBar MasterL{*this, "MasterL", 1, 1000, 900};
    TTrackBar MasterR{*this, "MasterR", 1, 1000, 900};
    // MasterClip: links MasterL and MasterR (names table in docs/ARCHITECTURE.md)
    TSpeedButton MasterClip{*this, "MasterClip", QStringLiteral("∽"), true};
    // TrackLiveBoost: the live input's gain, inverted (names table in docs/ARCHITECTURE.md)
    TTrackBar TrackLiveBoost{*this, "TrackLiveBoost", 1, 1000, 900};

    // ---- stream page ----
    TRadioGroup EncodeChannel{*this,
                              "EncodeChannel",
                              QStringLiteral("チャンネル"),
                              {QStringLiteral("モノラル"), QStringLiteral("ステレオ")},
                              0};
    // EncodeSRate: [Encode] SamplingRate keeps the item's position (names table in docs/ARCHITECTURE.md)
    TComboBox EncodeSRate{*this, "EncodeSRate", TComboBox::Style::DropDownList, kMp3SampleRateItems, 0};
    TComboBox EncodeBrate{*this, "EncodeBrate", TComboBox::Style::DropDownList, kMp3BitrateItems,
                          Mp3BitrateItemOf(kDefaultMp3Kbps)};
    // EncodeBrateConst: stored, read by nothing (names table in docs/ARCHITECTURE.md)
    TCheckBox EncodeBrateConst{*this, "EncodeBrateConst", QStringLiteral("固定ビットレート"), true};
    // UseAntiNyquist: the anti-aliasing filter (names table in docs/ARCHITECTURE.md)
    TCheckBox UseAntiNyquist{*this, "UseAntiNyquist", QStringLiteral("アンチナイキスト"), true};
    // EncodeUsePsyAnalize: the MP3 psycho-acoustic model (names table in docs/ARCHITECTURE.md)
    TCheckBox EncodeUsePsyAnalize{*this, "EncodeUsePsyAnalize", QStringLiteral("音響モデル演算"), true};
    // EncodeUseLPF, AdvTrackLPF16: the compression-noise filter (names table in docs/ARCHITECTURE.md)
    TCheckBox EncodeUseLPF{*this, "EncodeUseLPF", QStringLiteral("圧縮ノイズ低減フィルタ"), true};
    TTrackBar AdvTrackLPF16{*this, "AdvTrackLPF16", 1, 7, 4};
    // EncType1..5: MP3, Ogg Vorbis, AAC, Opus, FLAC (names table in docs/ARCHITECTURE.md)
    TRadioButton EncType1{*this, "EncType1", "EncType", QStringLiteral("MP3"), true};
    TRadioButton EncType2{*this, "EncType2", "EncType", QStringLiteral("Ogg Vorbis")};
    TRadioButton EncType3{*this, "EncType3", "EncType", QStringLiteral("AAC")};
    TRadioButton EncType4{*this, "EncType4", "EncType", QStringLiteral("Opus")};
    TRadioButton EncType5{*this, "EncType5", "EncType", QStringLiteral("FLAC")};
    // OpusBitrate, OpusComplexity, OpusSignal, FlacLevel: [Opus] and [FLAC] (names table in
    // docs/ARCHITECTURE.md); ranges and defaults from the table of formats
    TSpinEdit OpusBitrate{*this, "OpusBitrate", kOpusBitrate.minimum, kOpusBitrate.maximum,
                          kOpusBitrate.defaultValue};
    TSpinEdit OpusComplexity{*this, "OpusComplexity", kOpusComplexity.minimum, kOpusComplexity.maximum,
                             kOpusComplexity.defaultValue};
    TComboBox OpusSignal{*this,
                         "OpusSignal",
                         TComboBox::Style::DropDownList,
                         {QStringLiteral("自動"), QStringLiteral("音楽"), QStringLiteral("音声")},
                         0};
    TSpinEdit FlacLevel{*this, "FlacLevel", kFlacLevel.minimum, kFlacLevel.maximum, kFlacLevel.defaultValue};
    TTrackBar TrackQuality{*this, "TrackQuality", -20, 100, 0};
    TComboBox ComboAACBit{*this, "ComboAACBit", TComboBox::Style::DropDownList, kAacBitrateItems, 5};
    TComboBox ComboAACType{*this,
                           "ComboAACType",
                           TComboBox::Style::DropDownList,
                           {QStringLiteral("HE"), QStringLiteral("LC")},
                           0};
    TCaptioned GroupStreamSave{*this, "GroupStreamSave", ControlKind::GroupBox,
                               QStringLiteral("放送を記録する")};
    TCheckBox CheckSaveStreamWave{*this, "CheckSaveStreamWave", QStringLiteral("生データ(WAVE)"), false,
                                  &GroupStreamSave};
    // CheckSaveStreamMP3: the encoded recording, any format (names table in docs/ARCHITECTURE.md)
    TCheckBox CheckSaveStreamMP3{*this, "CheckSaveStreamMP3", QStringLiteral("エンコードデータ"), false,
                                 &GroupStreamSave};
    // EditSaveStream: the recording folder (names table in docs/ARCHITECTURE.md)
    TEdit EditSaveStream{*this, "EditSaveStream", &GroupStreamSave};
    // VorbisPanel, AACPanel: whether the optional encoders are there (names table in docs/ARCHITECTURE.md)
    TPanel VorbisPanel{*this, "VorbisPanel", QStringLiteral("Not Available")};
    TPanel AACPanel{*this, "AACPanel", QStringLiteral("Not Available")};
    // EncodeBuffer: in memory or on disk (names table in docs/ARCHITECTURE.md)
    TRadioGroup EncodeBuffer{*this,
                             "EncodeBuffer",
                             QStringLiteral("バッファ"),
                             {QStringLiteral("オンメモリ"), QStringLiteral("オフメモリ")},
                             0};
    // silence detection ([Silence] of setting.ini; ComboSilenceAction's items in TSilenceAction's order)
    TCaptioned GroupSilence{*this, "GroupSilence", ControlKind::GroupBox, QStringLiteral("無音検出")};
    TCheckBox CheckSilence{*this, "CheckSilence", QStringLiteral("無音を検出する"), false, &GroupSilence};
    TSpinEdit SpinSilenceThreshold{*this, "SpinSilenceThreshold", -90, -1, -50, &GroupSilence};
    TLabel LabelSilenceDb{*this, "LabelSilenceDb", QStringLiteral("dB"), &GroupSilence};
    TSpinEdit SpinSilenceSeconds{*this, "SpinSilenceSeconds", 1, 3600, 20, &GroupSilence};
    TLabel LabelSilenceSeconds{*this, "LabelSilenceSeconds", QStringLiteral("秒"), &GroupSilence};
    TComboBox ComboSilenceAction{
        *this,
        "ComboSilenceAction",
        TComboBox::Style::DropDownList,
        {QStringLiteral("通知"), QStringLiteral("バックアップ"), QStringLiteral("停止")},
        0,
        &GroupSilence};
    // The program's sound ([Limiter], [Ducking], [Loudness]) and the recording's parts ([Stream]
    // SplitSeconds): names table in docs/ARCHITECTURE.md.
    TCaptioned GroupSound{*this, "GroupSound", ControlKind::GroupBox, QStringLiteral("音の仕上げ")};
    // Off in a bare model; a new setting.ini turns it on (the table's default), an existing one keeps it off.
    TCheckBox CheckLimiter{*this, "CheckLimiter", QStringLiteral("リミッター"), false, &GroupSound};
    TCheckBox CheckDucking{*this, "CheckDucking", QStringLiteral("トークオーバー"), false, &GroupSound};
    TSpinEdit DuckThreshold{*this, "DuckThreshold", -60, 0, -30, &GroupSound};
    TLabel LabelDuckThreshold{*this, "LabelDuckThreshold", QStringLiteral("声のしきい値 dBFS"), &GroupSound};
    TSpinEdit DuckDepth{*this, "DuckDepth", -40, -1, -12, &GroupSound};
    TLabel LabelDuckDepth{*this, "LabelDuckDepth", QStringLiteral("下げる量 dB"), &GroupSound};
    TSpinEdit DuckAttack{*this, "DuckAttack", 1, 2000, 50, &GroupSound};
    TLabel LabelDuckAttack{*this, "LabelDuckAttack", QStringLiteral("下げる速さ ms"), &GroupSound};
    TSpinEdit DuckRelease{*this, "DuckRelease", 10, 10000, 600, &GroupSound};
    TLabel LabelDuckRelease{*this, "LabelDuckRelease", QStringLiteral("戻す速さ ms"), &GroupSound};
    TSpinEdit LoudnessTarget{*this, "LoudnessTarget", -36, -5, -16, &GroupSound};
    TLabel LabelLoudnessTarget{*this, "LabelLoudnessTarget", QStringLiteral("目標ラウドネス LUFS"),
                               &GroupSound};
    TSpinEdit SpinSplitSeconds{*this, "SpinSplitSeconds", 0, 86400, 0, &GroupStreamSave};
    TLabel LabelSplitSeconds{*this, "LabelSplitSeconds", QStringLiteral("秒ごとに分ける（0: 分けない）"),
                             &GroupStreamSave};
    // ButtonRecord: records the program whether or not on air (names table in docs/ARCHITECTURE.md)
    TSpeedButton ButtonRecord{*this, "ButtonRecord", QStringLiteral("録音"), false, &GroupStreamSave};
    TEdit EditSilenceBackup{*this, "EditSilenceBackup", &GroupSilence};
    TButton ButtonSilenceBackup{*this, "ButtonSilenceBackup", QStringLiteral("..."), &GroupSilence};

    // ---- pages and menu ----
    // Page95Control1: the tab set (names table in docs/ARCHITECTURE.md)
    TItemsControl Page95Control1{*this,
                                 "Page95Control1",
                                 ControlKind::TabSet,
                                 {QStringLiteral("サーバー"), QStringLiteral("ミキサー"),
                                  QStringLiteral("ストリーム"), QStringLiteral("スコープ"),
                                  QStringLiteral("インターナル"), QStringLiteral("エフェクト"),
                                  QStringLiteral("RSS")},
                                 0};
    // X1, M1, N1, H2, H3, V1, C1: the menu items (names table in docs/ARCHITECTURE.md)
    TCaptioned X1{*this, "X1", ControlKind::MenuItem, QStringLiteral("終了(&X)...")};
    TCaptioned M1{*this, "M1", ControlKind::MenuItem, QStringLiteral("一言メッセージ(&M)...")};
    TCaptioned N1{*this, "N1", ControlKind::MenuItem, QStringLiteral("データフローダイアグラム(&D)...")};
    TCaptioned H2{*this, "H2", ControlKind::MenuItem, QStringLiteral("ヘルプ(&H)...")};
    TCaptioned H3{*this, "H3", ControlKind::MenuItem, QStringLiteral("超図解ヘルプ(&I)...")};
    TCaptioned V1{*this, "V1", ControlKind::MenuItem, QStringLiteral("バージョン情報(&V)...")};
    TCaptioned C1{*this, "C1", ControlKind::MenuItem, QStringLiteral("バージョンアップの確認(&C)...")};

    // ---- outside the pages ----
    // SpeedMute: down means the live input is on (names table in docs/ARCHITECTURE.md)
    TSpeedButton SpeedMute{*this, "SpeedMute", QStringLiteral(" OFF")};
    // InternalInButton: the player into the mix (names table in docs/ARCHITECTURE.md)
    TSpeedButton InternalInButton{*this, "InternalInButton", QStringLiteral(" OFF")};
    // SkypeInButton: the call input, any call program (names table in docs/ARCHITECTURE.md)
    TSpeedButton SkypeInButton{*this, "SkypeInButton", QStringLiteral(" OFF")};
    TSpeedButton VirtualMixButton{*this, "VirtualMixButton", QStringLiteral(" OFF")};
    TBitButton BitStart{*this, "BitStart", QStringLiteral("放送開始")};
    TBitButton BitFinal{*this, "BitFinal", QStringLiteral("放送終了")};
    TLabel LabelSpeed{*this, "LabelSpeed", QStringLiteral("速度")};
    TLabel LabelStatus{*this, "LabelStatus", QStringLiteral("状態")};
    // ProgressBar1, ProgressBar2: activity and bytes a second (names table in docs/ARCHITECTURE.md)
    TProgressBar ProgressBar1{*this, "ProgressBar1", 100};
    TProgressBar ProgressBar2{*this, "ProgressBar2", 20000};
    TComboBox ComboLanguage{*this, "ComboLanguage", TComboBox::Style::DropDownList, {}, -1};
    TButton ButtonSaveSetting{*this, "ButtonSaveSetting", QStringLiteral("今すぐ設定保存")};
    // ButtonQueue: the queue monitor (names table in docs/ARCHITECTURE.md)
    TButton ButtonQueue{*this, "ButtonQueue", QStringLiteral("キュー一覧")};
    // Button3: the recording folder's "..." (names table in docs/ARCHITECTURE.md)
    TButton Button3{*this, "Button3", QStringLiteral("..."), &GroupStreamSave};

    // ---- internal page ----
    // InnerMixer: live against call; SkypeDest: read by nothing (names table in docs/ARCHITECTURE.md)
    TTrackBar InnerMixer{*this, "InnerMixer", -127, 127, 0};
    TTrackBar SkypeDest{*this, "SkypeDest", 0, 1000, 100};
    // InternalVolume: listening; InternalVolume2: on air (names table in docs/ARCHITECTURE.md)
    TTrackBar InternalVolume{*this, "InternalVolume", 0, 100, 50};
    // InternalCombine: the player volumes' link balance (names table in docs/ARCHITECTURE.md)
    TScrollBar InternalCombine{*this, "InternalCombine", -70, 70, 0};
    TTrackBar InternalVolume2{*this, "InternalVolume2", 0, 100, 50};
    // VMixMixer: the virtual mix's level, inverted (names table in docs/ARCHITECTURE.md)
    TTrackBar VMixMixer{*this, "VMixMixer", -900, 0, -100};
    TCheckBox CheckVolumeLink{*this, "CheckVolumeLink", QStringLiteral("ボリューム連動"), true};
    // the call's settings ([Skype]): the programs whose playback is the call, the caller heard on
    // the output the call came from and at which volume, the playing streams to take as the call
    TButton ButtonCallSettings{*this, "ButtonCallSettings", QStringLiteral("通話の設定…")};
    TCaptioned GroupCallSettings{*this, "GroupCallSettings", ControlKind::GroupBox,
                                 QStringLiteral("通話の設定")};
    TLabel LabelCallPrograms{*this, "LabelCallPrograms", QStringLiteral("通話ソフト"), &GroupCallSettings};
    TEdit EditCallPrograms{*this, "EditCallPrograms", &GroupCallSettings,
                           QStringLiteral("skypeforlinux,zoom,Discord,teams,jitsi,mumble")};
    TCheckBox CheckHearCaller{*this, "CheckHearCaller", QStringLiteral("相手の声を自分の出力でも聞く"), true,
                              &GroupCallSettings};
    TTrackBar TrackHearCaller{*this, "TrackHearCaller", 0, 100, 100, &GroupCallSettings};
    TComboBox ComboCallStreams{*this, "ComboCallStreams", TComboBox::Style::DropDownList, {},
                               -1,    &GroupCallSettings};
    TButton ButtonCallStreamPick{*this, "ButtonCallStreamPick", QStringLiteral("通話にする"),
                                 &GroupCallSettings};
    TButton ButtonCallStreamsRefresh{*this, "ButtonCallStreamsRefresh", QStringLiteral("更新"),
                                     &GroupCallSettings};

    // ---- effects page ----
    TCheckBox CheckFXLock{*this, "CheckFXLock", QStringLiteral("ロック")};

    // ---- captions and displays of the window's layout ----
    // They have no behaviour of their own: the language files rename them, the program writes the
    // displays. Created enabled.
    // F1, H1: the File and Help menus (names table in docs/ARCHITECTURE.md)
    TCaptioned F1{*this, "F1", ControlKind::MenuItem, QStringLiteral("ファイル(&F)")};
    TCaptioned H1{*this, "H1", ControlKind::MenuItem, QStringLiteral("ヘルプ(&H)")};
    // server page
    TLabel LabelServer{*this, "LabelServer", QStringLiteral("サーバー"), &GroupSettings};
    TLabel LabelPort{*this, "LabelPort", QStringLiteral("ポート"), &GroupSettings};
    TLabel LabelPassword{*this, "LabelPassword", QStringLiteral("パスワード"), &GroupSettings};
    TLabel LabelReconnect{*this, "LabelReconnect", QStringLiteral("秒後"), &GroupSettings};
    TLabel LabelPreset{*this, "LabelPreset", QStringLiteral("プリセット"), &GroupInfo};
    TLabel LabelTitle{*this, "LabelTitle", QStringLiteral("タイトル"), &GroupInfo};
    TLabel LabelGenre{*this, "LabelGenre", QStringLiteral("ジャンル"), &GroupInfo};
    TLabel LabelDesc{*this, "LabelDesc", QStringLiteral("説明"), &GroupInfo};
    TLabel LabelURL{*this, "LabelURL", QStringLiteral("関連URL"), &GroupInfo};
    TLabel LabelMount{*this, "LabelMount", QStringLiteral("マウント"), &GroupInfo};
    TCaptioned GroupMetaSource{*this, "GroupMetaSource", ControlKind::GroupBox,
                               QStringLiteral("メタデータソース")};
    TCaptioned GroupMetaData{*this, "GroupMetaData", ControlKind::GroupBox, QStringLiteral("メタデータ")};
    TCaptioned GroupState{*this, "GroupState", ControlKind::GroupBox, QStringLiteral("現在の状態")};
    TPanel PanelListener{*this, "PanelListener", QStringLiteral("リスナー数"), &GroupState};
    TPanel PanelTotalListener{*this, "PanelTotalListener", QStringLiteral("延べリスナー数"), &GroupState};
    TPanel PanelMAXListener{*this, "PanelMAXListener", QStringLiteral("MAXリスナー数"), &GroupState};
    TProgressBar GaugeListener{*this, "GaugeListener", 200, &GroupState};
    TProgressBar GaugeTotalListener{*this, "GaugeTotalListener", 200, &GroupState};
    TProgressBar GaugeMAXListener{*this, "GaugeMAXListener", 200, &GroupState};
    TLabel LabelListener{*this, "LabelListener", QStringLiteral("0"), &GroupState};
    TLabel LabelTotalListener{*this, "LabelTotalListener", QStringLiteral("0"), &GroupState};
    TLabel LabelMAXListener{*this, "LabelMAXListener", QStringLiteral("0"), &GroupState};
    TLabel LabelTime{*this, "LabelTime", QStringLiteral("放送時間"), &GroupState};
    // mixer page
    TCaptioned GroupLiveInput{*this, "GroupLiveInput", ControlKind::GroupBox,
                              QStringLiteral("ライブインプットデバイス")};
    TCaptioned GroupMaster{*this, "GroupMaster", ControlKind::GroupBox, QStringLiteral("放送全体ボリューム")};
    TLabel LabelMasterL{*this, "LabelMasterL", QStringLiteral("L"), &GroupMaster};
    TLabel LabelMasterR{*this, "LabelMasterR", QStringLiteral("R"), &GroupMaster};
    TCaptioned GroupLiveBoost{*this, "GroupLiveBoost", ControlKind::GroupBox,
                              QStringLiteral("ライブブースト")};
    TCaptioned GroupMonitor{*this, "GroupMonitor", ControlKind::GroupBox, QStringLiteral("モニタ")};
    TCaptioned GroupPlaybackMixer{*this, "GroupPlaybackMixer", ControlKind::GroupBox,
                                  QStringLiteral("再生コントロールミキサー")};
    TLabel LabelMixerModule{*this, "LabelMixerModule", QStringLiteral("モジュール"), &GroupPlaybackMixer};
    TLabel LabelMixerDevice{*this, "LabelMixerDevice", QStringLiteral("デバイス"), &GroupPlaybackMixer};
    TCaptioned GroupVoiceChanger{*this, "GroupVoiceChanger", ControlKind::GroupBox,
                                 QStringLiteral("簡易ボイスチェンジャー")};
    TLabel LabelVCLiveKey{*this, "LabelVCLiveKey", QStringLiteral("0"), &GroupVoiceChanger};
    TLabel LabelVCIntKey{*this, "LabelVCIntKey", QStringLiteral("0"), &GroupVoiceChanger};
    TLabel LabelVCSkypeKey{*this, "LabelVCSkypeKey", QStringLiteral("0"), &GroupVoiceChanger};
    TLabel LabelVCVMixKey{*this, "LabelVCVMixKey", QStringLiteral("0"), &GroupVoiceChanger};
    // stream page
    TCaptioned GroupEncType{*this, "GroupEncType", ControlKind::GroupBox, QStringLiteral("エンコーダ")};
    TCaptioned GroupMP3{*this, "GroupMP3", ControlKind::GroupBox, QStringLiteral("MP3エンコード")};
    TLabel LabelSRate{*this, "LabelSRate", QStringLiteral("サンプリングレート"), &GroupMP3};
    TLabel LabelBrate{*this, "LabelBrate", QStringLiteral("ビットレート"), &GroupMP3};
    TCaptioned GroupOgg{*this, "GroupOgg", ControlKind::GroupBox,
                        QStringLiteral("Ogg Vorbis エンコード（オプション）")};
    TLabel LabelQuality{*this, "LabelQuality", QStringLiteral("クオリティ"), &GroupOgg};
    TCaptioned GroupAAC{*this, "GroupAAC", ControlKind::GroupBox,
                        QStringLiteral("AAC エンコード（オプション）")};
    TLabel LabelAACBit{*this, "LabelAACBit", QStringLiteral("ビットレート"), &GroupAAC};
    TLabel LabelAACType{*this, "LabelAACType", QStringLiteral("プロファイル"), &GroupAAC};
    TCaptioned GroupOpus{*this, "GroupOpus", ControlKind::GroupBox, QStringLiteral("Opus・FLAC エンコード")};
    TLabel LabelOpusBitrate{*this, "LabelOpusBitrate", QStringLiteral("kbps"), &GroupOpus};
    TLabel LabelOpusComplexity{*this, "LabelOpusComplexity", QStringLiteral("計算量"), &GroupOpus};
    TLabel LabelOpusSignal{*this, "LabelOpusSignal", QStringLiteral("音の種類"), &GroupOpus};
    TLabel LabelFlacLevel{*this, "LabelFlacLevel", QStringLiteral("FLAC 圧縮"), &GroupOpus};
    TCaptioned GroupLPF{*this, "GroupLPF", ControlKind::GroupBox, QStringLiteral("ノイズ低減")};
    TLabel LabelLPFWeak{*this, "LabelLPFWeak", QStringLiteral("弱"), &GroupLPF};
    TLabel LabelLPFStrong{*this, "LabelLPFStrong", QStringLiteral("強"), &GroupLPF};
    TLabel LabelSaveFolder{*this, "LabelSaveFolder", QStringLiteral("保存先"), &GroupStreamSave};
    // scope page
    TCaptioned GroupLeftScope{*this, "GroupLeftScope", ControlKind::GroupBox, QStringLiteral("左 波形")};
    TCaptioned GroupRightScope{*this, "GroupRightScope", ControlKind::GroupBox, QStringLiteral("右 波形")};
    TCaptioned GroupLeftSpectrum{*this, "GroupLeftSpectrum", ControlKind::GroupBox,
                                 QStringLiteral("左 スペクトラム")};
    TCaptioned GroupRightSpectrum{*this, "GroupRightSpectrum", ControlKind::GroupBox,
                                  QStringLiteral("右 スペクトラム")};
    // internal page
    TCaptioned GroupPlayer{*this, "GroupPlayer", ControlKind::GroupBox, QStringLiteral("プレイヤー")};
    // TimeLabel: the player's position (names table in docs/ARCHITECTURE.md)
    TLabel TimeLabel{*this, "TimeLabel", QStringLiteral("00:00"), &GroupPlayer};
    TLabel LabelTimeLag{*this, "LabelTimeLag", QStringLiteral("※タイムラグがあります"), &GroupPlayer};
    // What the internal player plays, for the DJ to look up (choosing changes nothing).
    TLabel LabelPlayable{*this, "LabelPlayable", QStringLiteral("再生可能"), &GroupPlayer};
    // ComboBox1: the playable formats, to look up (names table in docs/ARCHITECTURE.md)
    TComboBox ComboBox1{*this,
                        "ComboBox1",
                        TComboBox::Style::DropDownList,
                        {QStringLiteral("MP3 (*.mp3)"), QStringLiteral("Wave (*.wav)"),
                         QStringLiteral("Ogg Vorbis (*.ogg)"), QStringLiteral("Opus (*.opus)"),
                         QStringLiteral("FLAC (*.flac)"), QStringLiteral("AAC (*.aac; *.m4a; *.mp4)"),
                         QStringLiteral("Windows Media Audio (*.wma)"),
                         QStringLiteral("MIDI (*.mid; *.midi)")},
                        0,
                        &GroupPlayer};
    TCaptioned GroupControl{*this, "GroupControl", ControlKind::GroupBox, QStringLiteral("コントロール")};
    TLabel LabelListenVolume{*this, "LabelListenVolume", QStringLiteral("リッスン"), &GroupControl};
    TLabel LabelInternalVolume{*this, "LabelInternalVolume", QStringLiteral("放送"), &GroupControl};
    TLabel LabelCombine{*this, "LabelCombine", QStringLiteral("連動バランス"), &GroupControl};
    // GroupSkype...: the call input (names table in docs/ARCHITECTURE.md)
    TCaptioned GroupSkypeBalancer{*this, "GroupSkypeBalancer", ControlKind::GroupBox,
                                  QStringLiteral("バランサ"), &GroupControl};
    TLabel LabelLive{*this, "LabelLive", QStringLiteral("ライブ"), &GroupSkypeBalancer};
    TLabel LabelFriends{*this, "LabelFriends", QStringLiteral("相手"), &GroupSkypeBalancer};
    TCaptioned GroupSkype{*this, "GroupSkype", ControlKind::GroupBox, QStringLiteral("通話"), &GroupControl};
    TLabel LabelSkypeDest{*this, "LabelSkypeDest", QStringLiteral("相手"), &GroupSkype};
    TCaptioned GroupVMix{*this, "GroupVMix", ControlKind::GroupBox, QStringLiteral("バーチャルミックス"),
                         &GroupControl};
    // level meters: tenths of a decibel below full scale
    // MusicGauge1, 2: the mix; MusicGauge3, 4: the virtual mix (names table in docs/ARCHITECTURE.md)
    TRangeControl MusicGauge1{*this, "MusicGauge1", ControlKind::ProgressBar, -400, 0, -400};
    TRangeControl MusicGauge2{*this, "MusicGauge2", ControlKind::ProgressBar, -400, 0, -400};
    TRangeControl MusicGauge3{*this, "MusicGauge3", ControlKind::ProgressBar, -400, 0, -400, &GroupVMix};
    TRangeControl MusicGauge4{*this, "MusicGauge4", ControlKind::ProgressBar, -400, 0, -400, &GroupVMix};
    // effects page
    TCaptioned GroupEffect{*this, "GroupEffect", ControlKind::GroupBox, QStringLiteral("効果音")};
    TLabel LabelPadSound{*this, "LabelPadSound", QStringLiteral("効果音"), &GroupEffect};
    TLabel LabelPadVolume{*this, "LabelPadVolume", QStringLiteral("ボリューム"), &GroupEffect};
    TLabel LabelPad1{*this, "LabelPad1", QStringLiteral("1"), &GroupEffect};
    TLabel LabelPad2{*this, "LabelPad2", QStringLiteral("2"), &GroupEffect};
    TLabel LabelPad3{*this, "LabelPad3", QStringLiteral("3"), &GroupEffect};
    TLabel LabelPad4{*this, "LabelPad4", QStringLiteral("4"), &GroupEffect};
    TLabel LabelPad5{*this, "LabelPad5", QStringLiteral("5"), &GroupEffect};
    TLabel LabelPad6{*this, "LabelPad6", QStringLiteral("6"), &GroupEffect};
    TLabel LabelPad7{*this, "LabelPad7", QStringLiteral("7"), &GroupEffect};
    TLabel LabelPad8{*this, "LabelPad8", QStringLiteral("8"), &GroupEffect};
    TLabel LabelPad9{*this, "LabelPad9", QStringLiteral("9"), &GroupEffect};
    TCaptioned GroupLiveFX{*this, "GroupLiveFX", ControlKind::GroupBox,
                           QStringLiteral("ライブ FX エフェクト")};
    // RSS page: the web view's status bar (one panel)
    // StatusBar2: the feed page's status bar (names table in docs/ARCHITECTURE.md)
    TItemsControl StatusBar2{*this, "StatusBar2", ControlKind::StatusBar, {QString()}, -1};
    // outside the pages
    // Label1..5: the meters' dB scale (names table in docs/ARCHITECTURE.md)
    TLabel Label1{*this, "Label1", QStringLiteral("+0dB")};
    TLabel Label2{*this, "Label2", QStringLiteral("-3dB")};
    TLabel Label3{*this, "Label3", QStringLiteral("-10dB")};
    TLabel Label4{*this, "Label4", QStringLiteral("-20dB")};
    TLabel Label5{*this, "Label5", QStringLiteral("-40dB")};
    // lit while the mix has reached full scale since the DJ last put it out
    TSpeedButton ClipLamp{*this, "ClipLamp", QStringLiteral("CLIP")};
    TLabel LabelCast{*this, "LabelCast", QStringLiteral("放送URL")};
    // EditCast: the listening address (names table in docs/ARCHITECTURE.md)
    TEdit EditCast{*this, "EditCast"};
    TLabel LabelLanguage{*this, "LabelLanguage", QStringLiteral("言語")};
    // Panel 2 shows the version from the start.
    // StatusBar1: the status bar (names table in docs/ARCHITECTURE.md)
    TItemsControl StatusBar1{
        *this, "StatusBar1", ControlKind::StatusBar, {QString(), QString(), QStringLiteral("Ver 1.25")}, -1};

    // List views: the items are the column headers.
    // ListView1: the playlist; ListView2: the feed list (names table in docs/ARCHITECTURE.md)
    TItemsControl ListView1{*this,
                            "ListView1",
                            ControlKind::ListView,
                            {QStringLiteral("曲名"), QStringLiteral("アーティスト"), QStringLiteral("長さ")},
                            -1};
    TItemsControl ListView2{
        *this,
        "ListView2",
        ControlKind::ListView,
        {QStringLiteral("タイトル"), QStringLiteral("フィードのURL"), QStringLiteral("最終更新")},
        -1};

    // ---- controls whose behaviour comes later ----
    // Present so that the layout and the language files are complete; created disabled (the
    // constructor disables every control from ButtonSendMeta on) until their handlers exist.
    // server page
    TButton ButtonSendMeta{*this, "ButtonSendMeta", QStringLiteral("手動更新"), &GroupMetaData};
    TEdit EditMetaData{*this, "EditMetaData", &GroupMetaData};
    // Button4: the custom source dialog (names table in docs/ARCHITECTURE.md)
    TButton Button4{*this, "Button4", QStringLiteral("..."), &GroupMetaSource};
    TButton TwitterBtn{*this, "TwitterBtn", QStringLiteral("ツイートする"), &GroupState};
    // mixer page
    TButton ButtonDevRef{*this, "ButtonDevRef", QStringLiteral("更新"), &GroupLiveInput};
    TSpeedButton SpeedMonitor{*this, "SpeedMonitor", QString(), false, &GroupMonitor};
    TTrackBar TrackMonitor{*this, "TrackMonitor", -100, 0, -50, &GroupMonitor};
    TEdit MasterLValue{*this, "MasterLValue", &GroupMaster, QStringLiteral("1.00")};
    TEdit MasterRValue{*this, "MasterRValue", &GroupMaster, QStringLiteral("1.00")};
    TButton MasterN{*this, "MasterN", QStringLiteral("ニュートラル"), &GroupMaster};
    TEdit LiveBoostValue{*this, "LiveBoostValue", &GroupLiveBoost, QStringLiteral("1.00")};
    TBitButton BitLiveBoost{*this, "BitLiveBoost", QStringLiteral("N"), &GroupLiveBoost};
    TComboBox SelectMixerModule{*this, "SelectMixerModule", TComboBox::Style::DropDownList, {},
                                -1,    &GroupPlaybackMixer};
    TComboBox SelectMixerDevice{*this, "SelectMixerDevice", TComboBox::Style::DropDownList, {},
                                -1,    &GroupPlaybackMixer};
    // MixerSelect1..4: the items the playback mixer's slots mirror (names table in docs/ARCHITECTURE.md)
    TComboBox MixerSelect1{*this, "MixerSelect1",     TComboBox::Style::DropDownList, {},
                           -1,    &GroupPlaybackMixer};
    TComboBox MixerSelect2{*this, "MixerSelect2",     TComboBox::Style::DropDownList, {},
                           -1,    &GroupPlaybackMixer};
    TComboBox MixerSelect3{*this, "MixerSelect3",     TComboBox::Style::DropDownList, {},
                           -1,    &GroupPlaybackMixer};
    TComboBox MixerSelect4{*this, "MixerSelect4",     TComboBox::Style::DropDownList, {},
                           -1,    &GroupPlaybackMixer};
    // Mixer1..4: the playback mixer's slots, not the broadcast mix (names table in docs/ARCHITECTURE.md)
    TTrackBar Mixer1{*this, "Mixer1", 1, 100, 1, &GroupPlaybackMixer};
    TTrackBar Mixer2{*this, "Mixer2", 1, 100, 1, &GroupPlaybackMixer};
    TTrackBar Mixer3{*this, "Mixer3", 1, 100, 1, &GroupPlaybackMixer};
    TTrackBar Mixer4{*this, "Mixer4", 1, 100, 1, &GroupPlaybackMixer};
    // MixerMute1..4: the slots' mutes (names table in docs/ARCHITECTURE.md)
    TSpeedButton MixerMute1{*this, "MixerMute1", QStringLiteral("ミュート"), false, &GroupPlaybackMixer};
    TSpeedButton MixerMute2{*this, "MixerMute2", QStringLiteral("ミュート"), false, &GroupPlaybackMixer};
    TSpeedButton MixerMute3{*this, "MixerMute3", QStringLiteral("ミュート"), false, &GroupPlaybackMixer};
    TSpeedButton MixerMute4{*this, "MixerMute4", QStringLiteral("ミュート"), false, &GroupPlaybackMixer};
    // MixerLevel1..4: the slots' dB labels (names table in docs/ARCHITECTURE.md)
    TButton MixerLevel1{*this, "MixerLevel1", QStringLiteral("0dB"), &GroupPlaybackMixer};
    TButton MixerLevel2{*this, "MixerLevel2", QStringLiteral("0dB"), &GroupPlaybackMixer};
    TButton MixerLevel3{*this, "MixerLevel3", QStringLiteral("0dB"), &GroupPlaybackMixer};
    TButton MixerLevel4{*this, "MixerLevel4", QStringLiteral("0dB"), &GroupPlaybackMixer};
    TCheckBox MixerLoad{*this, "MixerLoad", QStringLiteral("次回起動時にボリューム設定を読み込む"), false,
                        &GroupPlaybackMixer};
    // BitPlayControl, BitRecControl, BitVolumeControl: volume program (names table in docs/ARCHITECTURE.md)
    TBitButton BitPlayControl{*this, "BitPlayControl", QStringLiteral("再生コントロール")};
    TBitButton BitRecControl{*this, "BitRecControl", QStringLiteral("録音コントロール")};
    TBitButton BitVolumeControl{*this, "BitVolumeControl",
                                QStringLiteral("ボリュームコントロール(PulseAudio)")};
    // SpeedVC..., TrackVC..., EditVC..., BitVC...: the voice changer (names table in docs/ARCHITECTURE.md)
    TSpeedButton SpeedVCLive{*this, "SpeedVCLive", QStringLiteral("ライブ"), false, &GroupVoiceChanger};
    TSpeedButton SpeedVCInt{*this, "SpeedVCInt", QStringLiteral("インターナル"), false, &GroupVoiceChanger};
    TSpeedButton SpeedVCSkype{*this, "SpeedVCSkype", QStringLiteral("通話"), false, &GroupVoiceChanger};
    TSpeedButton SpeedVCVMix{*this, "SpeedVCVMix", QStringLiteral("バーチャル"), false, &GroupVoiceChanger};
    TTrackBar TrackVCLive{*this, "TrackVCLive", 25, 200, 100, &GroupVoiceChanger};
    TTrackBar TrackVCInt{*this, "TrackVCInt", 25, 200, 100, &GroupVoiceChanger};
    TTrackBar TrackVCSkype{*this, "TrackVCSkype", 25, 200, 100, &GroupVoiceChanger};
    TTrackBar TrackVCVMix{*this, "TrackVCVMix", 25, 200, 100, &GroupVoiceChanger};
    TEdit EditVCLive{*this, "EditVCLive", &GroupVoiceChanger, QStringLiteral("1.00")};
    TEdit EditVCInt{*this, "EditVCInt", &GroupVoiceChanger, QStringLiteral("1.00")};
    TEdit EditVCSkype{*this, "EditVCSkype", &GroupVoiceChanger, QStringLiteral("1.00")};
    TEdit EditVCVMix{*this, "EditVCVMix", &GroupVoiceChanger, QStringLiteral("1.00")};
    TBitButton BitVCLiveN{*this, "BitVCLiveN", QStringLiteral("N"), &GroupVoiceChanger};
    TBitButton BitVCIntN{*this, "BitVCIntN", QStringLiteral("N"), &GroupVoiceChanger};
    TBitButton BitVCSkype{*this, "BitVCSkype", QStringLiteral("N"), &GroupVoiceChanger};
    TBitButton BitVCVMIXN{*this, "BitVCVMIXN", QStringLiteral("N"), &GroupVoiceChanger};
    // stream page
    // BitAboutEncode: without a handler (names table in docs/ARCHITECTURE.md)
    TBitButton BitAboutEncode{*this, "BitAboutEncode", QStringLiteral("エンコードについて")};
    // internal page
    TButton ToolOpen{*this, "ToolOpen", QStringLiteral("音楽ファイル・プレイリストを開く"), &GroupPlayer};
    TButton ToolDelete{*this, "ToolDelete", QStringLiteral("リストから削除する"), &GroupPlayer};
    // ToolPlay: plays the selected row (names table in docs/ARCHITECTURE.md)
    TButton ToolPlay{*this, "ToolPlay", QStringLiteral("プレイリスト再生開始"), &GroupPlayer};
    TButton ToolStop{*this, "ToolStop", QStringLiteral("停止"), &GroupPlayer};
    // ToolCont: continuous play (names table in docs/ARCHITECTURE.md)
    TSpeedButton ToolCont{*this, "ToolCont", QStringLiteral("連続再生：リストを順に再生"), false,
                          &GroupPlayer};
    TSpeedButton ToolRepeat{*this, "ToolRepeat",
                            QStringLiteral("リピート：同じ曲をもう一度（連続再生と一緒ならリスト全体）"),
                            false, &GroupPlayer};
    TButton ToolUp{*this, "ToolUp", QStringLiteral("上へ"), &GroupPlayer};
    TButton ToolDown{*this, "ToolDown", QStringLiteral("下へ"), &GroupPlayer};
    // YTrackBar1: the seek bar (names table in docs/ARCHITECTURE.md)
    TTrackBar YTrackBar1{*this, "YTrackBar1", 0, 0, 0, &GroupPlayer};
    // ToolIntl...: the open file's transport (names table in docs/ARCHITECTURE.md)
    TButton ToolIntlPlay{*this, "ToolIntlPlay", QStringLiteral("再生"), &GroupPlayer};
    TButton ToolIntlStop{*this, "ToolIntlStop", QStringLiteral("停止"), &GroupPlayer};
    TButton ToolIntlPrev{*this, "ToolIntlPrev", QStringLiteral("前のトラック"), &GroupPlayer};
    TButton ToolIntlNext{*this, "ToolIntlNext", QStringLiteral("次のトラック"), &GroupPlayer};
    // InnerN, SkypeDestN, VMixN: the resets (names table in docs/ARCHITECTURE.md)
    TButton InnerN{*this, "InnerN", QStringLiteral("N"), &GroupSkypeBalancer};
    TButton SkypeDestN{*this, "SkypeDestN", QStringLiteral("N"), &GroupSkype};
    TButton VMixN{*this, "VMixN", QStringLiteral("N"), &GroupVMix};
    // effects page: nine pads, each control with its pad number in its tag
    TCheckBox EffectHotEnable{*this, "EffectHotEnable", QStringLiteral("ホットキー"), false, &GroupEffect};
    // the pads in the broadcast mix too (not only on the DJ's output)
    TCheckBox EffectOnAir{*this, "EffectOnAir", QStringLiteral("放送に乗せる"), true, &GroupEffect};
    TButton EffectBrowse{*this, "EffectBrowse", QStringLiteral("参照…"), &GroupEffect};
    TButton EffectRefresh{*this, "EffectRefresh", QStringLiteral("更新"), &GroupEffect};
    // EffectHotKey1..9: the pads' hot keys (names table in docs/ARCHITECTURE.md)
    TEdit EffectHotKey1{*this, "EffectHotKey1", &GroupEffect, QStringLiteral("Q")};
    TEdit EffectHotKey2{*this, "EffectHotKey2", &GroupEffect, QStringLiteral("W")};
    TEdit EffectHotKey3{*this, "EffectHotKey3", &GroupEffect, QStringLiteral("E")};
    TEdit EffectHotKey4{*this, "EffectHotKey4", &GroupEffect, QStringLiteral("R")};
    TEdit EffectHotKey5{*this, "EffectHotKey5", &GroupEffect, QStringLiteral("T")};
    TEdit EffectHotKey6{*this, "EffectHotKey6", &GroupEffect, QStringLiteral("Y")};
    TEdit EffectHotKey7{*this, "EffectHotKey7", &GroupEffect, QStringLiteral("U")};
    TEdit EffectHotKey8{*this, "EffectHotKey8", &GroupEffect, QStringLiteral("I")};
    TEdit EffectHotKey9{*this, "EffectHotKey9", &GroupEffect, QStringLiteral("O")};
    // EffectComboBox1..9: the pads' files (names table in docs/ARCHITECTURE.md)
    TComboBox EffectComboBox1{*this, "EffectComboBox1", TComboBox::Style::DropDownList, {}, -1, &GroupEffect};
    TComboBox EffectComboBox2{*this, "EffectComboBox2", TComboBox::Style::DropDownList, {}, -1, &GroupEffect};
    TComboBox EffectComboBox3{*this, "EffectComboBox3", TComboBox::Style::DropDownList, {}, -1, &GroupEffect};
    TComboBox EffectComboBox4{*this, "EffectComboBox4", TComboBox::Style::DropDownList, {}, -1, &GroupEffect};
    TComboBox EffectComboBox5{*this, "EffectComboBox5", TComboBox::Style::DropDownList, {}, -1, &GroupEffect};
    TComboBox EffectComboBox6{*this, "EffectComboBox6", TComboBox::Style::DropDownList, {}, -1, &GroupEffect};
    TComboBox EffectComboBox7{*this, "EffectComboBox7", TComboBox::Style::DropDownList, {}, -1, &GroupEffect};
    TComboBox EffectComboBox8{*this, "EffectComboBox8", TComboBox::Style::DropDownList, {}, -1, &GroupEffect};
    TComboBox EffectComboBox9{*this, "EffectComboBox9", TComboBox::Style::DropDownList, {}, -1, &GroupEffect};
    // EffectTrackBar1..9: the pads' volumes (names table in docs/ARCHITECTURE.md)
    TTrackBar EffectTrackBar1{*this, "EffectTrackBar1", 0, 1000, 500, &GroupEffect};
    TTrackBar EffectTrackBar2{*this, "EffectTrackBar2", 0, 1000, 500, &GroupEffect};
    TTrackBar EffectTrackBar3{*this, "EffectTrackBar3", 0, 1000, 500, &GroupEffect};
    TTrackBar EffectTrackBar4{*this, "EffectTrackBar4", 0, 1000, 500, &GroupEffect};
    TTrackBar EffectTrackBar5{*this, "EffectTrackBar5", 0, 1000, 500, &GroupEffect};
    TTrackBar EffectTrackBar6{*this, "EffectTrackBar6", 0, 1000, 500, &GroupEffect};
    TTrackBar EffectTrackBar7{*this, "EffectTrackBar7", 0, 1000, 500, &GroupEffect};
    TTrackBar EffectTrackBar8{*this, "EffectTrackBar8", 0, 1000, 500, &GroupEffect};
    TTrackBar EffectTrackBar9{*this, "EffectTrackBar9", 0, 1000, 500, &GroupEffect};
    // the pads' players: only their enabled state is the program's
    // EffectMediaPlayer1..9: the pads' players (names table in docs/ARCHITECTURE.md)
    TPanel EffectMediaPlayer1{*this, "EffectMediaPlayer1", QString(), &GroupEffect};
    TPanel EffectMediaPlayer2{*this, "EffectMediaPlayer2", QString(), &GroupEffect};
    TPanel EffectMediaPlayer3{*this, "EffectMediaPlayer3", QString(), &GroupEffect};
    TPanel EffectMediaPlayer4{*this, "EffectMediaPlayer4", QString(), &GroupEffect};
    TPanel EffectMediaPlayer5{*this, "EffectMediaPlayer5", QString(), &GroupEffect};
    TPanel EffectMediaPlayer6{*this, "EffectMediaPlayer6", QString(), &GroupEffect};
    TPanel EffectMediaPlayer7{*this, "EffectMediaPlayer7", QString(), &GroupEffect};
    TPanel EffectMediaPlayer8{*this, "EffectMediaPlayer8", QString(), &GroupEffect};
    TPanel EffectMediaPlayer9{*this, "EffectMediaPlayer9", QString(), &GroupEffect};
    // the live effects: the tag is the effect type
    // SpeedFX...: the live effects (names table in docs/ARCHITECTURE.md)
    TSpeedButton SpeedFXChorus{*this, "SpeedFXChorus", QStringLiteral("Chorus"), false, &GroupLiveFX};
    TSpeedButton SpeedFXDistortion{*this, "SpeedFXDistortion", QStringLiteral("Distortion"), false,
                                   &GroupLiveFX};
    TSpeedButton SpeedFXEcho{*this, "SpeedFXEcho", QStringLiteral("Echo"), false, &GroupLiveFX};
    TSpeedButton SpeedFXGargle{*this, "SpeedFXGargle", QStringLiteral("Gargle"), false, &GroupLiveFX};
    TSpeedButton SpeedFXReverb{*this, "SpeedFXReverb", QStringLiteral("リバーブ"), false, &GroupLiveFX};
    // RSS page
    TButton ToolRSSOpen{*this, "ToolRSSOpen", QStringLiteral("RSSフィードの購読")};
    TButton ToolRSSDelete{*this, "ToolRSSDelete", QStringLiteral("購読の解除")};
    TButton ToolRSSReload{*this, "ToolRSSReload", QStringLiteral("すべて更新")};
    TButton ToolRSSUp{*this, "ToolRSSUp", QStringLiteral("上へ")};
    TButton ToolRSSDown{*this, "ToolRSSDown", QStringLiteral("下へ")};
    // ToolLiveToggle: the live feed at every pass (names table in docs/ARCHITECTURE.md)
    TSpeedButton ToolLiveToggle{*this, "ToolLiveToggle", QStringLiteral("ライブフィードを毎回取得")};
    // outside the pages
    // SpeedRelief: relief mode, high priority while down (names table in docs/ARCHITECTURE.md)
    TSpeedButton SpeedRelief{*this, "SpeedRelief", QStringLiteral("リリーフモード")};
    // FloatBtn: floats the current page (names table in docs/ARCHITECTURE.md)
    TButton FloatBtn{*this, "FloatBtn", QStringLiteral("切り離す")};
};

// The additional-information dialog: DJ name and the SHOUTcast extras.
// InfoAddDlg: the additional-information dialog's form (names table in docs/ARCHITECTURE.md)
class TInfoAddDlgForm : public TForm {
public:
    TInfoAddDlgForm();
    // GroupLadioAdd: the ねとらじ-type server's group (names table in docs/ARCHITECTURE.md)
    TCaptioned GroupLadioAdd{*this, "GroupLadioAdd", ControlKind::GroupBox, QStringLiteral("ねとらじ")};
    TEdit EditDJ{*this, "EditDJ", &GroupLadioAdd};
    // EditDJDisplay: the DJ name with its trip (names table in docs/ARCHITECTURE.md)
    TEdit EditDJDisplay{*this, "EditDJDisplay", &GroupLadioAdd};
    TCaptioned GroupShout{*this, "GroupShout", ControlKind::GroupBox, QStringLiteral("SHOUTcast")};
    TCheckBox CheckPublicServer{*this, "CheckPublicServer", QStringLiteral("公開する"), false, &GroupShout};
    TEdit EditICQ{*this, "EditICQ", &GroupShout};
    TEdit EditAIM{*this, "EditAIM", &GroupShout};
    TEdit EditIRC{*this, "EditIRC", &GroupShout};

    // ---- captions of the dialog's layout ----
    TLabel LabelDJ{*this, "LabelDJ", QStringLiteral("DJ名"), &GroupLadioAdd};
    TLabel LabelDJDisplay{*this, "LabelDJDisplay", QStringLiteral("表示"), &GroupLadioAdd};
    TLabel LabelICQ{*this, "LabelICQ", QStringLiteral("ICQ"), &GroupShout};
    TLabel LabelAIM{*this, "LabelAIM", QStringLiteral("AIM"), &GroupShout};
    TLabel LabelIRC{*this, "LabelIRC", QStringLiteral("IRC"), &GroupShout};
    TBitButton BitBtn1{*this, "BitBtn1", QStringLiteral("OK")};
};

// The custom now-playing source dialog.
// CustomMetaDataDlg: Button1 chooses the file (names table in docs/ARCHITECTURE.md)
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

    // ---- captions of the dialog's layout ----
    TCaptioned GroupSource{*this, "GroupSource", ControlKind::GroupBox, QStringLiteral("ソース")};
    TBitButton BitBtn1{*this, "BitBtn1", QStringLiteral("OK")};
    TButton Button1{*this, "Button1", QStringLiteral("...")};
};

// The loopback-device dialog of the virtual mix.
// DialogSelectLoopback: the virtual mix's chooser (names table in docs/ARCHITECTURE.md)
class TDialogSelectLoopbackForm : public TForm {
public:
    TDialogSelectLoopbackForm();
    TCheckBox NextNone{*this, "NextNone", QStringLiteral("次回から表示しない")};
    // Off (the default): the chosen applications' streams; on: all that an output plays.
    TCheckBox WholeOutput{*this, "WholeOutput", QStringLiteral("出力全体を取り込む")};
    QString LastID;       // identifier of the last loopback device chosen (the output's name)
    QStringList LastApps; // the applications chosen last, by application name
    QStringList Chosen;   // what the dialog was closed with: output names or application names

    // ---- captions of the dialog's layout ----
    TLabel Label1{*this, "Label1",
                  QStringLiteral("(再設定はCtrlを押しながらバーチャルミックスボタンをクリック)")};
    TBitButton BitBtn1{*this, "BitBtn1", QStringLiteral("OK")};
    TBitButton BitBtn2{*this, "BitBtn2", QStringLiteral("キャンセル")};
};

class TControlModel {
public:
    TMainForm Form1;
    TInfoAddDlgForm InfoAddDlg;
    TCustomMetaDataDlgForm CustomMetaDataDlg;
    TDialogSelectLoopbackForm DialogSelectLoopback;
    TAutoDestDlgForm AutoDestDlg;
    TDestinationsDlgForm DestinationsDlg;
    TDestinationEditDlgForm DestinationEditDlg;

    // Entries of the mount-point dictionary, from which a free mount point is proposed.
    QStringList MountDictionary;

    // Stored values without a control of their own (kept until their list is filled, or flags).
    QString SavedInputDevice;      // [Mixer] Input
    bool SkipVersionCheck = false; // [ETC] NotVerCheck
    QString LanguageFile;          // [ETC] Language
    // [Window] Placement and FloatedPages: the window's size and its floated pages (the window
    // writes and reads them; headless they are kept as they are).
    QString WindowPlacement;
    QString FloatedPages;
    QString QueuePlacement; // [Window] Queue: where the queue window was last, "X,Y,W,H"
    // [Directory] ListURL: the full address of the directory list; empty: no directory, no request.
    QString DirectoryListURL;
    // [Directory] TweetURL, VersionURL, MessageURL, MessagePass: the tweet intent's prefix, the
    // version file, the message form and its pass value. An empty address means no request.
    QString TweetIntentURL;
    QString VersionFileURL;
    QString MessageFormURL;
    QString MessageFormPass;
    // [Server] StallSeconds: a send that makes no progress this long counts as a lost connection.
    int StallSeconds = 15;
    // [Limiter] Ceiling: the limiter's ceiling in dBTP (kMinCeilingDb..kMaxCeilingDb of the limiter).
    double LimiterCeilingDb = -1.0;
    // [Meta] TitleDelay: seconds between a title's change and its update on the main server.
    int TitleDelaySeconds = 0;
    // [Meta] InStreamTitle: an Ogg stream's title travels inside it (a new chained stream) rather
    // than by the server's request; unset: as the format's row says (Opus and FLAC inside).
    std::optional<bool> InStreamTitle;
    // [Destination1] … [Destination8]: the servers the show goes to besides the main one.
    TDestinationSettings Destinations;
    // [Player] KeepTitleAtEnd: when play stops at an end, the player's title stays (else it goes).
    bool KeepTitleAtEnd = false;
    // [ETC] ConfirmStop: the window's Stop asks first while on air (the remote's stop never asks).
    bool ConfirmStop = true;
    // The setting.ini keys ("Section.Key") the file did not have at the load, with the default
    // they show: a language names its own defaults ([Defaults] of a language file), which replace
    // these while the DJ has not changed them.
    QMap<QString, QVariant> DefaultedSettings;
    // Values of setting.ini that were out of their range or not one of their words, with what
    // was used instead: said once when the window opens.
    QStringList AdjustedSettings;

    // A form by the name the language and settings files use ("Form1", "InfoAddDlg", ...).
    TForm* form(const QString& name);
    std::vector<TForm*> forms();

    // The stored AAC choice is HE-AAC, which this machine cannot encode: the run uses LC and the
    // stored choice is written back unchanged unless the DJ picks another.
    bool StoredHEAAC = false;
    // True while the settings are being loaded: the player-volume handlers then leave each other alone.
    bool LoadingSettings = false;
    // The presets, one record per item of `Form1.SelectPreset`, in the same order.
    std::vector<TProgramInfo> Presets;
    // The subscribed feeds, in list order; shared with the feed fetcher under the list's lock.
    TRSSList RSSList;
    // Font of the main window and the application's title, from the language file.
    QString FontName = QString::fromLatin1(kDefaultFontName);
    QString ApplicationTitle = QStringLiteral("カザグル");
    // The genre list of the chosen language (the program folder's file; [Language] GenreList).
    QString GenreListFile = QStringLiteral("Genre.ini");
    // The chosen language's code ([Language] Code): Qt's own buttons and dialogs follow it.
    QString LanguageCode = QStringLiteral("ja");
};

} // namespace kz
