/*
 * Runs the built kazaguru as a child process with a home folder and a runtime folder of its own,
 * each a temporary directory removed with the object. A test writes setting.ini with
 * writeSettings, then calls start or startWithWindow, then polls output or waitForOutput and ends
 * with waitForExit. The program's output is read only when output() is called, and it builds up
 * across calls. remote and startNotify run kazaguru-remote with the same XDG_RUNTIME_DIR, so both
 * programs find the same control socket.
 */
#include "support/headless_program.h"

#include <QDir>
#include <QFile>

namespace kz::test {

HeadlessProgram::HeadlessProgram(QString binDir)
    : m_binDir(std::move(binDir)), m_env(QProcessEnvironment::systemEnvironment()) {
    // m_runtime is the one runtime folder shared with remote() and startNotify(); a different
    // value here would leave kazaguru-remote unable to find the program's socket.
    m_env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
    // No desktop: window-title sources stay empty instead of reaching a real one.
    m_env.remove(QStringLiteral("DISPLAY"));
    m_env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    m_process.setProcessChannelMode(QProcess::MergedChannels);
}

// Kills only a child that is still running and waits up to 3 s for it, so the QProcess member is
// not destroyed while the child runs.
HeadlessProgram::~HeadlessProgram() {
    if (isRunning()) {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
}

bool HeadlessProgram::writeSettings(const QString& ini) {
    // The copy results are ignored; only the settings write decides the return value. QFile::copy
    // does not overwrite, so a second call keeps the first copies.
    QFile::copy(m_binDir + QStringLiteral("/Empty.ini"), m_home.filePath(QStringLiteral("Empty.ini")));
    QDir().mkpath(m_home.filePath(QStringLiteral("help")));
    QFile::copy(m_binDir + QStringLiteral("/help/index.html"),
                m_home.filePath(QStringLiteral("help/index.html")));
    QFile settings(m_home.filePath(QStringLiteral("setting.ini")));
    if (!settings.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    QString text = ini;
    // Normalising to LF first keeps CR LF from doubling: "a\r\nb\nc" becomes "a\nb\nc", then
    // "a\r\nb\r\nc".
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\n', QStringLiteral("\r\n"));
    return settings.write(text.toUtf8()) >= 0;
}

// extra follows the Mountpoint line, so it lands in [Information] unless it opens its own section.
// The two-argument arg fills %2 and %3 in one pass, so a '%3' inside mount is not replaced again.
QString HeadlessProgram::serverSettings(quint16 port, const QString& mount, const QString& extra) {
    return QStringLiteral("[Server]\nServer=127.0.0.1\nPort=%1\nPassword=hackme\n"
                          "[Information]\nMountpoint=%2\n%3")
        .arg(port)
        .arg(mount, extra);
}

// m_env is applied on every start, so changes made through environment() take effect only if made
// before this call.
bool HeadlessProgram::start(const QStringList& options) {
    m_process.setProcessEnvironment(m_env);
    m_process.start(m_binDir + QStringLiteral("/kazaguru"),
                    QStringList{QStringLiteral("--headless"), QStringLiteral("--home"), m_home.path()} +
                        options);
    return m_process.waitForStarted(5000);
}

// Offscreen is set on a copy, so a later start() on the same object does not inherit it.
bool HeadlessProgram::startWithWindow(const QStringList& options) {
    QProcessEnvironment env = m_env;
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    m_process.setProcessEnvironment(env);
    m_process.start(m_binDir + QStringLiteral("/kazaguru"),
                    QStringList{QStringLiteral("--home"), m_home.path()} + options);
    return m_process.waitForStarted(5000);
}

// An overrun kills the child and returns -1. A crash also returns -1, because its exit code means
// nothing. output() runs on both paths, so the last bytes are kept before the result is returned.
int HeadlessProgram::waitForExit(int ms) {
    if (isRunning() && !m_process.waitForFinished(ms)) {
        m_process.kill();
        m_process.waitForFinished(3000);
        output();
        return -1;
    }
    output();
    return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
}

// The text is decoded again only when new bytes arrived. Calling this after the child has ended
// still picks up what was left in the pipe.
QString HeadlessProgram::output() {
    const QByteArray more = m_process.readAll();
    if (!more.isEmpty()) {
        m_bytes += more;
        m_output = QString::fromUtf8(m_bytes);
    }
    return m_output;
}

bool HeadlessProgram::waitForOutput(const QString& text, int ms) {
    return waitUntil([&] { return output().contains(text); }, ms);
}

QString HeadlessProgram::remotePath() const {
    return m_binDir + QStringLiteral("/kazaguru-remote");
}

// This takes the system environment rather than m_env, so only the runtime folder is shared and
// DISPLAY is kept. The 300 ms spin is a fixed pause, not a check that the listener is ready.
bool HeadlessProgram::startNotify(QProcess& notify) const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
    notify.setProcessEnvironment(env);
    notify.start(remotePath(), {QStringLiteral("notify")});
    if (!notify.waitForStarted(5000)) return false;
    spinEventLoop(300);
    return true;
}

ProcessResult HeadlessProgram::remote(const QStringList& args, int timeoutMs) const {
    // runProcess hands this process's environment on.
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", m_runtime.path().toUtf8());
    ProcessResult result = runProcess(remotePath(), args, timeoutMs);
    qputenv("XDG_RUNTIME_DIR", saved);
    return result;
}

} // namespace kz::test
