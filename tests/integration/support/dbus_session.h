// A D-Bus session bus of the test's own: a dbus-daemon child process with its configuration and
// socket in a fresh temporary folder. Any client of this user may own any name and send anything;
// there are no service files, so nothing is ever started on demand. The test process reaches the
// bus through connect(), child processes through environment().
//
// Thread rules: everything here belongs to the test's main thread. Waits run the event loop and are
// bounded in time. The daemon is always stopped by its PID.
#pragma once

#include <QByteArray>
#include <QDBusConnection>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <memory>

class QProcess;
class QTemporaryDir;

namespace kz::test {

class DbusSession {
public:
    DbusSession();
    ~DbusSession(); // closes the test's connections, then stops the daemon (SIGTERM, SIGKILL shortly after)
    DbusSession(const DbusSession&) = delete;
    DbusSession& operator=(const DbusSession&) = delete;

    // Starts dbus-daemon and waits (up to 5 s) until it prints its address. False on failure;
    // errorText() then says why, with the daemon's output.
    bool start();
    void stop();
    void kill(); // SIGKILL: the bus vanishes at once, as in a crash, without telling anyone
    bool isRunning() const;
    qint64 pid() const;

    QString address() const; // "unix:path=...,guid=..."; empty while not started
    // This process's environment with DBUS_SESSION_BUS_ADDRESS set to address(), for child processes.
    QProcessEnvironment environment() const;
    // A connection of the test process to this bus (check isConnected()). `name` tells the
    // connections of one session apart; the same name gives the same connection again.
    QDBusConnection connect(const QString& name);

    QString errorText() const { return m_error; }
    QByteArray output() const; // the daemon's stderr

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QProcess> m_process;
    QString m_address;
    QStringList m_connections; // Qt connection names, closed at stop()
    QString m_error;
};

} // namespace kz::test
