#pragma once
// Passwords kept out of the program's files: the desktop's keyring (a Secret Service such as GNOME
// Keyring or KWallet) where one answers. platform/ implements it; without one the program has none
// and the files keep the passwords.
//
// Threads: main thread only. Every call returns within a few seconds: a store that does not answer
// in time counts as unavailable from then on, so one stuck keyring costs the run one wait.
#include <QString>

namespace kz {

enum class SecretResult { Ok, NotFound, Failed };

class ISecretStore {
public:
    virtual ~ISecretStore() = default;
    // A store answers on this desktop (and has not failed to answer in this run).
    virtual bool available() = 0;
    // *reason: the store's own words on Failed; never holds a secret.
    virtual SecretResult read(const QString& key, QString* secret, QString* reason = nullptr) = 0;
    virtual bool write(const QString& key, const QString& secret, QString* reason = nullptr) = 0;
    // True when the entry is gone, also when there was none.
    virtual bool remove(const QString& key, QString* reason = nullptr) = 0;
};

} // namespace kz
