// pulseaudio as a child process of the test, with its runtime folder in a temporary folder.
#include "support/pulse_server.h"

#include <csignal>

namespace kz::test {

namespace {

constexpr int kReadyTimeoutMs = 10000;
const QString kLog = QStringLiteral("pulseaudio.out");

} // namespace

// Starts from the daemons' error, so a temporary folder that could not be made is reported even
// though start() then returns false without setting m_error.
PulseServer::PulseServer() : m_error(m_daemons.errorText()) {}

PulseServer::~PulseServer() {
    stop();
}

QByteArray PulseServer::output() const {
    return m_daemons.log(kLog);
}

bool PulseServer::start() {
    if (!m_daemons.valid()) return false;
    // A second start() on a running daemon succeeds without doing anything.
    if (isRunning()) return true;
    m_error.clear();
    QProcessEnvironment env = m_daemons.environment();
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    // auth-anonymous: clients of the test process read the cookie from the real HOME, not ours.
    if (!m_daemons.run(QStringLiteral("pulseaudio"),
                       {QStringLiteral("--daemonize=no"), QStringLiteral("-n"),
                        QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--log-target=stderr"),
                        QStringLiteral("--load=module-native-protocol-unix auth-anonymous=1"),
                        QStringLiteral("--load=module-null-sink sink_name=%1").arg(sinkName())},
                       kLog, env)) {
        m_error = m_daemons.errorText();
        return false;
    }
    // waitForAnswer() also points PULSE_SERVER at this daemon, before it probes.
    if (!m_daemons.waitForAnswer(kReadyTimeoutMs)) {
        m_error = QStringLiteral("pulseaudio at %1 did not answer within %2 ms.\noutput:\n%3")
                      .arg(address())
                      .arg(kReadyTimeoutMs)
                      .arg(QString::fromUtf8(output()));
        // Stopping keeps a daemon that started but never answered from lingering until
        // destruction.
        stop();
        return false;
    }
    return true;
}

void PulseServer::stop() {
    // A stopped process does not act on SIGTERM until continued, so it is resumed first and can
    // then shut down within the grace time.
    if (m_paused) resume();
    m_daemons.stop();
}

void PulseServer::pause() {
    if (!isRunning() || m_paused) return;
    ::kill(pid_t(pid()), SIGSTOP);
    m_paused = true;
}

void PulseServer::resume() {
    if (!m_paused) return;
    // If the daemon has already gone, no signal is sent, but the flag is still cleared.
    if (isRunning()) ::kill(pid_t(pid()), SIGCONT);
    m_paused = false;
}

} // namespace kz::test
