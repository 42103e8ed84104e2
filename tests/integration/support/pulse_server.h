// A PulseAudio daemon of the test's own, for capture, playback and loopback tests: a fresh runtime
// folder, the native protocol on a Unix socket in it, and one null sink "kztest" whose monitor
// "kztest.monitor" captures what is played into it. While it runs, PULSE_SERVER points the test
// process (and every child it starts) at it; the value from before is put back at destruction.
//
// Thread rules: everything here belongs to the test's main thread. Waits run the event loop and are
// bounded in time. The daemon is always stopped by its PID.
#pragma once

#include "support/sound_daemons.h"
#include "support/sound_server.h"

namespace kz::test {

class PulseServer : public SoundServer {
public:
    PulseServer();
    ~PulseServer() override; // stops the daemon (SIGTERM, SIGKILL shortly after)

    // Starts pulseaudio and waits (up to 10 s) until `pactl info` answers; sets PULSE_SERVER. False
    // on failure; errorText() then says why, with the daemon's output.
    bool start() override;
    void stop();
    bool isRunning() const { return m_daemons.allRunning(); }
    qint64 pid() const { return m_daemons.firstPid(); }
    // SIGSTOP / SIGCONT: a server that is there but does not answer.
    void pause();
    void resume();

    QString address() const override { return m_daemons.address(); }
    QString runtimeDir() const { return m_daemons.folder(); }

    // pactl against this daemon, e.g. {"list", "short", "source-outputs"}.
    ProcessResult pactl(const QStringList& args, int timeoutMs = 5000) const override {
        return m_daemons.pactl(args, timeoutMs);
    }

    QString errorText() const override { return m_error; }
    QByteArray output() const; // the daemon's stdout and stderr

private:
    SoundDaemons m_daemons{QStringLiteral("kz-pulse")};
    bool m_paused = false;
    QString m_error;
};

} // namespace kz::test
