#pragma once
// Language files ("*.lng" in the program folder): the font of the main window, the message texts,
// the texts of the main window and two of its dialogs, addressed by component name, and the
// defaults of a new program folder that are words of the language (the DJ name).
//
// Threads: main thread only.
#include <QString>
#include <QStringList>

namespace kz {

class TControlModel;
class TIniFile;
class TMessages;

inline constexpr const char* kDefaultFontName = "MS UI Gothic";

// The caption of a toggle: the stem from the language file, then " ON" or " OFF".
QString ToggleCaption(const QString& stem, bool down);
// The texts of a window line's value: split at every ";", empty texts between two ";" included;
// a ";" at the very end adds nothing, and an empty value holds no text.
QStringList SplitLanguageTexts(const QString& value);
// The language files of a program folder (not its sub-folders), by file name.
QStringList LanguageFilesIn(const QString& programFolder);
// The name a language file gives its language ([Language] Name), else its base name.
QString LanguageNameOf(const QString& path);

class TLanguages {
public:
    TLanguages(TControlModel& model, TMessages& messages, const QString& programFolder);

    // Fills `ComboLanguage` with the names of the languages of the program folder's "*.lng" files
    // and chooses the first, then the saved `LanguageFile`, else "Japanese.lng".
    void FillComboLanguage();
    // Applies the file chosen in `ComboLanguage` and keeps its name in `LanguageFile`; a missing
    // file applies as an empty one. A file that cannot be read raises a TKazaguruError and changes
    // nothing.
    void ComboLanguageChange();
    // The file behind each item of `ComboLanguage`.
    const QStringList& files() const { return m_files; }
    // Applies a language file already read: font, messages, window texts, toggle captions, and
    // its defaults ([Defaults], by "Section.Key" of setting.ini) where a default is still shown
    // (TControlModel::DefaultedSettings); a key it does not name shows the built-in default.
    void applyLanguage(const TIniFile& file);

private:
    void applyDefaults(const TIniFile& file);
    void applyWindow(const QString& formName, const QStringList& lines);

    TControlModel& m_model;
    TMessages& m_messages;
    QString m_programFolder;
    QStringList m_files;
};

} // namespace kz
