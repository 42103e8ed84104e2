/*
 * Finds the language files of the program folder and applies the chosen one to the control model.
 * FillComboLanguage lists the "*.lng" files in m_files, parallel to the combo's items, so it must
 * run before ComboLanguageChange can map an item to a file. ComboLanguageChange loads that file
 * and calls applyLanguage. applyLanguage sets the font, genre list file and language code, then
 * the messages, the window texts through applyWindow, the toggle captions, and last the shown
 * defaults through applyDefaults. The messages are loaded before the captions are built, since the
 * captions read them.
 */
#include "settings/language.h"

#include "core/errors.h"
#include "core/ini.h"
#include "settings/controlmodel.h"
#include "settings/listfiles.h"
#include "settings/messages.h"
#include "settings/settingstable.h"

#include <QDir>
#include <QFileInfo>

namespace kz {

QString ToggleCaption(const QString& stem, bool down) {
    return stem + (down ? QStringLiteral(" ON") : QStringLiteral(" OFF"));
}

// Example: "A;;B;" splits into "A", "", "B", "", and the trailing empty one is dropped, leaving
// three texts; ";" alone gives one empty text.
QStringList SplitLanguageTexts(const QString& value) {
    if (value.isEmpty()) return {};
    QStringList texts = value.split(u';');
    if (value.endsWith(u';')) texts.removeLast();
    return texts;
}

QStringList LanguageFilesIn(const QString& programFolder) {
    // Only plain files directly in the folder, sorted by name, so the combo's order follows file
    // names.
    return QDir(programFolder).entryList({QStringLiteral("*.lng")}, QDir::Files, QDir::Name);
}

QString LanguageNameOf(const QString& path) {
    const QString name = TIniFile::load(path).readString(QStringLiteral("Language"), QStringLiteral("Name"));
    // Example: "English.lng" without a [Language] Name shows as "English".
    return name.isEmpty() ? QFileInfo(path).completeBaseName() : name;
}

TLanguages::TLanguages(TControlModel& model, TMessages& messages, const QString& programFolder)
    : m_model(model), m_messages(messages),
      m_programFolder(programFolder.endsWith(u'/') ? programFolder : programFolder + u'/') {}

void TLanguages::FillComboLanguage() {
    TComboBox& combo = m_model.Form1.ComboLanguage;
    m_files = LanguageFilesIn(m_programFolder);
    QStringList names;
    for (const QString& file : m_files)
        names << LanguageNameOf(m_programFolder + file);
    combo.setItemIndex(-1);
    combo.setItems(names);
    combo.setItemIndex(0);
    // The saved file wins over the first item only when it is still in the folder.
    if (const qsizetype saved = m_files.indexOf(m_model.LanguageFile); saved >= 0)
        combo.setItemIndex(int(saved));
    // indexOf gives -1 when "Japanese.lng" is not listed either.
    if (combo.itemIndex() < 0) combo.setItemIndex(int(m_files.indexOf(QStringLiteral("Japanese.lng"))));
}

void TLanguages::ComboLanguageChange() {
    const int item = m_model.Form1.ComboLanguage.itemIndex();
    // No item, or an index past m_files, gives an empty name and so an empty file: every message
    // becomes empty and the built-in defaults apply.
    const QString name = item >= 0 && item < m_files.size() ? m_files[item] : QString();
    QString error;
    const TIniFile file = name.isEmpty() ? TIniFile() : TIniFile::load(m_programFolder + name, &error);
    // The error is raised before anything is applied, so a failed read leaves the model as it was.
    if (!error.isEmpty()) throw TKazaguruError(error);
    applyLanguage(file);
    if (!name.isEmpty()) m_model.LanguageFile = name;
    // The genre field offers the language's genres.
    if (const auto genres = ReadListFile(m_programFolder + m_model.GenreListFile))
        m_model.Form1.EditGenre.setItems(*genres);
}

void TLanguages::applyLanguage(const TIniFile& file) {
    const QString font = file.readString(QStringLiteral("Font"), QStringLiteral("FontName"));
    m_model.FontName = font.isEmpty() ? QString::fromLatin1(kDefaultFontName) : font;
    // Only a file of the program folder itself is a genre list.
    const QString genres =
        QFileInfo(file.readString(QStringLiteral("Language"), QStringLiteral("GenreList"))).fileName();
    m_model.GenreListFile = genres.isEmpty() ? QStringLiteral("Genre.ini") : genres;
    const QString code = file.readString(QStringLiteral("Language"), QStringLiteral("Code"));
    m_model.LanguageCode = code.isEmpty() ? QStringLiteral("ja") : code;
    m_messages.loadFrom(file);
    // Each window's texts come from the section named after its form; a missing section gives no
    // lines and leaves the window unchanged.
    for (const char* window : {"Form1", "InfoAddDlg", "CustomMetaDataDlg", "AutoDestDlg",
                               "DialogSelectLoopback", "DestinationsDlg", "DestinationEditDlg"}) {
        const QString name = QString::fromLatin1(window);
        applyWindow(name, file.sectionLines(name));
    }
    TMainForm& f = m_model.Form1;
    const std::pair<TSpeedButton*, const char*> toggles[] = {
        {&f.SpeedMute, "MSG_BUTTON_LIVEIN"},
        {&f.InternalInButton, "MSG_BUTTON_PLAYER"},
        {&f.SkypeInButton, "MSG_BUTTON_SKYPE"},
        {&f.VirtualMixButton, "MSG_BUTTON_VMIX"},
    };
    // Each caption keeps the button's current state, so switching languages never flips a toggle's
    // shown ON or OFF.
    for (const auto& [button, stem] : toggles)
        button->setCaption(ToggleCaption(m_messages.text(stem), button->down()));
    f.ClipLamp.setHint(m_messages.text("MSG_CLIP_HINT"));
    applyDefaults(file);
}

void TLanguages::applyDefaults(const TIniFile& file) {
    const QString section = QStringLiteral("Defaults");
    for (const TSettingEntry& e : SettingsTable()) {
        const QString name = settingName(e);
        // DefaultedSettings maps a setting's name to the default last shown; a setting absent from
        // it, or whose value differs from it, is skipped.
        const auto shown = m_model.DefaultedSettings.find(name);
        // Only a default the DJ still sees: a value of the file or one the DJ set stays.
        if (shown == m_model.DefaultedSettings.end() || settingValue(m_model, e) != shown.value()) continue;
        const QVariant value = file.valueExists(section, name)
                                   ? settingFromText(e, file.readString(section, name))
                                   : settingDefault(e);
        setSettingValue(m_model, e, value);
        // Records the value actually set, so a later language switch still finds it unchanged and
        // may replace it.
        shown.value() = settingValue(m_model, e);
    }
}

void TLanguages::applyWindow(const QString& formName, const QStringList& lines) {
    TForm* form = m_model.form(formName);
    if (!form || lines.isEmpty()) return;
    // The first line of the section is the window's caption; for the main window it also becomes
    // the application title.
    form->setCaption(lines.front());
    if (form == &m_model.Form1) m_model.ApplicationTitle = lines.front();

    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString& line = lines[i];
        // Lines from the second on are "Name=texts"; empty lines, ";" comments and lines without
        // "=" are skipped.
        if (line.isEmpty() || line.startsWith(u';')) continue;
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0) continue;
        TControl* control = form->find(line.left(eq).trimmed());
        if (!control) continue;
        // Named in the file: the tooltip of the built-in language no longer fits.
        control->setHint(QString());
        const QStringList texts = SplitLanguageTexts(line.mid(eq + 1).trimmed());
        // An empty value keeps the control's current caption or items.
        if (texts.isEmpty()) continue;

