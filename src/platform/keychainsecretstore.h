#pragma once
// The passwords in the desktop's keyring through qtkeychain: the Secret Service of GNOME Keyring or
// KWallet on the session bus (core/secretstore.h). Only a keyring already on the bus counts: none
// is started on demand, so a bus without one (a test's, a server's) costs no wait.
//
// Threads: call from the main thread. qtkeychain's jobs run on one thread of their own for the
// whole process (`kz-keyring`, with its event loop, which libsecret's replies need); a call waits
// for its job at most the timeout, and after one job that did not finish in time the keyring counts
// as unavailable for the rest of the run (the job finishing late is ignored).
#include "core/secretstore.h"

namespace kz {

// The keyring's service name for every entry of the program (the entries' keys: settings/keptsecrets.h).
inline constexpr const char* kSecretService = "Kazaguru";

class TKeychainSecretStore final : public ISecretStore {
public:
    explicit TKeychainSecretStore(int timeoutMs = 5000) : m_timeoutMs(timeoutMs) {}

    bool available() override;
    SecretResult read(const QString& key, QString* secret, QString* reason = nullptr) override;
    bool write(const QString& key, const QString& secret, QString* reason = nullptr) override;
    bool remove(const QString& key, QString* reason = nullptr) override;

private:
    int m_timeoutMs;
    int m_checked = -1; // whether a keyring is on the bus: -1 not asked yet
    bool m_gaveUp = false;
};

} // namespace kz
