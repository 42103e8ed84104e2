// mpv with mpv-mpris as a child process of the test, its IPC socket in a temporary folder.
#include "support/mpv_player.h"

#include "support/peers.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>

#include <sys/prctl.h>

namespace kz::test {

namespace {

constexpr int kTermGraceMs = 2000;
constexpr int kBusCallTimeoutMs = 1000;
constexpr qint64 kMaxIpcBytes = 1 << 20; // mpv's answers and events while one command runs
// Bus names are matched by this prefix, so a name with anything appended to it also qualifies.
const QString kPlayerPrefix = QStringLiteral("org.mpris.MediaPlayer2.mpv");

} // namespace

// The temporary folder holds mpv's IPC socket and output log and serves as its HOME and config
// home; a failure to create it is kept in m_error, and start then refuses.
MpvPlayer::MpvPlayer(QString busAddress)
    : m_busAddress(std::move(busAddress)),
      m_dir(std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/kz-mpv-XXXXXX"))) {
    if (!m_dir->isValid())
        m_error = QStringLiteral("cannot create a temporary folder: %1").arg(m_dir->errorString());
}

MpvPlayer::~MpvPlayer() {
    stop();
}

QString MpvPlayer::pluginPath() {
    // The static local runs the dpkg lookup once per test program; the result is empty when dpkg
    // fails or lists no plain mpris.so.
    static const QString path = [] {
        const ProcessResult listed =
            runProcess(QStringLiteral("dpkg"), {QStringLiteral("-L"), QStringLiteral("mpv-mpris")}, 10000);
        if (!listed.ok()) return QString();
        // The package also links the plug-in into /etc/mpv/scripts; the real file is the one to load.
        for (const QByteArray& line : listed.out.split('\n')) {
            const QFileInfo file(QString::fromUtf8(line.trimmed()));
            // Only a regular file named mpris.so that is not a symbolic link is taken.
            if (file.fileName() == QLatin1String("mpris.so") && file.isFile() && !file.isSymLink())
                return file.filePath();
        }
        return QString();
    }();
    return path;
}

bool MpvPlayer::makeTaggedAudio(const QString& path, const QString& title, const QString& artist,
                                double seconds) {
    // ffmpeg's lavfi sine source makes a 440 Hz FLAC tagged with title and artist; -y overwrites
    // an existing file.
    const ProcessResult made = runProcess(
        QStringLiteral("ffmpeg"),
        {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
         QStringLiteral("-y"), QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("sine=frequency=440:sample_rate=44100:duration=%1").arg(seconds),
         QStringLiteral("-metadata"), QStringLiteral("title=") + title, QStringLiteral("-metadata"),
         QStringLiteral("artist=") + artist, QStringLiteral("-c:a"), QStringLiteral("flac"), path},
        20000);
    if (!made.ok()) {
        ADD_FAILURE() << "ffmpeg could not make " << path.toStdString() << ": " << made.error.toStdString()
                      << "\n"
                      << made.err.toStdString();
        return false;
    }
    return true;
}

bool MpvPlayer::isRunning() const {
    // This is false before start and after kill has reset the process.
    return m_process && m_process->state() != QProcess::NotRunning;
}

qint64 MpvPlayer::pid() const {
    return isRunning() ? m_process->processId() : 0;
}

// The file holds mpv's merged stdout and stderr; it reads as empty if mpv never started.
QByteArray MpvPlayer::output() const {
    QFile file(m_dir->filePath(QStringLiteral("mpv.out")));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool MpvPlayer::start(const QStringList& files, bool paused) {
    if (!m_dir->isValid()) return false;
    // A running player is left as it is: files and paused are ignored and the result is true.
    if (isRunning()) return true;
    m_error.clear();
    m_busName.clear();
    const QString plugin = pluginPath();
    if (plugin.isEmpty()) {
        m_error =
            QStringLiteral("the mpv-mpris plug-in is not installed (dpkg -L mpv-mpris lists no mpris.so)");
        return false;
    }
    // mpv is pointed at the test's own bus, its home and config are moved into the temporary
    // folder, and the display variables are removed so that no window can open.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_busAddress);
    env.insert(QStringLiteral("HOME"), m_dir->path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir->path());
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // --idle=no lets mpv exit when it has nothing to play, while --loop-playlist=inf keeps the
    // given files playing.
    QStringList args{QStringLiteral("--no-config"),
                     QStringLiteral("--script=") + plugin,
                     QStringLiteral("--ao=null"),
                     QStringLiteral("--no-video"),
                     QStringLiteral("--idle=no"),
                     QStringLiteral("--loop-playlist=inf"),
                     QStringLiteral("--quiet"),
                     QStringLiteral("--input-ipc-server=") + m_dir->filePath(QStringLiteral("mpv.sock"))};
    if (paused) args << QStringLiteral("--pause");
    // "--" stops option parsing, so file names that begin with '-' stay files.
    args << QStringLiteral("--") << files;
    m_process = std::make_unique<QProcess>();
    m_process->setProcessEnvironment(env);
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    m_process->setStandardOutputFile(m_dir->filePath(QStringLiteral("mpv.out")));
    // A test program that crashes takes its players with it.
    m_process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    m_process->start(QStringLiteral("mpv"), args);
    if (!m_process->waitForStarted(5000)) {
        m_error = QStringLiteral("cannot run mpv: %1").arg(m_process->errorString());
        // Resetting the process makes isRunning false after a failed start.
        m_process.reset();
        return false;
    }
    return true;
}

bool MpvPlayer::waitForBusName(int timeoutMs) {
    if (!isRunning()) return false;
    // mpv may own several names on the bus, and a rival mpv may share the bus; only a name whose
    // owner's PID equals this child's is taken.
    const qint64 ownPid = pid();
    const QString connectionName = QStringLiteral("kz-test-mpv-%1").arg(ownPid);
    {
        // The block scopes the private, named connection so that it is destroyed before
        // disconnectFromBus releases the name.
        QDBusConnection bus = QDBusConnection::connectToBus(m_busAddress, connectionName);
        const auto askBus = [&bus](const QString& method, const QVariantList& args) {
            QDBusMessage message = QDBusMessage::createMethodCall(
                QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                QStringLiteral("org.freedesktop.DBus"), method);
            message.setArguments(args);
            // The first reply argument is returned; an error or time-out gives an invalid
            // QVariant, which reads as an empty list or 0.
            return bus.call(message, QDBus::BlockWithGui, kBusCallTimeoutMs).arguments().value(0);
        };
        // The names that look like mpv's, asked for their owner's PID: only this process's one counts.
        if (bus.isConnected())
            waitUntil(
                [&] {
                    // If mpv has exited, the wait ends at once with m_busName still empty, which
                    // leads to the error below.
                    if (!isRunning()) return true;
                    for (const QString& name : askBus(QStringLiteral("ListNames"), {}).toStringList())
                        if (name.startsWith(kPlayerPrefix) &&
                            askBus(QStringLiteral("GetConnectionUnixProcessID"), {name}).toLongLong() ==
                                ownPid) {
                            m_busName = name;
                            return true;
                        }
                    return false;
                },
                timeoutMs, 50);
    }
    QDBusConnection::disconnectFromBus(connectionName);
    if (m_busName.isEmpty())
        m_error = QStringLiteral("mpv (PID %1) took no player name on %2 within %3 ms.\noutput:\n%4")
                      .arg(ownPid)
                      .arg(m_busAddress)
                      .arg(timeoutMs)
                      .arg(QString::fromUtf8(output()));
    return !m_busName.isEmpty();
}

bool MpvPlayer::command(const QStringList& args, int timeoutMs) {
    if (!isRunning()) return false;
    // Each command gets a new id so that its answer can be told apart from mpv's event lines.
    const int id = ++m_requestId;
    QLocalSocket socket;
    // mpv opens its socket a moment after it starts: connecting is tried again until the time-out.
    const bool connected = waitUntil(
        [&] {
            // Each poll either keeps an existing connection or starts a new attempt from the
            // unconnected state.
            if (socket.state() == QLocalSocket::ConnectedState) return true;
            if (socket.state() == QLocalSocket::UnconnectedState)
                socket.connectToServer(m_dir->filePath(QStringLiteral("mpv.sock")));
            return socket.state() == QLocalSocket::ConnectedState;
        },
        timeoutMs);
    if (!connected) {
        m_error = QStringLiteral("mpv's IPC socket did not accept a connection within %1 ms").arg(timeoutMs);
        return false;
    }
    const QJsonObject request{{QStringLiteral("command"), QJsonArray::fromStringList(args)},
                              {QStringLiteral("request_id"), id}};
    // mpv's IPC reads one compact JSON object per line, hence the trailing newline.
    socket.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
    // mpv answers on one line, maybe after event lines; the answer carries the request's id.
    QString answer;
    qint64 received = 0;
    waitUntil(
        [&] {
            while (socket.canReadLine() && received < kMaxIpcBytes) {
                const QByteArray line = socket.readLine(kMaxIpcBytes);
                received += line.size();
                const QJsonObject reply = QJsonDocument::fromJson(line).object();
                // Event lines carry no request_id, which reads as 0 and so cannot match a real id.
                if (reply.value(QStringLiteral("request_id")).toInt() == id) {
                    answer =
                        reply.value(QStringLiteral("error")).toString(QStringLiteral("(no error field)"));
                    return true;
                }
            }
            // The wait also ends when the byte budget is spent or the socket closes; answer then
            // stays empty and is reported as "nothing".
            return received >= kMaxIpcBytes || socket.bytesAvailable() > kMaxIpcBytes ||
                   socket.state() != QLocalSocket::ConnectedState;
        },
        timeoutMs);
    if (answer != QLatin1String("success")) {
        m_error = QStringLiteral("mpv answered \"%1\" to %2")
                      .arg(answer.isEmpty() ? QStringLiteral("nothing") : answer, args.join(u' '));
        return false;
    }
    return true;
}

void MpvPlayer::stop() {
    if (!m_process) return;
    // A stopped process cannot act on a request to quit, so it is resumed before stopChild gives
    // it the grace period.
    thaw();
    stopChild(m_process, kTermGraceMs);
}

// This ends the player at once with no grace; SIGKILL works even on a stopped process, so m_frozen
// is simply cleared.
void MpvPlayer::kill() {
    if (!m_process) return;
    if (isRunning()) {
        m_process->kill();
        m_process->waitForFinished(5000);
    }
    m_frozen = false;
    m_process.reset();
}

void MpvPlayer::freeze() {
    if (!isRunning() || m_frozen) return;
    ::kill(pid_t(m_process->processId()), SIGSTOP);
    m_frozen = true;
}

void MpvPlayer::thaw() {
    if (!m_frozen) return;
    // Only a running process is sent SIGCONT, but the flag is cleared in either case.
    if (isRunning()) ::kill(pid_t(m_process->processId()), SIGCONT);
    m_frozen = false;
}

} // namespace kz::test
