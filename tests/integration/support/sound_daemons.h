// The daemons of a private sound server, whichever it is: a temporary folder that is their runtime
// folder and HOME (so the user's server and configuration are never touched), each daemon a child
// process with its output in a log file there that ends with the test program, and PULSE_SERVER
// pointing the test process (and every child it starts) at the folder's socket while they run; the
// value from before is put back at destruction.
//
// Thread rules: everything here belongs to the test's main thread. Waits run the event loop and are
// bounded in time. The daemons are always stopped by their PIDs, the last started first.
#pragma once

#include "support/peers.h"

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class QProcess;
class QTemporaryDir;

namespace kz::test {

class SoundDaemons {
public:
    // prefix: the temporary folder's name before its random part, e.g. "kz-pulse".
    explicit SoundDaemons(const QString& prefix);
    ~SoundDaemons();
    SoundDaemons(const SoundDaemons&) = delete;
    SoundDaemons& operator=(const SoundDaemons&) = delete;

    bool valid() const; // the temporary folder exists
    QString folder() const;
    QString filePath(const QString& name) const;
    QString address() const; // unix:<folder>/pulse/native
    // The test's environment with the folder as runtime folder and HOME, and no PULSE_SERVER or
    // DISPLAY of the test's own.
    QProcessEnvironment environment() const;

    // Starts one daemon, its output to the log file `log` in the folder. False (errorText() says
    // why) when it cannot run.
    bool run(const QString& program, const QStringList& args, const QString& log,
             const QProcessEnvironment& env);
    bool started() const { return !m_daemons.empty(); }
    bool allRunning() const; // false when none was started
    qint64 firstPid() const; // 0 when it is not running
    // Points PULSE_SERVER at the socket and waits up to timeoutMs until `pactl info` answers; false
    // at once when a daemon ends meanwhile.
    bool waitForAnswer(int timeoutMs);
    void stop();

    ProcessResult pactl(const QStringList& args, int timeoutMs = 5000) const;
    // The end (at most `tail` bytes, all when negative) of a log file.
    QByteArray log(const QString& name, int tail = -1) const;
    QString errorText() const { return m_error; }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::vector<std::unique_ptr<QProcess>> m_daemons;
    QByteArray m_previousServer;
    bool m_hadPreviousServer = false;
    QString m_error;
};

} // namespace kz::test
