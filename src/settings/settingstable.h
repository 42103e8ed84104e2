#pragma once
// The keys of setting.ini as one declarative table: section, key, type, default, the control (or
// stored value) it fills, and the range. Defaults applied from this table are what a first start
// shows; loading and saving walk the same table in its order.
#include <QString>
#include <QVariant>
#include <span>

namespace kz {

class TControlModel;
class TControl;

// Host name of the service's default source server: the first entry of the shipped server list.
inline constexpr const char* kDefaultSourceServer = "localhost";
inline constexpr const char* kDefaultPassword = "qmrtz";

// The range of [Server] StallSeconds; a value outside it is taken as the nearer end.
// [Limiter] Ceiling, dBTP.
inline constexpr double kMinLimiterCeilingDb = -12.0;
inline constexpr double kMaxLimiterCeilingDb = 0.0;
inline constexpr double kDefaultLimiterCeilingDb = -1.0;
inline constexpr int kMinStallSeconds = 1;
inline constexpr int kMaxStallSeconds = 3600;

enum class SettingType { Int, Bool, String };

// Where a key's value lives, when it is not simply a control's value.
enum class SettingTarget {
    ControlValue, // the control's own value (text, index, position, flag)
    ControlTag,   // the control's tag (LiveIn waits in SpeedMute's tag until the window shows)
    SavedInputDevice,
    SkipVersionCheck,
    LanguageFile,
    LoopbackLastID,
    DirectoryListURL,
    TweetIntentURL,
    VersionFileURL,
    MessageFormURL,
    MessageFormPass,
    LoopbackApps,  // [ETC] VMixApps: the applications chosen last, comma-separated
    SilenceAction, // ComboSilenceAction's index, stored as kSilenceActionTexts' text
    StallSeconds,
    TitleDelay,
    LimiterCeiling, // [Limiter] Ceiling: a dBTP figure with a decimal
    Mp3Kbps,        // [Encode] BitrateKbps: EncodeBrate's rate in kbit/s, not its position
    MetaCharset,    // [Meta] Charset: SelectMetaCharset's item, by its text
    WindowPlacement,
    FloatedPages,
    QueuePlacement,
    KeepTitleAtEnd,
    ConfirmStop,
    FormatSetting, // a format's own setting ([Opus] Bitrate): its spin box, the range the row gives
    OpusSignal,    // [Opus] Signal: OpusSignal's item, stored as kOpusSignalNames' word
    InStreamTitle, // [Meta] InStreamTitle: "1", "0" or empty (as the format's row says)
};

// [Silence] Action's texts, in ComboSilenceAction's order.
inline constexpr const char* kSilenceActionTexts[] = {"notify", "backup", "stop"};

struct TSettingEntry {
    const char* section;
    const char* key;
    SettingType type;
    int intDefault;            // Int and Bool
    const char* stringDefault; // String (UTF-8)
    const char* form;          // form of the control, or nullptr
    const char* control;       // control name, or nullptr
    SettingTarget target;
};

std::span<const TSettingEntry> SettingsTable();

// The default value of an entry as a variant of its type.
QVariant settingDefault(const TSettingEntry& entry);
// Reads and writes an entry's value in the model.
QVariant settingValue(TControlModel& model, const TSettingEntry& entry);
void setSettingValue(TControlModel& model, const TSettingEntry& entry, const QVariant& value);
// Puts every default of the table into the model, in table order.
void ApplySettingDefaults(TControlModel& model);
// An entry's name in a language file's [Defaults] and in TControlModel::DefaultedSettings.
QString settingName(const TSettingEntry& entry);
// A text (of an ini file) as the entry's type.
QVariant settingFromText(const TSettingEntry& entry, const QString& text);

} // namespace kz
