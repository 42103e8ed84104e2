// A GNOME Keyring of the test's own on a private session bus (DbusSession): gnome-keyring-daemon
// with only its Secret Service, its keyrings in a fresh temporary folder, unlocked at the start
// with a password written to its standard input, so that it never prompts. Left locked, it has no
// keyring to keep anything in and no prompter on the bus to make one: every store is refused.
//
// Thread rules: everything here belongs to the test's main thread. Waits run the event loop and are
// bounded in time. The daemon is stopped by its PID.
#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>

#include <memory>

class QProcess;
class QTemporaryDir;

namespace kz::test {

class DbusSession;

class GnomeKeyring {
public:
    GnomeKeyring();
    ~GnomeKeyring();
    GnomeKeyring(const GnomeKeyring&) = delete;
    GnomeKeyring& operator=(const GnomeKeyring&) = delete;

    // Starts the daemon on the bus and waits (up to 10 s) until org.freedesktop.secrets answers
    // there. False on failure; errorText() then says why, with the daemon's output.
    bool start(DbusSession& bus, bool unlocked = true);
    void stop();

    // The bus's environment with the keyring's own data and runtime folders, for the program.
    QProcessEnvironment environment() const { return m_env; }
    QString errorText() const { return m_error; }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QProcess> m_process;
    QProcessEnvironment m_env;
    QString m_error;
};

} // namespace kz::test
