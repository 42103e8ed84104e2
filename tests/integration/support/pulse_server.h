// A PulseAudio daemon of the test's own, for capture, playback and loopback tests: a fresh runtime
// folder, the native protocol on a Unix socket in it, and one null sink "kztest" whose monitor
// "kztest.monitor" captures what is played into it. While it runs, PULSE_SERVER points the test
// process (and every child it starts) at it; the value from before is put back at destruction.
//
// Thread rules: everything here belongs to the test's main thread. Waits run the event loop and are
// bounded in time. The daemon is always stopped by its PID.
#pragma once

#include "support/peers.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class QProcess;
class QTemporaryDir;

namespace kz::test {

class PulseServer {
public:
    PulseServer();
    ~PulseServer(); // stops the daemon (SIGTERM, SIGKILL shortly after) and restores PULSE_SERVER
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    // Starts pulseaudio and waits (up to 10 s) until `pactl info` answers; sets PULSE_SERVER. False
    // on failure; errorText() then says why, with the daemon's output.
    bool start();
    void stop();
    bool isRunning() const;
    qint64 pid() const;
    // SIGSTOP / SIGCONT: a server that is there but does not answer.
    void pause();
    void resume();

    QString address() const; // unix:<runtime folder>/pulse/native, the value of PULSE_SERVER
    QString runtimeDir() const;
    QString sinkName() const { return QStringLiteral("kztest"); }
    QString monitorName() const { return QStringLiteral("kztest.monitor"); }

    // pactl against this daemon, e.g. {"list", "short", "source-outputs"}.
    ProcessResult pactl(const QStringList& args, int timeoutMs = 5000) const;
    // The rows of `pactl list short WHAT`, each split at its tabs (index, name, ...); empty on failure.
    QList<QStringList> listShort(const QString& what) const;

    QString errorText() const { return m_error; }
    QByteArray output() const; // the daemon's stdout and stderr

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QProcess> m_process;
    QByteArray m_previousServer;
    bool m_hadPreviousServer = false;
    bool m_paused = false;
    QString m_error;
};

} // namespace kz::test
