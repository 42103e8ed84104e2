// dbus-daemon as a child process of the test, with its own configuration in a temporary folder.
#include "support/dbus_session.h"

#include "support/peers.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>

#include <sys/prctl.h>

namespace kz::test {

namespace {

// How long start() waits for the daemon to print its address; the same number appears in the error
// text when it does not.
constexpr int kReadyTimeoutMs = 5000;
constexpr int kTermGraceMs = 2000;
// Caps the address read: start() stops waiting once more bytes than this are pending without a
// newline, and readLine takes at most this many.
constexpr qint64 kMaxAddressBytes = 4096;

// A session bus that listens in `dir` only, lets every client own every name, and knows no
// services to start on demand.
QByteArray configFor(const QString& dir) {
    // The folder path is placed between a fixed head and a fixed tail. The policy lets any client
    // send to, own and eavesdrop on any name, so tests can watch each other's traffic.
    return QByteArrayLiteral(
               "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig>\n"
               "  <type>session</type>\n"
               "  <listen>unix:dir=") +
           dir.toUtf8() +
           QByteArrayLiteral("</listen>\n"
                             "  <auth>EXTERNAL</auth>\n"
                             "  <policy context=\"default\">\n"
                             "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                             "    <allow eavesdrop=\"true\"/>\n"
                             "    <allow own=\"*\"/>\n"
                             "  </policy>\n"
                             "</busconfig>\n");
}

} // namespace

// Each session has its own folder under the system temp path for the config and the daemon's error
// output. If the folder cannot be made, m_error is set and start() returns false every time.
DbusSession::DbusSession()
    : m_dir(std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/kz-dbus-XXXXXX"))) {
    if (!m_dir->isValid())
        m_error = QStringLiteral("cannot create a temporary folder: %1").arg(m_dir->errorString());
}

DbusSession::~DbusSession() {
    stop();
}

bool DbusSession::isRunning() const {
    return m_process && m_process->state() != QProcess::NotRunning;
}

qint64 DbusSession::pid() const {
    return isRunning() ? m_process->processId() : 0;
}

QString DbusSession::address() const {
    return m_address;
}

// Reads the daemon's error output from the file that start() sends it to. This is empty before the
// first start or when the file cannot be opened.
QByteArray DbusSession::output() const {
    QFile file(m_dir->filePath(QStringLiteral("dbus-daemon.err")));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Returns true at once while the daemon runs. Otherwise it writes the config, runs dbus-daemon
// with --nofork so the QProcess is the daemon itself, and keeps the first line it prints as the
// bus address.
bool DbusSession::start() {
    if (!m_dir->isValid()) return false;
    if (isRunning()) return true;
    m_error.clear();
    m_address.clear();
    const QString configPath = m_dir->filePath(QStringLiteral("session.conf"));
    QFile config(configPath);
    if (!config.open(QIODevice::WriteOnly) || config.write(configFor(m_dir->path())) < 0) {
        m_error = QStringLiteral("cannot write %1: %2").arg(configPath, config.errorString());
        return false;
    }
    config.close();

    m_process = std::make_unique<QProcess>();
    // Error output goes to a file, so standard output carries only the address line.
    m_process->setStandardErrorFile(m_dir->filePath(QStringLiteral("dbus-daemon.err")));
    // A test program that crashes takes its bus with it.
    m_process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    m_process->start(QStringLiteral("dbus-daemon"),
                     {QStringLiteral("--config-file=") + configPath, QStringLiteral("--nofork"),
                      QStringLiteral("--print-address")});
    if (!m_process->waitForStarted(5000)) {
        m_error = QStringLiteral("cannot run dbus-daemon: %1").arg(m_process->errorString());
        m_process.reset();
        return false;
    }
    // The wait ends early if the daemon exits, a whole line is ready, or a line without a newline
    // grows past the cap.
    const bool printed = waitUntil(
        [this] {
            return !isRunning() || m_process->canReadLine() || m_process->bytesAvailable() > kMaxAddressBytes;
        },
        kReadyTimeoutMs);
    // Only a complete line from a live daemon counts. An exit or a partial line leaves m_address
    // empty and takes the failure branch.
    if (printed && isRunning() && m_process->canReadLine())
        m_address = QString::fromUtf8(m_process->readLine(kMaxAddressBytes)).trimmed();
    if (m_address.isEmpty()) {
        m_error = QStringLiteral("dbus-daemon printed no address within %1 ms.\nerror output:\n%2")
                      .arg(kReadyTimeoutMs)
                      .arg(QString::fromUtf8(output()));
        stop();
        return false;
    }
    return true;
}

// Qt connections opened through connect() are dropped by name before the daemon goes.
void DbusSession::stop() {
    for (const QString& name : std::as_const(m_connections))
        QDBusConnection::disconnectFromBus(name);
    m_connections.clear();
    if (!m_process) return;
    stopChild(m_process, kTermGraceMs);
    m_address.clear();
}

// SIGKILL leaves the daemon no shutdown of its own; stop() then drops the connections and clears
// the address.
void DbusSession::kill() {
    if (m_process && isRunning()) {
        m_process->kill(); // SIGKILL to the PID
        m_process->waitForFinished(5000);
    }
    stop();
}

// Child processes inherit the test's environment with the bus pointed at this daemon. The starter
// variables are removed so no child follows them to another bus.
QProcessEnvironment DbusSession::environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
    env.remove(QStringLiteral("DBUS_STARTER_ADDRESS"));
    env.remove(QStringLiteral("DBUS_STARTER_BUS_TYPE"));
    return env;
}

// The name is recorded once, however often it is asked for, so that stop() can disconnect it. For
// example, PID 4242 and name "a" give "kz-test-bus-4242-a"; before start() the PID part is 0.
QDBusConnection DbusSession::connect(const QString& name) {
    // Qt's connection names are global to the process: the daemon's PID keeps two sessions apart.
    const QString qtName = QStringLiteral("kz-test-bus-%1-%2").arg(pid()).arg(name);
    if (!m_connections.contains(qtName)) m_connections << qtName;
    return QDBusConnection::connectToBus(m_address, qtName);
}

} // namespace kz::test
