/*
 * Decides for each password whether the keyring or setting.ini holds it, and remembers what each
 * load found so the next save can act on it. read() trusts the file first and asks the store only
 * when the flag is set and the file's value is empty. It records entries it could not read
 * (m_unresolved, m_unread) and passwords still in the file that a working store could take
 * (m_pendingMoves). write() uses these records: an unread entry saved empty keeps its flag, and
 * otherwise a value goes into the store when it accepts it, else into the file. clear() resets the
 * per-load records but keeps m_inStore.
 */
#include "settings/keptsecrets.h"

#include "core/ini.h"
#include "core/secretstore.h"

#include <QDir>
#include <QFileInfo>

namespace kz {

// The canonical path is empty for a folder that does not exist; the cleaned absolute path then
// stands in, so "dir/", "dir/." and "dir" still give one key.
QString SecretStoreKey(const QString& programFolder, const QString& section, const QString& key) {
    const QFileInfo folder(programFolder);
    QString path = folder.canonicalFilePath();
    if (path.isEmpty()) path = QDir::cleanPath(folder.absoluteFilePath());
    return QStringLiteral("%1 [%2] %3").arg(path, section, key);
}

QString InKeyringFlag(const QString& key) {
    return key + QStringLiteral("InKeyring");
}

void TKeptSecrets::clear() {
    m_unresolved.clear();
    m_pendingMoves.clear();
    m_unread.clear();
}

bool TKeptSecrets::storeAvailable() const {
    return m_store && m_store->available();
}

std::optional<QString> TKeptSecrets::read(const TIniFile& file, const QString& section, const QString& key) {
    const QString entry = SecretStoreKey(m_programFolder, section, key);
    const QString inFile = file.readString(section, key);
    // A password typed into the file by hand wins over the flag beside it.
    if (!file.readBool(section, InKeyringFlag(key), false) || !inFile.isEmpty()) {
        if (!inFile.isEmpty() && storeAvailable()) m_pendingMoves.insert(entry);
        return std::nullopt;
    }
    QString secret;
    // No store counts as a failed read, so such an entry is listed with noEntry false.
    const SecretResult result = storeAvailable() ? m_store->read(entry, &secret) : SecretResult::Failed;
    if (result == SecretResult::Ok) {
        m_inStore.insert(entry, secret);
        return secret;
    }
    m_unresolved.insert(entry);
    // The empty string, not nullopt, leaves the field empty while the flag stays in force for
    // write().
    m_unread.push_back({section, key, result == SecretResult::NotFound});
    return QString();
}

void TKeptSecrets::write(TIniFile& file, const QString& section, const QString& key, const QString& value) {
    const QString entry = SecretStoreKey(m_programFolder, section, key);
    const QString flag = InKeyringFlag(key);
    // Any write settles a pending move: the value either goes to the store or is rewritten in the
    // file.
    m_pendingMoves.remove(entry);
    const auto keptInStore = [&] {
        file.writeString(section, key, QString());
        file.writeBool(section, flag, true);
    };
    const auto keptInFile = [&] {
        file.writeString(section, key, value);
        file.deleteKey(section, flag);
    };
    // The DJ did not retype an unread password: the flag and the keyring entry stay, and the entry
    // stays unresolved for further saves.
    if (value.isEmpty() && m_unresolved.contains(entry)) return keptInStore();
    m_unresolved.remove(entry);
    if (!storeAvailable()) return keptInFile();
    if (value.isEmpty()) {
        // An emptied password leaves nothing behind in the keyring.
        if (m_inStore.contains(entry) && m_store->remove(entry)) m_inStore.remove(entry);
        return keptInFile();
    }
    // The store already holds this exact value from this run's read or write, so it is not written
    // again.
    if (m_inStore.value(entry) == value && m_inStore.contains(entry)) return keptInStore();
    // When the store refuses, the cached copy is dropped and the file takes the value, with the
    // flag deleted.
    if (!m_store->write(entry, value)) {
        m_inStore.remove(entry);
        return keptInFile();
    }
    m_inStore.insert(entry, value);
    keptInStore();
}

} // namespace kz
