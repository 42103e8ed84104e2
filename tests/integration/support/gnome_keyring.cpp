// gnome-keyring-daemon as a child process of the test, on the test's own session bus.
#include "support/gnome_keyring.h"

#include "support/dbus_session.h"
#include "support/peers.h"

#include <QDBusConnectionInterface>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>

#include <sys/prctl.h>
#include <unistd.h>

namespace kz::test {

namespace {
constexpr int kReadyTimeoutMs = 10000;
} // namespace

GnomeKeyring::GnomeKeyring()
    : m_dir(std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/kz-keyring-XXXXXX"))) {}

GnomeKeyring::~GnomeKeyring() {
    stop();
}

bool GnomeKeyring::start(DbusSession& bus, bool unlocked) {
    if (!m_dir->isValid()) {
        m_error = QStringLiteral("cannot create a temporary folder");
        return false;
    }
    m_env = bus.environment();
    // Its keyrings and its control socket in the test's folder, never the user's.
    for (const char* sub : {"data", "config", "runtime"})
        QDir(m_dir->path()).mkpath(QString::fromLatin1(sub));
    m_env.insert(QStringLiteral("XDG_DATA_HOME"), m_dir->filePath(QStringLiteral("data")));
    m_env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir->filePath(QStringLiteral("config")));
    m_env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir->filePath(QStringLiteral("runtime")));
    m_env.remove(QStringLiteral("GNOME_KEYRING_CONTROL"));
    m_env.remove(QStringLiteral("DISPLAY"));

    m_process = std::make_unique<QProcess>();
    m_process->setProcessEnvironment(m_env);
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    // A session of its own: what it signals to its process group never reaches the test.
    m_process->setChildProcessModifier([] {
        ::setsid();
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    });
    QStringList args{QStringLiteral("--foreground"), QStringLiteral("--components=secrets")};
    if (unlocked) args << QStringLiteral("--unlock");
    m_process->start(QStringLiteral("gnome-keyring-daemon"), args);
    if (!m_process->waitForStarted(5000)) {
        m_error = QStringLiteral("cannot run gnome-keyring-daemon: %1").arg(m_process->errorString());
        m_process.reset();
        return false;
    }
    // The login keyring is made with this password and unlocked by it.
    if (unlocked) m_process->write("kz-test-keyring\n");
    m_process->closeWriteChannel();
    QDBusConnection connection = bus.connect(QStringLiteral("keyring-watch"));
    const bool up = waitUntil(
        [&] {
            return m_process->state() == QProcess::NotRunning ||
                   (connection.isConnected() &&
                    connection.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")));
        },
        kReadyTimeoutMs, 50);
    if (!up || m_process->state() == QProcess::NotRunning) {
        m_error = QStringLiteral("gnome-keyring-daemon did not offer its Secret Service within %1 ms.\n"
                                 "output:\n%2")
                      .arg(kReadyTimeoutMs)
                      .arg(QString::fromUtf8(m_process->readAll()));
        stop();
        return false;
    }
    return true;
}

void GnomeKeyring::stop() {
    stopChild(m_process, 2000);
}

} // namespace kz::test
