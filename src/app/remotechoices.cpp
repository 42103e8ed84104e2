/*
 * Maps the items of a choice control to remote names and back. itemsIn reads each language file
 * once per TChoiceNames and caches all its entries under lower-case "form.control" keys. names and
 * itemOf both draw on that cache, and both turn texts into names with ChoiceName.
 */
#include "app/remotechoices.h"

#include "core/ini.h"
#include "settings/controls.h"
#include "settings/language.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace kz {

// Only ASCII letters and digits survive, after lowering: "Playing player (MPRIS)" becomes
// "playing-player-mpris-" and then loses its trailing "-". A text with no such characters gives an
// empty name.
QString ChoiceName(const QString& englishText) {
    static const QRegularExpression others(QStringLiteral("[^a-z0-9]+"));
    QString name = englishText.toLower().replace(others, QStringLiteral("-"));
    while (name.startsWith(u'-'))
        name.remove(0, 1);
    while (name.endsWith(u'-'))
        name.chop(1);
    return name;
}

QStringList TChoiceNames::itemsIn(const QString& languageFile, const TControl& control) {
    auto file = m_files.find(languageFile);
    if (file == m_files.end()) {
        // Read once a run: the shipped files do not change under a running program.
        std::map<QString, QStringList> texts;
        const TIniFile ini = TIniFile::load(m_programFolder + u'/' + languageFile);
        for (const QString& section : ini.sections()) {
            const QStringList lines = ini.sectionLines(section);
            // Starts at 1, so the section's first line is never read as an entry.
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const qsizetype eq = lines[i].indexOf(u'=');
                // Skips lines with no "=", lines whose key would be empty ("=x"), and ";"
                // comments.
                if (eq <= 0 || lines[i].startsWith(u';')) continue;
                // The key is lower-cased, so keys differing only in case collide and the later
                // line wins.
                texts[(section + u'.' + lines[i].left(eq).trimmed()).toLower()] =
                    SplitLanguageTexts(lines[i].mid(eq + 1).trimmed());
            }
        }
        // The map is cached even when it is empty, so a file that yields no entries is not read
        // again.
        file = m_files.emplace(languageFile, std::move(texts)).first;
    }
    const auto it = file->second.find((control.form().name() + u'.' + control.name()).toLower());
    if (it == file->second.end()) return {};
    // A radio group's first text is its caption.
    return control.kind() == ControlKind::RadioGroup ? it->second.mid(1) : it->second;
}

QStringList TChoiceNames::names(const TItemsControl& control) {
    const QStringList english = itemsIn(QStringLiteral("English.lng"), control);
    QStringList names;
    for (qsizetype i = 0; i < control.items().size(); ++i)
        names << ChoiceName(english.size() == control.items().size() ? english[i] : control.items()[i]);
    return names;
}

std::optional<int> TChoiceNames::itemOf(const TItemsControl& control, const QString& value) {
    const QString v = value.trimmed();
    const qsizetype count = control.items().size();
    bool isNumber = false;
    // A number is only ever an index from -1 to count-1. On a 5-item list "7" gives nothing; it is
    // never matched as an item's text.
    if (const int n = v.toInt(&isNumber); isNumber)
        return n >= -1 && n < count ? std::optional<int>(n) : std::nullopt;
    const auto find = [&](const QStringList& texts) -> std::optional<int> {
        // A list whose length differs from the items could map a text to the wrong index, so it
        // never matches.
        if (texts.size() != count) return std::nullopt;
        for (qsizetype i = 0; i < count; ++i)
            if (texts[i].compare(v, Qt::CaseInsensitive) == 0) return int(i);
        return std::nullopt;
    };
    // Tried in order: the control's own texts, English, Japanese, then the names. The first list
    // that matches decides.
    for (const QStringList& texts : {control.items(), itemsIn(QStringLiteral("English.lng"), control),
                                     itemsIn(QStringLiteral("Japanese.lng"), control), names(control)})
        if (const auto at = find(texts)) return at;
    // The first words of one name ("internal" for "internal-player"), where no other name begins so.
    const QString start = ChoiceName(v) + u'-';
    const QStringList all = names(control);
    std::optional<int> only;
    for (qsizetype i = 0; i < count; ++i)
        if (all[i].startsWith(start)) {
            if (only) {
                only.reset();
                break;
            }
            only = int(i);
        }
    // An empty ChoiceName gives start "-". The size check refuses it, so blank or punctuation-only
    // input never picks an item.
    if (only && start.size() > 1) return only;
    // The language list shows language names; its files keep their names ("English.lng", "English").
    if (control.name() == u"ComboLanguage") {
        const QStringList files = LanguageFilesIn(m_programFolder);
        QStringList stems;
        for (const QString& file : files)
            stems << QFileInfo(file).completeBaseName();
        for (const QStringList& texts : {files, stems})
            if (const auto at = find(texts)) return at;
    }
    return std::nullopt;
}

} // namespace kz