        // Every control follows the window's font (`FontName`), so the kinds that take the
        // window's font name need nothing more here.
        switch (control->kind()) {
        case ControlKind::Panel:
        case ControlKind::BitButton:
        case ControlKind::SpeedButton:
        case ControlKind::Label:
        case ControlKind::Button:
        case ControlKind::CheckBox:
        case ControlKind::RadioButton:
        case ControlKind::GroupBox:
        case ControlKind::MenuItem:
            control->setCaption(texts.front());
            break;
        // Example: "種別;A;B" gives the caption "種別" and the items "A" and "B".
        case ControlKind::RadioGroup:
            if (auto* group = dynamic_cast<TItemsControl*>(control)) {
                group->setCaption(texts.front());
                group->setItems(texts.mid(1));
            }
            break;
        case ControlKind::ComboBox:
            // A combo box's items are replaced as a whole, which can change their count.
            if (auto* combo = dynamic_cast<TItemsControl*>(control)) combo->setItems(texts);
            break;
        case ControlKind::TabSet:
        case ControlKind::ListView: {
            // Page (or column) i takes text i; the rest keep theirs, texts beyond them are unused.
            auto* tabs = dynamic_cast<TItemsControl*>(control);
            if (!tabs) break;
            QStringList pages = tabs->items();
            // Example: five columns and three texts: columns 0 to 2 take the texts, columns 3 and
            // 4 keep theirs.
            for (qsizetype page = 0; page < pages.size() && page < texts.size(); ++page)
                pages[page] = texts[page];
            tabs->setItems(pages);
            break;
        }
        // Other kinds, such as edits, take no text from the file.
        default:
            break;
        }
    }
}

} // namespace kz
