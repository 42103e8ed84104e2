// pipewire, wireplumber and pipewire-pulse as child processes of the test.
#include "support/pipewire_server.h"

#include "support/dbus_session.h"
#include "support/pulse_server.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <csignal>

#include <sys/prctl.h>

namespace kz::test {

namespace {

constexpr int kReadyTimeoutMs = 10000;
constexpr int kProbeTimeoutMs = 2000;
constexpr int kTermGraceMs = 2000;
constexpr char kServerVariable[] = "PULSE_SERVER";

class PulseAudioPeer : public SoundServer {
public:
    bool start() override { return m_server.start(); }
    QString errorText() const override { return m_server.errorText(); }
    QString address() const override { return m_server.address(); }
    ProcessResult pactl(const QStringList& args, int timeoutMs) const override {
        return m_server.pactl(args, timeoutMs);
    }

private:
    PulseServer m_server;
};

} // namespace

QList<QStringList> SoundServer::listShort(const QString& what) const {
    const ProcessResult result = pactl({QStringLiteral("list"), QStringLiteral("short"), what});
    QList<QStringList> rows;
    if (!result.ok()) return rows;
    for (const QByteArray& line : result.out.split('\n'))
        if (!line.trimmed().isEmpty()) rows << QString::fromUtf8(line).split(u'\t');
    return rows;
}

std::unique_ptr<SoundServer> makeSoundServer(const QString& kind) {
    if (kind == QLatin1String("pipewire")) return std::make_unique<PipeWireServer>();
    return std::make_unique<PulseAudioPeer>();
}

PipeWireServer::PipeWireServer()
    : m_dir(std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/kz-pipewire-XXXXXX"))),
      m_previousServer(qgetenv(kServerVariable)),
      m_hadPreviousServer(qEnvironmentVariableIsSet(kServerVariable)) {
    if (!m_dir->isValid())
        m_error = QStringLiteral("cannot create a temporary folder: %1").arg(m_dir->errorString());
}

PipeWireServer::~PipeWireServer() {
    stop();
    if (m_hadPreviousServer)
        qputenv(kServerVariable, m_previousServer);
    else
        qunsetenv(kServerVariable);
}

bool PipeWireServer::installed() {
    for (const char* program : {"pipewire", "wireplumber"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty()) return false;
    return QFile::exists(QStringLiteral("/usr/share/pipewire/pipewire-pulse.conf"));
}

QString PipeWireServer::address() const {
    return QStringLiteral("unix:") + m_dir->filePath(QStringLiteral("pulse/native"));
}

QByteArray PipeWireServer::output() const {
    QByteArray all;
    for (const char* log : {"pipewire.out", "wireplumber.out", "pipewire-pulse.out"}) {
        QFile file(m_dir->filePath(QString::fromLatin1(log)));
        if (file.open(QIODevice::ReadOnly))
            all += QByteArray("== ") + log + "\n" + file.readAll().right(4000);
    }
    return all;
}

bool PipeWireServer::startDaemon(const QString& program, const QStringList& args, const QString& log) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir->path());
    env.insert(QStringLiteral("HOME"), m_dir->path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir->filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_STATE_HOME"), m_dir->filePath(QStringLiteral("state")));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus->address());
    env.remove(QString::fromLatin1(kServerVariable));
    env.remove(QStringLiteral("DISPLAY"));
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(env);
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->setStandardOutputFile(m_dir->filePath(log));
    process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    process->start(program, args);
    if (!process->waitForStarted(5000)) {
        m_error = QStringLiteral("cannot run %1: %2").arg(program, process->errorString());
        return false;
    }
    m_daemons.push_back(std::move(process));
    return true;
}

bool PipeWireServer::start() {
    if (!m_dir->isValid()) return false;
    if (!m_daemons.empty()) return true;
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
    const bool started =
        startDaemon(QStringLiteral("pipewire"), {}, QStringLiteral("pipewire.out")) &&
        startDaemon(QStringLiteral("wireplumber"), {}, QStringLiteral("wireplumber.out")) &&
        startDaemon(QStringLiteral("pipewire"), {QStringLiteral("-c"), QStringLiteral("pipewire-pulse.conf")},
                    QStringLiteral("pipewire-pulse.out"));
    if (!started) {
        stop();
        return false;
    }
    qputenv(kServerVariable, address().toUtf8());
    const auto alive = [this] {
        for (const auto& daemon : m_daemons)
            if (daemon->state() == QProcess::NotRunning) return false;
        return true;
    };
    bool ready = waitUntil([&] { return !alive() || pactl({QStringLiteral("info")}, kProbeTimeoutMs).ok(); },
                           kReadyTimeoutMs, 50) &&
                 alive();
    // The null sink as on PulseAudio, and the default output: wireplumber picks the default
    // shortly after the sink appears.
    ready = ready && pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                            QStringLiteral("sink_name=%1").arg(sinkName())})
                         .ok();
    ready = ready && pactl({QStringLiteral("set-default-sink"), sinkName()}).ok() &&
            waitUntil(
                [this] {
                    return pactl({QStringLiteral("get-default-sink")}).out.trimmed() == sinkName().toUtf8();
                },
                kReadyTimeoutMs, 50);
    if (!ready) {
        m_error = QStringLiteral("pipewire-pulse at %1 was not ready within %2 ms.\noutput:\n%3")
                      .arg(address())
                      .arg(kReadyTimeoutMs)
                      .arg(QString::fromUtf8(output()));
        stop();
        return false;
    }
    return true;
}

void PipeWireServer::stop() {
    while (!m_daemons.empty()) {
        stopChild(m_daemons.back(), kTermGraceMs);
        m_daemons.pop_back();
    }
    if (m_bus) m_bus->stop();
    m_bus.reset();
}

ProcessResult PipeWireServer::pactl(const QStringList& args, int timeoutMs) const {
    return runProcess(QStringLiteral("pactl"), QStringList{QStringLiteral("--server=") + address()} + args,
                      timeoutMs);
}

} // namespace kz::test
