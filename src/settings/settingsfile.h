#pragma once
// Persistence of the settings: "setting.ini" (through the settings table), the feed list
// "RSSData/index.ini", the presets "presets.ini" and the three list files, all in the program folder.
//
// Threads: main thread only. The feed list is read before the feed fetcher starts; a save takes
// a copy of it under the list's own lock, so the fetcher may run meanwhile.
#include "settings/keptsecrets.h"
#include "settings/rsslist.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>

namespace kz {

class IDialogs;
class ISecretStore;
class TControlModel;
class TIniFile;
class TMessages;

// Section name of a feed in "index.ini": MD5 of title + ":" + host as 32 lower-case hex digits.
// Section names are only written, never matched on reading.
QString FeedSectionName(const TRSSData& feed);

// The writability probe: copies "Empty.ini" to "Empty2.ini" in the program folder and removes the
// copy again. False when the copy fails, a missing "Empty.ini" included.
bool CanSaveSettings(const QString& programFolder);

class TSettingsStore {
public:
    // Handlers of other parts that a load runs, once they exist.
    struct THandlers {
        std::function<void()> InternalInButtonClick; // after [SourceMutes] InternalIn is set
        std::function<void()> EncodeSRateChange;     // after setting.ini has been read
    };

    TSettingsStore(TControlModel& model, const TMessages& messages, IDialogs& dialogs,
                   const QString& programFolder);

    void setHandlers(THandlers handlers) { m_handlers = std::move(handlers); }
    // The desktop's keyring for the passwords (keptsecrets.h); none: the files keep them. Set
    // before the load.
    void setSecretStore(ISecretStore* store) { m_secrets.setStore(store); }
    const QString& programFolder() const { return m_programFolder; }
    QString feedFolder() const { return m_programFolder + QStringLiteral("RSSData/"); }

    // Reads the list files, setting.ini, index.ini and presets.ini into the model, in that order.
    // A file that cannot be read stops the load there with a TKazaguruError; what was not read yet
    // keeps its form value, and SaveSettings leaves the files that were not read untouched.
    void LoadSettings();
    // Writes setting.ini (unknown sections and keys kept), index.ini and presets.ini. Every file is
    // attempted; failures are reported together afterwards as one TKazaguruError.
    void SaveSettings();
    // Between start and close: writes only the files whose content changed since the last save
    // (or since RememberSaved). Failures as SaveSettings; files the load did not read stay as
    // they are without a word (SaveSettings says it at the close).
    void SaveChangedSettings();
    // What the model holds now counts as saved: called once the start has put its values in.
    void RememberSaved();
    // Something SaveChangedSettings would write. Builds the files in memory; reads no disk.
    bool HasUnsavedChanges() const;
    bool CanSaveSettings() const { return kz::CanSaveSettings(m_programFolder); }
    // The files the last load found readable by others and narrowed to the DJ alone (0600), by
    // name; every file of settings is written 0600.
    const QStringList& narrowedFiles() const { return m_narrowedFiles; }
    // The passwords the last load found in a keyring that could not give them back, in the
    // language's words (MSG_PASSWORD_NOT_IN_KEYRING, MSG_KEYRING_UNAVAILABLE); never a password.
    QStringList unreadPasswordNotices() const;
    // The server's password is one of them: a start would be refused.
    bool serverPasswordUnread() const;
    // "今すぐ設定保存": saves when the folder is writable, and tells the DJ either way.
    void ButtonSaveSettingClick();

private:
    enum StoredFile { kSettingFile = 1, kFeedFile = 2, kPresetFile = 4 };

    QString settingPath() const { return m_programFolder + QStringLiteral("setting.ini"); }
    QString feedPath() const { return feedFolder() + QStringLiteral("index.ini"); }
    QString presetPath() const { return m_programFolder + QStringLiteral("presets.ini"); }

    // A damaged file is copied aside before anything may overwrite it; the DJ is told at the end
    // of the load.
    // False when it is damaged and no copy could be made: then it must not be written over.
    bool keepIfDamaged(const QString& path);
    void readListFiles();
    void readSettingFile();
    // A file written before the MP3 rate was stored in kbit/s names it by its list position.
    void readOldMp3Bitrate(const TIniFile& file);
    void readFeeds();
    void readPresets();
    QString saveSettingFile();
    QString saveFeeds();
    QString savePresets();
    // The errors of the files it tried; changedOnly: those that differ from the last save.
    QStringList saveFiles(bool changedOnly);
    void writeSettingEntries(TIniFile& file) const;
    void writeFeedSections(TIniFile& file) const;
    // The program's part of a file as the model holds it now (without what a file on disk keeps of
    // other versions): equal bytes, nothing to save.
    QByteArray fingerprint(StoredFile file) const;

    TControlModel& m_model;
    const TMessages& m_messages;
    IDialogs& m_dialogs;
    QString m_programFolder;
    THandlers m_handlers;
    int m_unreadFiles = 0; // StoredFile bits a failed load did not reach
    QStringList m_damagedNotices;
    QStringList m_narrowedFiles;
    TKeptSecrets m_secrets;
    QMap<int, QByteArray> m_saved; // by StoredFile: the fingerprint last written or remembered
};

} // namespace kz
