// pipewire, wireplumber and pipewire-pulse as child processes of the test.
#include "support/pipewire_server.h"

#include "support/dbus_session.h"

#include <QFile>
#include <QStandardPaths>

namespace kz::test {

namespace {

// Each wait gets this much on its own, so a whole start can take longer than 10 s.
constexpr int kReadyTimeoutMs = 10000;

} // namespace

// The error starts as the daemons helper's own error text, which start() returns with when that
// helper is not valid.
PipeWireServer::PipeWireServer() : m_error(m_daemons.errorText()) {}

PipeWireServer::~PipeWireServer() {
    stop();
}

// pipewire-pulse runs as `pipewire -c pipewire-pulse.conf`, so its config file is checked instead
// of an executable.
bool PipeWireServer::installed() {
    for (const char* program : {"pipewire", "wireplumber"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty()) return false;
    return QFile::exists(QStringLiteral("/usr/share/pipewire/pipewire-pulse.conf"));
}

QByteArray PipeWireServer::output() const {
    QByteArray all;
    for (const char* log : {"pipewire.out", "wireplumber.out", "pipewire-pulse.out"})
        all += QByteArray("== ") + log + "\n" + m_daemons.log(QString::fromLatin1(log), 4000);
    return all;
}

// An earlier successful start makes this return true without clearing m_error. The order matters:
// bus, then pipewire, then its socket file pipewire-0, then wireplumber and pipewire-pulse.
bool PipeWireServer::start() {
    if (!m_daemons.valid()) return false;
    if (m_daemons.started()) return true;
    m_error.clear();
    if (!installed()) {
        m_error = QStringLiteral("pipewire, wireplumber or pipewire-pulse is not installed");
        return false;
    }
    // wireplumber will not run without a session bus; a private one keeps the user's away.
    m_bus = std::make_unique<DbusSession>();
    if (!m_bus->start()) {
        m_error = QStringLiteral("no session bus for wireplumber: %1").arg(m_bus->errorText());
        return false;
    }
    QProcessEnvironment env = m_daemons.environment();
    // Config and state go into the daemons' own folder, away from the user's files.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_daemons.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_STATE_HOME"), m_daemons.filePath(QStringLiteral("state")));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus->address());
    // The other two give up when pipewire's socket is not there yet, as on a loaded machine.
    const bool started =
        m_daemons.run(QStringLiteral("pipewire"), {}, QStringLiteral("pipewire.out"), env) &&
        waitUntil(
            [this] {
                // This also ends the wait as soon as any daemon exits, and the allRunning() check
                // after it then fails the start without waiting out the timeout.
                return !m_daemons.allRunning() ||
                       QFile::exists(m_daemons.filePath(QStringLiteral("pipewire-0")));
            },
            kReadyTimeoutMs, 20) &&
        m_daemons.allRunning() &&
        m_daemons.run(QStringLiteral("wireplumber"), {}, QStringLiteral("wireplumber.out"), env) &&
        m_daemons.run(QStringLiteral("pipewire"),
                      {QStringLiteral("-c"), QStringLiteral("pipewire-pulse.conf")},
                      QStringLiteral("pipewire-pulse.out"), env);
    // The helper's error text is used when it has one; otherwise the socket never appeared and the
    // output is attached.
    if (!started) {
        m_error =
            m_daemons.errorText().isEmpty()
                ? QStringLiteral("pipewire did not open its socket.\noutput:\n") + QString::fromUtf8(output())
                : m_daemons.errorText();
        // This undoes a partial start: daemons that did run and the bus are stopped.
        stop();
        return false;
    }
    bool ready = m_daemons.waitForAnswer(kReadyTimeoutMs);
    // The null sink as on PulseAudio, and the default output: wireplumber picks the default
    // shortly after the sink appears.
    ready = ready && pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                            QStringLiteral("sink_name=%1").arg(sinkName())})
                         .ok();
    // wireplumber may choose its own default after the sink appears, so the default is polled
    // until get-default-sink prints the test sink's name.
    ready = ready && pactl({QStringLiteral("set-default-sink"), sinkName()}).ok() &&
            waitUntil(
                [this] {
                    return pactl({QStringLiteral("get-default-sink")}).out.trimmed() == sinkName().toUtf8();
                },
                kReadyTimeoutMs, 50);
    // The message says whether a daemon ended, to tell a crash from slowness.
    if (!ready) {
        m_error = QStringLiteral("pipewire-pulse at %1 was not ready within %2 ms%3.\noutput:\n%4")
                      .arg(address())
                      .arg(kReadyTimeoutMs)
                      .arg(m_daemons.allRunning() ? QString() : QStringLiteral(" (a daemon ended)"))
                      .arg(QString::fromUtf8(output()));
        stop();
        return false;
    }
    return true;
}

// The daemons are stopped before their bus. With no bus, as after an earlier stop(), only
// m_daemons.stop() runs.
void PipeWireServer::stop() {
    m_daemons.stop();
    if (m_bus) m_bus->stop();
    m_bus.reset();
}

} // namespace kz::test
