#include "app/form1.h"

#include "core/errorpath.h"
#include "core/ini.h"
#include "settings/listfiles.h"
#include "settings/settingstable.h"

#include <QDir>

namespace kz {

TForm1::TForm1(const QString& programFolder, IDialogs& dialogs, IErrorDisplay& errorDisplay, QObject* parent)
    : QObject(parent), Broadcaster(Model, Messages, dialogs), m_programFolder(programFolder), m_dialogs(dialogs),
      m_errorDisplay(errorDisplay) {
    if (!m_programFolder.endsWith(u'/')) m_programFolder += u'/';
    ErrorPath::install([this](const std::exception& e) { ApplicationEvents1Exception(e); });
}

TForm1::~TForm1() {
    FormDestroy();
    ErrorPath::install({});
}

void TForm1::FormCreate() {
    ApplySettingDefaults(Model);
    TMainForm& f = Model.Form1;
    if (const auto genres = ReadListFile(m_programFolder + QStringLiteral("Genre.ini"))) f.EditGenre.setItems(*genres);
    if (const auto servers = ReadListFile(m_programFolder + QStringLiteral("Servers.ini"))) f.EditServer.setItems(*servers);
    if (const auto words = ReadListFile(m_programFolder + QStringLiteral("MountDictionary.ini"))) Model.MountDictionary = *words;

    // Languages: the .lng files of the program folder, the saved one chosen when present.
    QStringList languages = QDir(m_programFolder).entryList({QStringLiteral("*.lng")}, QDir::Files, QDir::Name);
    f.ComboLanguage.setItems(languages);
    f.ComboLanguage.setItemIndex(0);
    if (const int saved = languages.indexOf(Model.LanguageFile); saved >= 0) f.ComboLanguage.setItemIndex(saved);
    if (f.ComboLanguage.itemIndex() < 0) f.ComboLanguage.setItemIndex(languages.indexOf(QStringLiteral("Japanese.lng")));
    ComboLanguageChange();

    Broadcaster.GroupRadioTypeClick(false);
    Broadcaster.EditDJChange();
}

void TForm1::ComboLanguageChange() {
    const QString name = Model.Form1.ComboLanguage.text();
    const TIniFile file = name.isEmpty() ? TIniFile() : TIniFile::load(m_programFolder + name);
    Messages.loadFrom(file);
}

void TForm1::FormShowed() {}

bool TForm1::FormCloseQuery() {
    if (!m_dialogs.askYesNo(Messages.text("MSG_CONFIRM_EXIT"), Messages.text("MSG_CONFIRM"), DialogIcon::Question))
        return false;
    if (Broadcaster.connection().isOpen())
        return m_dialogs.askYesNo(Messages.text("MSG_CONFIRM_EXIT2"), Messages.text("MSG_CONFIRM"),
                                  DialogIcon::Question);
    return true;
}

void TForm1::FormDestroy() {
    if (m_destroyed) return;
    m_destroyed = true;
    Broadcaster.Timer7.stop();
    if (Broadcaster.isActive()) Broadcaster.FinalBroadcast();
}

void TForm1::ApplicationEvents1Exception(const std::exception& e) {
    const QString text = errorMessage(e);
    if (dynamic_cast<const ESocketError*>(&e)) Broadcaster.HandleSocketError(text);
    m_errorDisplay.showError(text);
}

} // namespace kz
