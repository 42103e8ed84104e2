#pragma once
// The items of a choice (a list, a radio group, a tab set) as the remote control names them: by
// index, by their text in either shipped language (English.lng, Japanese.lng of the program folder,
// whatever language the run shows) or by a name that is the same in every language: the English
// text in lower case with each run of other characters as one "-" ("Stereo" -> "stereo",
// "Playing player (MPRIS)" -> "playing-player-mpris"). Items no language file names (devices, files)
// take their name from their own text.
//
// Threads: main thread only.
#include <QString>
#include <QStringList>

#include <map>
#include <optional>

namespace kz {

class TControl;
class TItemsControl;

// The language-independent name of an item's English text.
QString ChoiceName(const QString& englishText);

class TChoiceNames {
public:
    explicit TChoiceNames(QString programFolder) : m_programFolder(std::move(programFolder)) {}

    // The item's names, in the items' order.
    QStringList names(const TItemsControl& control);
    // The item that `value` names: its index, its text in the run's or a shipped language, its
    // name, or the first whole words of one name alone (texts and names without case); nothing for
    // none.
    std::optional<int> itemOf(const TItemsControl& control, const QString& value);

private:
    // The control's item texts in a language file (empty when the file does not name them).
    QStringList itemsIn(const QString& languageFile, const TControl& control);

    QString m_programFolder;
    std::map<QString, std::map<QString, QStringList>> m_files; // file -> "form.control" lower-cased -> texts
};

} // namespace kz
