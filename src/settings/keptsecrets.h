#pragma once
// The passwords of setting.ini ([Server] Password, [Directory] MessagePass, and each section's
// Password wherever one is added) kept in the desktop's keyring where one answers: the file then
// holds an empty value with "<Key>InKeyring=1" beside it. Without a keyring, or when it refuses,
// the file keeps the password as before (written 0600, settingsfile.h).
//
// Threads: main thread only.
#include <QMap>
#include <QSet>
#include <QString>

#include <optional>
#include <vector>

namespace kz {

class ISecretStore;
class TIniFile;

// The entry's key in the keyring: the program folder and the setting, so that two program folders
// never share an entry. Keyring managers label every entry "Kazaguru" and show this key in its
// details ("/home/dj/.local/share/kazaguru [Server] Password").
QString SecretStoreKey(const QString& programFolder, const QString& section, const QString& key);
// The flag beside a password in its section: "PasswordInKeyring" for "Password".
QString InKeyringFlag(const QString& key);

// A password the load could not bring back: its field stays empty until the DJ types it again.
struct TUnreadSecret {
    QString section;
    QString key;
    bool noEntry = false; // the keyring answered without the entry; else no keyring answered
};

class TKeptSecrets {
public:
    explicit TKeptSecrets(const QString& programFolder) : m_programFolder(programFolder) {}
    void setStore(ISecretStore* store) { m_store = store; }
    // Before a load: forgets what the last one found.
    void clear();

    // The password of section/key when the file says the keyring holds it (empty when it cannot be
    // read; then it joins unread()); nothing when the file holds it itself.
    std::optional<QString> read(const TIniFile& file, const QString& section, const QString& key);
    // Puts value where it belongs: into the keyring, the file keeping an empty value and the flag;
    // without a keyring that takes it, into the file. An unread password nobody typed again keeps
    // its flag and its entry, so a keyring that was only locked still has it next time.
    void write(TIniFile& file, const QString& section, const QString& key, const QString& value);

    const std::vector<TUnreadSecret>& unread() const { return m_unread; }
    // A password still in the file that the keyring would take: the next save moves it.
    bool movePending() const { return !m_pendingMoves.isEmpty(); }

private:
    bool storeAvailable() const;

    QString m_programFolder;
    ISecretStore* m_store = nullptr;
    QMap<QString, QString> m_inStore; // by keyring entry: what it holds, as read or written in this run
    QSet<QString> m_unresolved;       // entries whose password the load could not read
    QSet<QString> m_pendingMoves;     // entries whose password the file still holds
    std::vector<TUnreadSecret> m_unread;
};

} // namespace kz
