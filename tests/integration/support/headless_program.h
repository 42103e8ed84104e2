// The program itself as a DJ scripting a show runs it: `kazaguru --headless` in a folder of its own
// with a settings file written beforehand, its own runtime folder (so its control socket is the
// test's), no X server, and `kazaguru-remote` talking to it.
#pragma once

#include "support/peers.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

namespace kz::test {

class HeadlessProgram {
public:
    // binDir: the build's program folder (KAZAGURU_BIN_DIR), holding both programs and the data.
    explicit HeadlessProgram(QString binDir);
    ~HeadlessProgram();
    HeadlessProgram(const HeadlessProgram&) = delete;
    HeadlessProgram& operator=(const HeadlessProgram&) = delete;

    QString home() const { return m_home.path(); }
    QString runtimeDir() const { return m_runtime.path(); }
    QProcessEnvironment& environment() { return m_env; }

    // setting.ini as the text given (CR LF added between lines); the data the program needs beside it.
    bool writeSettings(const QString& ini);
    // A settings file on air to icecast2 at 127.0.0.1:port with the test server's password.
    static QString serverSettings(quint16 port, const QString& mount, const QString& extra = {});

    bool start(const QStringList& options);
    // The same program with its window, on Qt's offscreen platform (no X server needed).
    bool startWithWindow(const QStringList& options);
    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }
    // Waits for the program to end; -1 when it did not end in time (it is then killed).
    int waitForExit(int ms = 15000);
    qint64 pid() const { return m_process.processId(); }

    // Everything it printed so far, standard output and error merged.
    QString output();
    bool waitForOutput(const QString& text, int ms = 10000);

    // kazaguru-remote with this program's runtime folder.
    ProcessResult remote(const QStringList& args, int timeoutMs = 15000) const;
    // The path of kazaguru-remote, for tests that start it themselves.
    QString remotePath() const;
    // Starts `kazaguru-remote notify` for this program in `notify` and gives it a moment to be
    // listening before anything happens. False when it did not start.
    bool startNotify(QProcess& notify) const;

private:
    QString m_binDir;
    QTemporaryDir m_home, m_runtime;
    QProcessEnvironment m_env;
    QProcess m_process;
    QByteArray m_bytes; // decoded whole: a read may end inside a character
    QString m_output;
};

} // namespace kz::test
