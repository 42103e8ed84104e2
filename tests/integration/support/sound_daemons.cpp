// Sound daemons as child processes of the test, in a temporary folder.
#include "support/sound_daemons.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>

#include <sys/prctl.h>

namespace kz::test {

namespace {

constexpr int kProbeTimeoutMs = 2000;
constexpr int kTermGraceMs = 2000;
constexpr char kServerVariable[] = "PULSE_SERVER";

} // namespace

// PULSE_SERVER is captured here, before waitForAnswer() can overwrite it. Both its value and
// whether it was set are kept, so the destructor can tell an empty variable from an absent one.
SoundDaemons::SoundDaemons(const QString& prefix)
    : m_dir(std::make_unique<QTemporaryDir>(QDir::tempPath() + u'/' + prefix + QStringLiteral("-XXXXXX"))),
      m_previousServer(qgetenv(kServerVariable)),
      m_hadPreviousServer(qEnvironmentVariableIsSet(kServerVariable)) {
    // A folder that could not be made leaves valid() false and errorText() set; callers check
    // valid() before running anything.
    if (!m_dir->isValid())
        m_error = QStringLiteral("cannot create a temporary folder: %1").arg(m_dir->errorString());
}

// The daemons are stopped before PULSE_SERVER is restored, so the variable never names another
// server while they still run.
SoundDaemons::~SoundDaemons() {
    stop();
    if (m_hadPreviousServer)
        qputenv(kServerVariable, m_previousServer);
    else
        qunsetenv(kServerVariable);
}

bool SoundDaemons::valid() const {
    return m_dir->isValid();
}

QString SoundDaemons::folder() const {
    return m_dir->path();
}

QString SoundDaemons::filePath(const QString& name) const {
    return m_dir->filePath(name);
}

QString SoundDaemons::address() const {
    return QStringLiteral("unix:") + m_dir->filePath(QStringLiteral("pulse/native"));
}

QProcessEnvironment SoundDaemons::environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir->path());
    // HOME and the runtime folder both point at the temporary folder, so the daemon makes its
    // socket under folder/pulse/native, where address() looks.
    env.insert(QStringLiteral("HOME"), m_dir->path());
    env.remove(QString::fromLatin1(kServerVariable));
    env.remove(QStringLiteral("DISPLAY"));
    return env;
}

bool SoundDaemons::run(const QString& program, const QStringList& args, const QString& log,
                       const QProcessEnvironment& env) {
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(env);
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->setStandardOutputFile(m_dir->filePath(log));
    // A test program that crashes takes its daemons with it, rather than leaving them running forever.
    process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    process->start(program, args);
    // A daemon that fails to start is not kept; its QProcess is destroyed on return, and
    // allRunning() and stop() never see it.
    if (!process->waitForStarted(5000)) {
        m_error = QStringLiteral("cannot run %1: %2").arg(program, process->errorString());
        return false;
    }
    m_daemons.push_back(std::move(process));
    return true;
}

bool SoundDaemons::allRunning() const {
    for (const auto& daemon : m_daemons)
        if (daemon->state() == QProcess::NotRunning) return false;
    // Any daemon that has ended makes the whole set count as not running.
    return !m_daemons.empty();
}

qint64 SoundDaemons::firstPid() const {
    return allRunning() ? m_daemons.front()->processId() : 0;
}

bool SoundDaemons::waitForAnswer(int timeoutMs) {
    qputenv(kServerVariable, address().toUtf8());
    // Polls every 50 ms, each probe taking up to kProbeTimeoutMs. A daemon that dies ends the wait
    // early, and the final allRunning() makes that a failure rather than an answer.
    return waitUntil(
               [this] { return !allRunning() || pactl({QStringLiteral("info")}, kProbeTimeoutMs).ok(); },
               timeoutMs, 50) &&
           allRunning();
}

void SoundDaemons::stop() {
    while (!m_daemons.empty()) {
        // Last started first, each given kTermGraceMs after the polite signal before it is forced.
        stopChild(m_daemons.back(), kTermGraceMs);
        m_daemons.pop_back();
    }
}

ProcessResult SoundDaemons::pactl(const QStringList& args, int timeoutMs) const {
    // --server is given explicitly, so pactl reaches this folder's socket whatever PULSE_SERVER
    // holds.
    return runProcess(QStringLiteral("pactl"), QStringList{QStringLiteral("--server=") + address()} + args,
                      timeoutMs);
}

QByteArray SoundDaemons::log(const QString& name, int tail) const {
    QFile file(m_dir->filePath(name));
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray all = file.readAll();
    // Example: with tail 100 on a 300-byte log, the last 100 bytes come back; an unreadable or
    // missing file gives an empty array.
    return tail < 0 ? all : all.right(tail);
}

} // namespace kz::test
