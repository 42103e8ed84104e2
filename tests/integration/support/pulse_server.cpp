// pulseaudio as a child process of the test, with its runtime folder in a temporary folder.
#include "support/pulse_server.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <csignal>

#include <sys/prctl.h>

namespace kz::test {

namespace {

constexpr int kReadyTimeoutMs = 10000;
constexpr int kProbeTimeoutMs = 2000;
constexpr int kTermGraceMs = 2000;
constexpr char kServerVariable[] = "PULSE_SERVER";

} // namespace

PulseServer::PulseServer()
    : m_dir(std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/kz-pulse-XXXXXX"))),
      m_previousServer(qgetenv(kServerVariable)),
      m_hadPreviousServer(qEnvironmentVariableIsSet(kServerVariable)) {
    if (!m_dir->isValid())
        m_error = QStringLiteral("cannot create a temporary folder: %1").arg(m_dir->errorString());
}

PulseServer::~PulseServer() {
    stop();
    if (m_hadPreviousServer)
        qputenv(kServerVariable, m_previousServer);
    else
        qunsetenv(kServerVariable);
}

QString PulseServer::runtimeDir() const {
    return m_dir->path();
}

QString PulseServer::address() const {
    return QStringLiteral("unix:") + m_dir->filePath(QStringLiteral("pulse/native"));
}

bool PulseServer::isRunning() const {
    return m_process && m_process->state() != QProcess::NotRunning;
}

qint64 PulseServer::pid() const {
    return isRunning() ? m_process->processId() : 0;
}

QByteArray PulseServer::output() const {
    QFile file(m_dir->filePath(QStringLiteral("pulseaudio.out")));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool PulseServer::start() {
    if (!m_dir->isValid()) return false;
    if (isRunning()) return true;
    m_error.clear();
    // The daemon keeps its socket, pid file and cookie in its own folders; HOME is moved too, so a
    // test never touches the user's PulseAudio configuration.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir->path());
    env.insert(QStringLiteral("HOME"), m_dir->path());
    env.remove(QString::fromLatin1(kServerVariable));
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    env.remove(QStringLiteral("DISPLAY"));
    m_process = std::make_unique<QProcess>();
    m_process->setProcessEnvironment(env);
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    m_process->setStandardOutputFile(m_dir->filePath(QStringLiteral("pulseaudio.out")));
    // A test program that crashes takes its daemon with it, rather than leaving it running forever.
    m_process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    // auth-anonymous: clients of the test process read the cookie from the real HOME, not ours.
    m_process->start(QStringLiteral("pulseaudio"),
                     {QStringLiteral("--daemonize=no"), QStringLiteral("-n"),
                      QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--log-target=stderr"),
                      QStringLiteral("--load=module-native-protocol-unix auth-anonymous=1"),
                      QStringLiteral("--load=module-null-sink sink_name=%1").arg(sinkName())});
    if (!m_process->waitForStarted(5000)) {
        m_error = QStringLiteral("cannot run pulseaudio: %1").arg(m_process->errorString());
        m_process.reset();
        return false;
    }
    qputenv(kServerVariable, address().toUtf8());
    const bool ready =
        waitUntil([this] { return !isRunning() || pactl({QStringLiteral("info")}, kProbeTimeoutMs).ok(); },
                  kReadyTimeoutMs, 50) &&
        isRunning();
    if (!ready) {
        m_error = QStringLiteral("pulseaudio at %1 did not answer within %2 ms.\noutput:\n%3")
                      .arg(address())
                      .arg(kReadyTimeoutMs)
                      .arg(QString::fromUtf8(output()));
        stop();
        return false;
    }
    return true;
}

void PulseServer::stop() {
    if (!m_process) return;
    if (m_paused) resume();
    stopChild(m_process, kTermGraceMs);
}

void PulseServer::pause() {
    if (!isRunning() || m_paused) return;
    ::kill(pid_t(m_process->processId()), SIGSTOP);
    m_paused = true;
}

void PulseServer::resume() {
    if (!m_paused) return;
    if (isRunning()) ::kill(pid_t(m_process->processId()), SIGCONT);
    m_paused = false;
}

ProcessResult PulseServer::pactl(const QStringList& args, int timeoutMs) const {
    return runProcess(QStringLiteral("pactl"), QStringList{QStringLiteral("--server=") + address()} + args,
                      timeoutMs);
}

QList<QStringList> PulseServer::listShort(const QString& what) const {
    const ProcessResult result = pactl({QStringLiteral("list"), QStringLiteral("short"), what});
    QList<QStringList> rows;
    if (!result.ok()) return rows;
    for (const QByteArray& line : result.out.split('\n'))
        if (!line.trimmed().isEmpty()) rows << QString::fromUtf8(line).split(u'\t');
    return rows;
}

} // namespace kz::test
