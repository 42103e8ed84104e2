/*
 * Maps each setting.ini key to the place its value lives in a TControlModel, and converts values
 * both ways. kTable lists the rows, and SettingsTable hands them out in order. settingDefault and
 * settingFromText turn a row's default or an ini text into a QVariant of the row's type.
 * settingValue and setSettingValue then read and write the model, chosen by the row's target:
 * either through a named form control found by controlOf, or through a plain model field. Writes
 * of the limiter ceiling, format settings and Opus signal that change the given value record the
 * change in model.AdjustedSettings, and ApplySettingDefaults runs every row's default through the
 * same setter.
 */
#include "settings/settingstable.h"

#include "settings/controlmodel.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>

namespace kz {
namespace {

using T = SettingType;
using G = SettingTarget;

// The number of silence action texts, 3; it bounds the index checks in both directions of the
// SilenceAction target.
constexpr int kSilenceActions = int(std::size(kSilenceActionTexts));

// Rows are in the order that loading and saving walk them, and sections are not grouped, so
// [Stream] and [ETC] rows recur further down. A row with form and control set is reached through
// controlOf. Every row whose form is nullptr has a target that reads a model field, so controlOf
// is never asked for it. The Opus and FLAC defaults come from the format rows, which keeps each
// default inside the range setSettingValue clamps to.
constexpr TSettingEntry kTable[] = {
    {"Volume", "L", T::Int, 900, nullptr, "Form1", "MasterL", G::ControlValue},
    {"Volume", "R", T::Int, 900, nullptr, "Form1", "MasterR", G::ControlValue},
    // [Volume] Sync: MasterClip links L and R (names table in docs/ARCHITECTURE.md)
    {"Volume", "Sync", T::Bool, 1, nullptr, "Form1", "MasterClip", G::ControlValue},
    {"Volume", "Boost", T::Int, 900, nullptr, "Form1", "TrackLiveBoost", G::ControlValue},
    {"Mixer", "Input", T::String, 0, "", nullptr, nullptr, G::SavedInputDevice},
    // [SourceMutes]: the sources' switches, down = on (names table in docs/ARCHITECTURE.md)
    {"SourceMutes", "LiveIn", T::Bool, 1, nullptr, "Form1", "SpeedMute", G::ControlTag},
    {"SourceMutes", "InternalIn", T::Bool, 1, nullptr, "Form1", "InternalInButton", G::ControlValue},
    {"Internal", "Balance", T::Int, 0, nullptr, "Form1", "InnerMixer", G::ControlValue},
    // [Internal] SkypeDest: the call group's bar (names table in docs/ARCHITECTURE.md)
    {"Internal", "SkypeDest", T::Int, 100, nullptr, "Form1", "SkypeDest", G::ControlValue},
    {"Internal", "InternalVolume", T::Int, 50, nullptr, "Form1", "InternalVolume", G::ControlValue},
    {"Internal", "InternalCombine", T::Int, 0, nullptr, "Form1", "InternalCombine", G::ControlValue},
    {"Internal", "InternalVolume2", T::Int, 50, nullptr, "Form1", "InternalVolume2", G::ControlValue},
    {"Internal", "VMixMixer", T::Int, -100, nullptr, "Form1", "VMixMixer", G::ControlValue},
    {"Internal", "VolumeLink", T::Bool, 1, nullptr, "Form1", "CheckVolumeLink", G::ControlValue},
    {"Player", "Continuous", T::Bool, 0, nullptr, "Form1", "ToolCont", G::ControlValue},
    {"Player", "Repeat", T::Bool, 0, nullptr, "Form1", "ToolRepeat", G::ControlValue},
    {"Player", "KeepTitleAtEnd", T::Bool, 0, nullptr, nullptr, nullptr, G::KeepTitleAtEnd},
    {"Encode", "Channel", T::Int, 0, nullptr, "Form1", "EncodeChannel", G::ControlValue},
    {"Encode", "SamplingRate", T::Int, 1, nullptr, "Form1", "EncodeSRate", G::ControlValue},
    // In kbit/s; files written before it keep a list position under "Bitrate" (read by the store).
    {"Encode", "BitrateKbps", T::Int, kDefaultMp3Kbps, nullptr, "Form1", "EncodeBrate", G::Mp3Kbps},
    {"Encode", "CBR", T::Bool, 1, nullptr, "Form1", "EncodeBrateConst", G::ControlValue},
    {"Encode", "Filter", T::Bool, 1, nullptr, "Form1", "UseAntiNyquist", G::ControlValue},
    // [Encode] Phy: EncodeUsePsyAnalize (names table in docs/ARCHITECTURE.md)
    {"Encode", "Phy", T::Bool, 1, nullptr, "Form1", "EncodeUsePsyAnalize", G::ControlValue},
    {"Encode", "LPF", T::Bool, 1, nullptr, "Form1", "EncodeUseLPF", G::ControlValue},
    {"Encode", "LPFValue", T::Int, 4, nullptr, "Form1", "AdvTrackLPF16", G::ControlValue},
    {"Stream", "SaveWave", T::Bool, 0, nullptr, "Form1", "CheckSaveStreamWave", G::ControlValue},
    // [Stream] SaveMP3: the encoded recording, any format (names table in docs/ARCHITECTURE.md)
    {"Stream", "SaveMP3", T::Bool, 0, nullptr, "Form1", "CheckSaveStreamMP3", G::ControlValue},
    {"Stream", "SaveFolder", T::String, 0, "", "Form1", "EditSaveStream", G::ControlValue},
    {"Stream", "BufferType", T::Int, 0, nullptr, "Form1", "EncodeBuffer", G::ControlValue},
    {"Stream", "UseMP3", T::Bool, 1, nullptr, "Form1", "EncType1", G::ControlValue},
    {"Stream", "UseOgg", T::Bool, 0, nullptr, "Form1", "EncType2", G::ControlValue},
    {"Stream", "UseAAC", T::Bool, 0, nullptr, "Form1", "EncType3", G::ControlValue},
    {"Stream", "UseOpus", T::Bool, 0, nullptr, "Form1", "EncType4", G::ControlValue},
    {"Stream", "UseFLAC", T::Bool, 0, nullptr, "Form1", "EncType5", G::ControlValue},
    {"Stream", "SplitSeconds", T::Int, 0, nullptr, "Form1", "SpinSplitSeconds", G::ControlValue},
    {"Limiter", "Enabled", T::Bool, 1, nullptr, "Form1", "CheckLimiter", G::ControlValue},
    {"Limiter", "Ceiling", T::String, 0, "-1.0", nullptr, nullptr, G::LimiterCeiling},
    {"Loudness", "Target", T::Int, -16, nullptr, "Form1", "LoudnessTarget", G::ControlValue},
    {"Ducking", "Enabled", T::Bool, 0, nullptr, "Form1", "CheckDucking", G::ControlValue},
    {"Ducking", "Threshold", T::Int, -30, nullptr, "Form1", "DuckThreshold", G::ControlValue},
    {"Ducking", "Depth", T::Int, -12, nullptr, "Form1", "DuckDepth", G::ControlValue},
    {"Ducking", "Attack", T::Int, 50, nullptr, "Form1", "DuckAttack", G::ControlValue},
    {"Ducking", "Release", T::Int, 600, nullptr, "Form1", "DuckRelease", G::ControlValue},
    {"Opus", "Bitrate", T::Int, kOpusBitrate.defaultValue, nullptr, "Form1", "OpusBitrate", G::FormatSetting},
    {"Opus", "Complexity", T::Int, kOpusComplexity.defaultValue, nullptr, "Form1", "OpusComplexity",
     G::FormatSetting},
    {"Opus", "Signal", T::String, 0, "auto", "Form1", "OpusSignal", G::OpusSignal},
    {"FLAC", "Level", T::Int, kFlacLevel.defaultValue, nullptr, "Form1", "FlacLevel", G::FormatSetting},
    {"Stream", "OggQuality", T::Int, 0, nullptr, "Form1", "TrackQuality", G::ControlValue},
    {"Stream", "AACBitrate", T::Int, 5, nullptr, "Form1", "ComboAACBit", G::ControlValue},
    {"Stream", "AACType", T::Int, 0, nullptr, "Form1", "ComboAACType", G::ControlValue},
    {"Server", "Server", T::String, 0, kDefaultSourceServer, "Form1", "EditServer", G::ControlValue},
    {"Server", "Port", T::Int, 8000, nullptr, "Form1", "SpinPort", G::ControlValue},
    {"Server", "Password", T::String, 0, kDefaultPassword, "Form1", "EditPassword", G::ControlValue},
    {"Server", "Tls", T::Bool, 0, nullptr, "Form1", "CheckTls", G::ControlValue},
    {"Server", "TlsFingerprint", T::String, 0, "", "Form1", "EditTlsFingerprint", G::ControlValue},
    {"Server", "Reconnect", T::Bool, 0, nullptr, "Form1", "CheckReconnect", G::ControlValue},
    {"Server", "ReconnectTime", T::Int, 10, nullptr, "Form1", "SpinReconnect", G::ControlValue},
    // [Server] ShoutCast: the server type (names table in docs/ARCHITECTURE.md)
    {"Server", "ShoutCast", T::Int, 0, nullptr, "Form1", "GroupRadioType", G::ControlValue},
    {"Server", "StallSeconds", T::Int, 15, nullptr, nullptr, nullptr, G::StallSeconds},
    {"Information", "Title", T::String, 0, "", "Form1", "EditTitle", G::ControlValue},
    {"Information", "Genre", T::String, 0, "", "Form1", "EditGenre", G::ControlValue},
    {"Information", "Explain", T::String, 0, "", "Form1", "EditDesc", G::ControlValue},
    {"Information", "URL", T::String, 0, "", "Form1", "EditURL", G::ControlValue},
    {"Information", "Mountpoint", T::String, 0, "", "Form1", "EditMount", G::ControlValue},
    {"Information", "DJ", T::String, 0, "カザグルユーザー", "InfoAddDlg", "EditDJ", G::ControlValue},
    {"Information", "Public", T::Bool, 0, nullptr, "InfoAddDlg", "CheckPublicServer", G::ControlValue},
    {"Information", "ICQ", T::String, 0, "", "InfoAddDlg", "EditICQ", G::ControlValue},
    {"Information", "AIM", T::String, 0, "", "InfoAddDlg", "EditAIM", G::ControlValue},
    {"Information", "IRC", T::String, 0, "", "InfoAddDlg", "EditIRC", G::ControlValue},
    {"Meta", "Source", T::Int, 0, nullptr, "Form1", "SelectMetaSource", G::ControlValue},
    {"Meta", "AutoSend", T::Bool, 1, nullptr, "Form1", "ButtonSendMetaAuto", G::ControlValue},
    {"Meta", "UseCustomURL", T::Bool, 0, nullptr, "CustomMetaDataDlg", "RadioURL", G::ControlValue},
    {"Meta", "UseCustomFile", T::Bool, 0, nullptr, "CustomMetaDataDlg", "RadioFile", G::ControlValue},
    {"Meta", "UseCustomWindowClass", T::Bool, 0, nullptr, "CustomMetaDataDlg", "RadioWindowClass",
     G::ControlValue},
    {"Meta", "UseCustomDisable", T::Bool, 1, nullptr, "CustomMetaDataDlg", "RadioDisabled", G::ControlValue},
    {"Meta", "CustomURL", T::String, 0, "http://", "CustomMetaDataDlg", "EditURL", G::ControlValue},
    {"Meta", "CustomFile", T::String, 0, "", "CustomMetaDataDlg", "EditFile", G::ControlValue},
    {"Meta", "CustomWindowClass", T::String, 0, "", "CustomMetaDataDlg", "EditWindowClass", G::ControlValue},
    {"Meta", "Charset", T::String, 0, "UTF-8", nullptr, nullptr, G::MetaCharset},
    {"Meta", "TitleDelay", T::Int, 0, nullptr, nullptr, nullptr, G::TitleDelay},
    {"Meta", "InStreamTitle", T::String, 0, "", nullptr, nullptr, G::InStreamTitle},
    {"Meta", "Players", T::String, 0, "", "Form1", "EditMetaPlayers", G::ControlValue},
    {"Meta", "WindowClass", T::String, 0, "", "Form1", "EditMetaWindowClass", G::ControlValue},
    {"Effect", "HotKey1", T::String, 0, "Q", "Form1", "EffectHotKey1", G::ControlValue},
    {"Effect", "HotKey2", T::String, 0, "W", "Form1", "EffectHotKey2", G::ControlValue},
    {"Effect", "HotKey3", T::String, 0, "E", "Form1", "EffectHotKey3", G::ControlValue},
    {"Effect", "HotKey4", T::String, 0, "R", "Form1", "EffectHotKey4", G::ControlValue},
    {"Effect", "HotKey5", T::String, 0, "T", "Form1", "EffectHotKey5", G::ControlValue},
    {"Effect", "HotKey6", T::String, 0, "Y", "Form1", "EffectHotKey6", G::ControlValue},
    {"Effect", "HotKey7", T::String, 0, "U", "Form1", "EffectHotKey7", G::ControlValue},
    {"Effect", "HotKey8", T::String, 0, "I", "Form1", "EffectHotKey8", G::ControlValue},
    {"Effect", "HotKey9", T::String, 0, "O", "Form1", "EffectHotKey9", G::ControlValue},
    {"Effect", "OnAir", T::Bool, 1, nullptr, "Form1", "EffectOnAir", G::ControlValue},
    {"Effect", "HotEnable", T::Bool, 0, nullptr, "Form1", "EffectHotEnable", G::ControlValue},
    {"Directory", "ListURL", T::String, 0, "", nullptr, nullptr, G::DirectoryListURL},
    {"Directory", "TweetURL", T::String, 0, "https://twitter.com/intent/tweet?text=", nullptr, nullptr,
     G::TweetIntentURL},
    {"Directory", "VersionURL", T::String, 0, "", nullptr, nullptr, G::VersionFileURL},
    {"Directory", "MessageURL", T::String, 0, "", nullptr, nullptr, G::MessageFormURL},
    {"Directory", "MessagePass", T::String, 0, "", nullptr, nullptr, G::MessageFormPass},
    {"ETC", "NotVerCheck", T::Bool, 0, nullptr, nullptr, nullptr, G::SkipVersionCheck},
    {"ETC", "Language", T::String, 0, "Japanese.lng", nullptr, nullptr, G::LanguageFile},
    {"ETC", "FXLock", T::Bool, 0, nullptr, "Form1", "CheckFXLock", G::ControlValue},
    {"ETC", "VMixNextNone", T::Bool, 0, nullptr, "DialogSelectLoopback", "NextNone", G::ControlValue},
    {"ETC", "VMixLastID", T::String, 0, "", nullptr, nullptr, G::LoopbackLastID},
    {"ETC", "ConfirmStop", T::Bool, 1, nullptr, nullptr, nullptr, G::ConfirmStop},
    {"Window", "Placement", T::String, 0, "", nullptr, nullptr, G::WindowPlacement},
    {"Window", "FloatedPages", T::String, 0, "", nullptr, nullptr, G::FloatedPages},
    {"Window", "Queue", T::String, 0, "", nullptr, nullptr, G::QueuePlacement},
    {"ETC", "VMixWholeOutput", T::Bool, 0, nullptr, "DialogSelectLoopback", "WholeOutput", G::ControlValue},
    {"ETC", "VMixApps", T::String, 0, "", nullptr, nullptr, G::LoopbackApps},
    // Comma-separated process binaries or application names.
    // [Skype]: the call input of any call program (names table in docs/ARCHITECTURE.md)
    {"Skype", "CallPrograms", T::String, 0, "skypeforlinux,zoom,Discord,teams,jitsi,mumble", "Form1",
     "EditCallPrograms", G::ControlValue},
    {"Skype", "HearCaller", T::Bool, 1, nullptr, "Form1", "CheckHearCaller", G::ControlValue},
    {"Skype", "HearCallerVolume", T::Int, 100, nullptr, "Form1", "TrackHearCaller", G::ControlValue},
    {"Silence", "Enabled", T::Bool, 0, nullptr, "Form1", "CheckSilence", G::ControlValue},
    {"Silence", "Threshold", T::Int, -50, nullptr, "Form1", "SpinSilenceThreshold", G::ControlValue},
    {"Silence", "Seconds", T::Int, 20, nullptr, "Form1", "SpinSilenceSeconds", G::ControlValue},
    {"Silence", "Action", T::String, 0, "notify", "Form1", "ComboSilenceAction", G::SilenceAction},
    {"Silence", "BackupFile", T::String, 0, "", "Form1", "EditSilenceBackup", G::ControlValue},
};

// Looks up the row's form by name, then the control inside that form. A missing form or control is
// an error in the table rather than bad input. It therefore throws std::logic_error naming both,
// e.g. "Form1.MasterL", instead of handing back something a caller would write into.
TControl& controlOf(TControlModel& model, const TSettingEntry& e) {
    TForm* form = model.form(QString::fromLatin1(e.form));
    TControl* control = form ? form->find(QString::fromLatin1(e.control)) : nullptr;
    if (!control)
        throw std::logic_error(std::string("settings table names a missing control: ") + e.form + "." +
                               e.control);
    return *control;
}

} // namespace

// The span views the static array, which lives for the whole program, so callers may keep it.
std::span<const TSettingEntry> SettingsTable() {
    return kTable;
}

// The row's type picks the variant: Int gives intDefault, Bool gives intDefault compared with zero
// (1 → true), and String gives stringDefault decoded as UTF-8. The final return is reached only
// for a type value outside the enum.
QVariant settingDefault(const TSettingEntry& e) {
    switch (e.type) {
    case T::Int:
        return e.intDefault;
    case T::Bool:
        return e.intDefault != 0;
    case T::String:
        return QString::fromUtf8(e.stringDefault);
    }
    return {};
}

// Reads the value a save would write, with one case per target. Control-backed targets throw
// through controlOf when the row's control is missing. The other targets read model fields, some
// of them converted to the text the file stores.
QVariant settingValue(TControlModel& model, const TSettingEntry& e) {
    switch (e.target) {
    case G::ControlValue:
        return controlOf(model, e).settingValue();
    case G::ControlTag:
        // LiveIn is kept in SpeedMute's tag, so any nonzero tag reads as true.
        return controlOf(model, e).tag() != 0;
    case G::SavedInputDevice:
        return model.SavedInputDevice;
    case G::SkipVersionCheck:
        return model.SkipVersionCheck;
    case G::LanguageFile:
        return model.LanguageFile;
    case G::DirectoryListURL:
        return model.DirectoryListURL;
    case G::TweetIntentURL:
        return model.TweetIntentURL;
    case G::VersionFileURL:
        return model.VersionFileURL;
    case G::MessageFormURL:
        return model.MessageFormURL;
    case G::MessageFormPass:
        return model.MessageFormPass;
    case G::LoopbackLastID:
        return model.DialogSelectLoopback.LastID;
    case G::LoopbackApps:
        // Stored as one comma-separated text, which setSettingValue splits back into a list.
        return model.DialogSelectLoopback.LastApps.join(u',');
    case G::SilenceAction: {
        const int index = controlOf(model, e).settingValue().toInt();
        // Only indexes 1 and 2 pass; 0, -1 (no selection) or anything past the end give 0. The
        // file therefore always gets one of the three texts, e.g. index 2 writes "stop".
        return QString::fromLatin1(kSilenceActionTexts[index > 0 && index < kSilenceActions ? index : 0]);
    }
    case G::StallSeconds:
        return model.StallSeconds;
    case G::TitleDelay:
        return model.TitleDelaySeconds;
    case G::LimiterCeiling:
        // Written with one decimal place, so -1 becomes "-1.0", the same text as the row's
        // default.
        return QString::number(model.LimiterCeilingDb, 'f', 1);
    case G::Mp3Kbps:
        // Saves the selected item's text as a number ("128" → 128), not its position; a text that
        // is not a number gives 0.
        return model.Form1.EncodeBrate.selectedText().toInt();
    case G::MetaCharset:
        // QList::value returns an empty string for an out-of-range index. No selection (-1)
        // therefore saves an empty charset, which setSettingValue turns into item 0 when no item
        // matches it.
        return model.Form1.SelectMetaCharset.items().value(model.Form1.SelectMetaCharset.itemIndex());
    case G::WindowPlacement:
        return model.WindowPlacement;
    case G::ConfirmStop:
        return model.ConfirmStop;
    case G::FloatedPages:
        return model.FloatedPages;
    case G::QueuePlacement:
        return model.QueuePlacement;
    case G::KeepTitleAtEnd:
        return model.KeepTitleAtEnd;
    case G::FormatSetting:
        return controlOf(model, e).settingValue();
    case G::OpusSignal: {
        const int index = controlOf(model, e).settingValue().toInt();
        // The clamp keeps the index within the three names: a negative index saves "auto", and one
        // past the end saves "voice".
        return QString::fromLatin1(
            kOpusSignalNames[size_t(std::clamp(index, 0, int(kOpusSignalNames.size()) - 1))]);
    }
    case G::InStreamTitle:
        // Unset saves an empty text, so the three states "1", "0" and empty survive a round trip
        // through setSettingValue.
        return model.InStreamTitle ? QString::number(*model.InStreamTitle ? 1 : 0) : QString();
    }
    return {};
}

// Writes a value, usually from settingDefault or settingFromText, into the place the row's target
// names. No input is rejected: each case turns it into a usable value. The limiter ceiling, format
// settings and Opus signal also append a "[Section] Key=old → new" line to model.AdjustedSettings.
void setSettingValue(TControlModel& model, const TSettingEntry& e, const QVariant& value) {
    switch (e.target) {
    case G::ControlValue:
        controlOf(model, e).setSettingValue(value);
        break;
    case G::ControlTag:
        // Any value that converts to true stores tag 1; anything else stores 0.
        controlOf(model, e).setTag(value.toBool() ? 1 : 0);
        break;
    case G::SavedInputDevice:
        model.SavedInputDevice = value.toString();
        break;
    case G::SkipVersionCheck:
        model.SkipVersionCheck = value.toBool();
        break;
    case G::LanguageFile:
        model.LanguageFile = value.toString();
        break;
    case G::ConfirmStop:
        model.ConfirmStop = value.toBool();
        break;
    case G::WindowPlacement:
        model.WindowPlacement = value.toString();
        break;
    case G::FloatedPages:
        model.FloatedPages = value.toString();
        break;
    case G::QueuePlacement:
        model.QueuePlacement = value.toString();
        break;
    case G::KeepTitleAtEnd:
        model.KeepTitleAtEnd = value.toBool();
        break;
    case G::DirectoryListURL:
        model.DirectoryListURL = value.toString();
        break;
    case G::TweetIntentURL:
        model.TweetIntentURL = value.toString();
        break;
    case G::VersionFileURL:
        model.VersionFileURL = value.toString();
        break;
    case G::MessageFormURL:
        model.MessageFormURL = value.toString();
        break;
    case G::MessageFormPass:
        model.MessageFormPass = value.toString();
        break;
    case G::LoopbackLastID:
        model.DialogSelectLoopback.LastID = value.toString();
        break;
    case G::LoopbackApps:
        // Empty parts are dropped, so "a,,b" gives two applications and an empty text gives an
        // empty list.
        model.DialogSelectLoopback.LastApps = value.toString().split(u',', Qt::SkipEmptyParts);
        break;
    case G::SilenceAction: {
        // An unknown text is the default action, as a missing key would be.
        int index = 0;
        // Matches case-insensitively after trimming, so " Backup" selects index 1. The texts are
        // distinct, so at most one of them matches.
        for (int i = 0; i < kSilenceActions; ++i)
            if (value.toString().trimmed().compare(QLatin1String(kSilenceActionTexts[i]),
                                                   Qt::CaseInsensitive) == 0)
                index = i;
        controlOf(model, e).setSettingValue(index);
        break;
    }
    case G::StallSeconds:
        // Out-of-range values are pulled to the nearer end without an AdjustedSettings entry, e.g.
        // 0 becomes 1 and 5000 becomes 3600. A non-number converts to 0 and so becomes 1.
        model.StallSeconds = std::clamp(value.toInt(), kMinStallSeconds, kMaxStallSeconds);
        break;
    case G::TitleDelay:
        // Negative delays become 0, and larger values are held at kMaxTitleDelaySeconds, also
        // without a record.
        model.TitleDelaySeconds = std::clamp(value.toInt(), 0, kMaxTitleDelaySeconds);
        break;
    case G::LimiterCeiling: {
        bool number = false;
        // The text is parsed, not the variant, so the row's default "-1.0" and a text from an ini
        // file take the same path.
        const double asked = value.toString().trimmed().toDouble(&number);
        const double used =
            number ? std::clamp(asked, kMinLimiterCeilingDb, kMaxLimiterCeilingDb) : kDefaultLimiterCeilingDb;
        // Worked cases: "-20" becomes -12.0 and logs "[Limiter] Ceiling=-20 → -12.0"; "abc" is no
        // number, becomes -1.0 and is logged; "-3" is kept with no log.
        if (!number || used != asked)
            model.AdjustedSettings << QStringLiteral("[Limiter] Ceiling=%1 → %2")
                                          .arg(value.toString(), QString::number(used, 'f', 1));
        model.LimiterCeilingDb = used;
        break;
    }
    case G::Mp3Kbps:
        // The file holds a rate in kbit/s, and Mp3BitrateItemOf turns that rate into EncodeBrate's
        // item index.
        model.Form1.EncodeBrate.setItemIndex(Mp3BitrateItemOf(value.toInt()));
        break;
    case G::FormatSetting: {
        // The row's control name selects the range, e.g. "OpusBitrate" gives 6..256 with default
        // 96.
        const TFormatSetting* setting = FormatSettingOfControl(e.control);
        bool number = false;
        const int asked = value.toString().trimmed().toInt(&number);
        // A non-number takes the setting's default before clamping. Without a known setting, the
        // parsed number is used as it is. E.g. "300" for Opus Bitrate becomes 256.
        const int used =
            setting ? ClampFormatSetting(*setting, number ? asked : setting->defaultValue) : asked;
        // Logs e.g. "[Opus] Bitrate=300 → 256". The row's own default 96 converts to the text "96"
        // and passes without a log.
        if (!number || used != asked)
            model.AdjustedSettings << QStringLiteral("[%1] %2=%3 → %4")
                                          .arg(QLatin1String(e.section), QLatin1String(e.key),
                                               value.toString())
                                          .arg(used);
        controlOf(model, e).setSettingValue(used);
        break;
    }
    case G::OpusSignal: {
        // Trimmed and lowercased, so " Music" matches "music" at index 1.
        const QString word = value.toString().trimmed().toLower();
        int index = -1;
        for (size_t i = 0; i < kOpusSignalNames.size(); ++i)
            if (word == QLatin1String(kOpusSignalNames[i])) index = int(i);
        // An unknown word is logged as changed to "auto", and the max below gives the control
        // index 0.
        if (index < 0)
            model.AdjustedSettings << QStringLiteral("[%1] %2=%3 → %4")
                                          .arg(QLatin1String(e.section), QLatin1String(e.key),
                                               value.toString(), QLatin1String(kOpusSignalNames[0]));
        controlOf(model, e).setSettingValue(std::max(index, 0));
        break;
    }
    case G::InStreamTitle: {
        const QString text = value.toString().trimmed();
        // Only an exact "1" or "0" after trimming sets a choice. Anything else, empty included,
        // clears it, and TitleRoute then uses the format's own route.
        model.InStreamTitle = text == QLatin1String("1")   ? std::optional<bool>(true)
                              : text == QLatin1String("0") ? std::optional<bool>(false)
                                                           : std::nullopt;
        break;
    }
    case G::MetaCharset: {
        // An unknown name falls back to UTF-8, what every server reads.
        TComboBox& combo = model.Form1.SelectMetaCharset;
        // Index 0 stays when no item matches case-insensitively; when several items match, the
        // last one wins.
        int index = 0;
        for (int k = 0; k < combo.items().size(); ++k)
            if (combo.items()[k].compare(value.toString().trimmed(), Qt::CaseInsensitive) == 0) index = k;
        combo.setItemIndex(index);
        break;
    }
    }
}

// Joins section and key with a dot, e.g. "Encode.BitrateKbps".
QString settingName(const TSettingEntry& e) {
    return QString::fromLatin1(e.section) + u'.' + QString::fromLatin1(e.key);
}

// Int and Bool texts are parsed as integers after trimming. A text that is no integer, such as
// "true" or an empty text, gives the row's default. For Bool any nonzero number is true, so "2"
// reads as true. String texts are returned untrimmed.
QVariant settingFromText(const TSettingEntry& e, const QString& text) {
    switch (e.type) {
    case T::Int:
    case T::Bool: {
        bool ok = false;
        const int n = text.trimmed().toInt(&ok);
        if (!ok) return settingDefault(e);
        return e.type == T::Int ? QVariant(n) : QVariant(n != 0);
    }
    case T::String:
        return text;
    }
    return {};
}

// Every row goes through setSettingValue, so defaults meet the same clamping and lookups as loaded
// values. A row naming a control the model lacks throws here.
void ApplySettingDefaults(TControlModel& model) {
    for (const TSettingEntry& e : SettingsTable())
        setSettingValue(model, e, settingDefault(e));
}

} // namespace kz
