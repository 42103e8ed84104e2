// The control channel end to end: the real kazaguru-remote and raw Unix-socket peers against a
// TControlServer in this process, on a real socket under a temporary XDG_RUNTIME_DIR. Every wait
// turns the event loop (runProcess, waitUntil), so the server answers while the test waits.
#include "support/peers.h"

#include "platform/controlchannel.h"
#include "platform/remotehelp.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace kz;
using namespace kz::test;

namespace {

// Path of the built client, taken from a compile-time definition. Every test runs this real
// executable rather than calling client code in this process.
const QString kRemote = QStringLiteral(KAZAGURU_BIN_DIR "/kazaguru-remote");
// Kept well above the client's own 10 s wait for a reply, which RemoteGivesUpWhenNoReplyComes
// measures, so that test sees the client give up on its own.
constexpr int kRemoteTimeoutMs = 20000;

// Runs the client to completion; the wait turns this process's event loop, which is what lets the
// in-process server answer it.
ProcessResult remote(const QStringList& args) {
    return runProcess(kRemote, args, kRemoteTimeoutMs);
}

// Puts every field of a result into assertion messages, so a failure shows the exit code, the
// launch error and both output streams.
std::string describe(const ProcessResult& r) {
    return QStringLiteral("exit %1 %2\nstdout: %3\nstderr: %4")
        .arg(QString::number(r.exitCode), r.error, QString::fromUtf8(r.out), QString::fromUtf8(r.err))
        .toStdString();
}

// lstat reports a symbolic link as itself rather than its target, which the link case in
// FolderOthersCouldUseIsRefused relies on. A missing path gives 0, and the flags are written only
// when lstat succeeded. The 07777 mask keeps just the permission bits, so a result compares
// directly with 0700 or 0600.
mode_t modeOf(const QString& path, bool* isSocket = nullptr, bool* isFolder = nullptr) {
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) return 0;
    if (isSocket) *isSocket = S_ISSOCK(info.st_mode);
    if (isFolder) *isFolder = S_ISDIR(info.st_mode);
    return info.st_mode & 07777;
}

// The copy stops one byte short of sun_path, so the zeroed address always keeps a terminating NUL;
// an over-long path is cut rather than overrunning.
sockaddr_un unixAddress(const QString& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray native = QFile::encodeName(path);
    std::memcpy(address.sun_path, native.constData(),
                std::min(static_cast<size_t>(native.size()), sizeof address.sun_path - 1));
    return address;
}

// A socket file nobody listens on, as a program that crashed leaves it behind.
bool makeStaleSocket(const QString& path) {
    // bind creates the socket file, and closing without ever calling listen leaves a file on which
    // every connect is refused. That is what the client must read as "no program is running", and
    // closing does not remove the file.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = unixAddress(path);
    const bool bound =
        fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0) ::close(fd);
    return bound;
}

// A raw connection that reads nothing until told to: a client that stopped reading.
class RawPeer {
public:
    // Non-blocking, so the recv loop in drainsToEnd gets EAGAIN instead of stalling the event
    // loop. A failed connect closes the descriptor and stores -1, which connected() reports.
    explicit RawPeer(const QString& path)
        : m_fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)) {
        const sockaddr_un address = unixAddress(path);
        if (m_fd >= 0 && ::connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~RawPeer() {
        if (m_fd >= 0) ::close(m_fd);
    }
    RawPeer(const RawPeer&) = delete;
    RawPeer& operator=(const RawPeer&) = delete;
    bool connected() const { return m_fd >= 0; }
    // True only when the whole buffer went out in one call. MSG_NOSIGNAL turns a closed peer into
    // an error return instead of a SIGPIPE that would end the test process.
    bool send(const QByteArray& bytes) {
        return ::send(m_fd, bytes.constData(), static_cast<size_t>(bytes.size()), MSG_NOSIGNAL) ==
               bytes.size();
    }
    // Reads what is there until the server ends the connection; false if it stays open.
    bool drainsToEnd(int timeoutMs, qint64* received) {
        // Each check empties whatever is readable right now and adds it to the count. A return of
        // 0 is an orderly end, and an error other than EAGAIN or EINTR also counts as ended.
        // EAGAIN means the connection is still open, so waitUntil checks again later.
        bool ended = false;
        waitUntil(
            [&] {
                char buffer[65536];
                for (;;) {
                    const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
                    if (n > 0) {
                        *received += n;
                        continue;
                    }
                    ended = n == 0 || (errno != EAGAIN && errno != EINTR);
                    return ended;
                }
            },
            timeoutMs);
        return ended;
    }

private:
    int m_fd;
};

// An in-process client that takes what arrives whenever the event loop turns.
class LinePeer {
public:
    // The connect is asynchronous; connected() waits for it with the event loop turning.
    explicit LinePeer(const QString& path) { m_socket.connectToServer(path); }
    bool connected() {
        return waitUntil([&] { return m_socket.state() == QLocalSocket::ConnectedState; }, 5000);
    }
    void send(const QByteArray& bytes) {
        m_socket.write(bytes);
        m_socket.flush();
    }
    // The next `count` lines without their LF; fewer when they do not come in time.
    QList<QByteArray> lines(int count, int timeoutMs = 5000) {
        waitUntil(
            [&] {
                // Bytes gather across calls, so a partial line left over from one call is
                // completed by the next.
                m_buffer += m_socket.readAll();
                return m_buffer.count('\n') >= count;
            },
            timeoutMs);
        QList<QByteArray> taken;
        // Takes at most count lines even when more have arrived and leaves the rest buffered. A
        // trailing line without its LF is never returned.
        for (qsizetype end; taken.size() < count && (end = m_buffer.indexOf('\n')) >= 0;) {
            taken.append(m_buffer.left(end));
            m_buffer.remove(0, end + 1);
        }
        return taken;
    }
    // Looks at the state now, without turning the event loop, unlike closedWithin.
    bool isOpen() const { return m_socket.state() == QLocalSocket::ConnectedState; }
    bool closedWithin(int timeoutMs) {
        return waitUntil([&] { return m_socket.state() == QLocalSocket::UnconnectedState; }, timeoutMs);
    }

private:
    QLocalSocket m_socket;
    // Bytes already read from the socket but not yet handed out as lines.
    QByteArray m_buffer;
};

// Sets or unsets an environment variable for one scope.
class EnvironmentGuard {
public:
    // Captures at construction whether the variable was set and its value. The destructor restores
    // exactly that state, so tests may set or unset the variable freely.
    explicit EnvironmentGuard(const char* name)
        : m_name(name), m_was(qEnvironmentVariableIsSet(name)), m_value(qgetenv(name)) {}
    ~EnvironmentGuard() {
        // Unset is restored as unset and not as an empty value, because the code treats the two
        // apart (WithoutRuntimeFolderTmpFolderMustBePrivate checks both).
        if (m_was)
            qputenv(m_name, m_value);
        else
            qunsetenv(m_name);
    }
    EnvironmentGuard(const EnvironmentGuard&) = delete;
    EnvironmentGuard& operator=(const EnvironmentGuard&) = delete;

private:
    const char* m_name;
    bool m_was;
    QByteArray m_value;
};

// A control server with a recording handler, in a fresh XDG_RUNTIME_DIR.
class ControlChannel : public ::testing::Test {
protected:
    // The guard member captured the old value before this runs, since members are built before
    // SetUp. The client processes inherit the variable, so they look in the same temporary folder.
    void SetUp() override {
        ASSERT_TRUE(runtime.isValid());
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    }

    void startServer() {
        QString error;
        // true lets ControlSocketPath create the folder when it is missing; an empty result means
        // a refusal, with the reason in error.
        socketPath = ControlSocketPath(true, &error);
        ASSERT_FALSE(socketPath.isEmpty()) << error.toStdString();
        server = newServer();
        // A fatal assertion inside a helper only returns from the helper, which is why tests wrap
        // the call in ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(server->listen(socketPath, &error)) << error.toStdString();
    }

    // The handler captures this, so each server built here calls back into the fixture's handle
    // and requests.
    std::unique_ptr<TControlServer> newServer() {
        return std::make_unique<TControlServer>(
            [this](const TControlRequest& request) { return handle(request); });
    }

    // A few commands, found as the program's dispatcher finds them (lowercased).
    TControlReply handle(const TControlRequest& request) {
        // Every request that reaches the handler is recorded. Tests use this to check what arrived
        // and that refused lines and peers never got this far.
        requests.append(request);
        // Lowercasing makes "OPEN" and "NOTIFY" from the cases match.
        const QString command = request.command.toLower();
        if (command == u"ping") return TControlReply::success(QStringLiteral("pong"));
        if (command == u"echo") return TControlReply::success(request.argument);
        if (command == u"meta" || command == u"set" || command == u"open") return TControlReply::success();
        // The tests expect the exception's message to come back to the client as a failure, with
        // exit 1 and exactly this text on standard error.
        if (command == u"boom") throw std::runtime_error("boom went the handler");
        return TControlReply::failure(QStringLiteral("unknown command: ") + request.command);
    }

    // Declared first, so it is destroyed last and restores XDG_RUNTIME_DIR after the server and
    // the temporary folder are gone.
    EnvironmentGuard runtimeVariable{"XDG_RUNTIME_DIR"};
    QTemporaryDir runtime;
    // Declared after runtime, so it is destroyed first and its socket file goes before the
    // temporary folder is removed.
    std::unique_ptr<TControlServer> server;
    QString socketPath;
    QList<TControlRequest> requests;
};

} // namespace

TEST_F(ControlChannel, FolderIsPrivateSocketIsOursAndGoesWithTheServer) {
    ASSERT_NO_FATAL_FAILURE(startServer());
    // The socket sits at RUNTIME/kazaguru/control.
    EXPECT_EQ(socketPath, runtime.path() + QStringLiteral("/kazaguru/control"));
    bool isFolder = false, isSocket = false;
    // The folder must be exactly 0700 and the socket exactly 0600, with no other permission bits
    // set.
    EXPECT_EQ(modeOf(QFileInfo(socketPath).path(), nullptr, &isFolder), 0700u);
    EXPECT_TRUE(isFolder);
    EXPECT_EQ(modeOf(socketPath, &isSocket), 0600u);
    EXPECT_TRUE(isSocket);

    const ProcessResult r = remote({QStringLiteral("ping")});
    EXPECT_EQ(r.exitCode, 0) << describe(r);
    EXPECT_EQ(r.out, QByteArray("pong\n"));

    // Destroying the server must remove its socket file.
    server.reset();
    EXPECT_FALSE(QFileInfo::exists(socketPath));
}

TEST_F(ControlChannel, FolderOthersCouldUseIsRefused) {
    const struct {
        const char* what;
        std::function<bool(const QString& folder, const QString& elsewhere)> make;
        const char* reason;
    } cases[] = {
        {"open to others",
         [](const QString& folder, const QString&) {
             // A real folder with mode 0755, which yields the "mode 0755" text in the expected
             // reason.
             return QDir().mkdir(folder) && ::chmod(QFile::encodeName(folder).constData(), 0755) == 0;
         },
         "is open to other users (mode 0755"},
        {"a link to a private folder",
         [](const QString& folder, const QString& elsewhere) { return QFile::link(elsewhere, folder); },
         "is not a folder"},
        {"a file",
         [](const QString& folder, const QString&) {
             QFile file(folder);
             return file.open(QIODevice::WriteOnly);
         },
         "is not a folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Fresh folders for each case. elsewhere is a private temporary folder, so the link points
        // at a target that would itself pass the checks.
        QTemporaryDir home, elsewhere;
        // Overrides the fixture's folder for this case; the guard restores the variable once the
        // test ends.
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(home.path()));
        const QString folder = home.filePath(QStringLiteral("kazaguru"));
        ASSERT_TRUE(c.make(folder, elsewhere.path()));
        // For the link case, lstat gives the link's own mode, so the comparison after the calls
        // covers the link itself.
        const mode_t before = modeOf(folder);
        // Both looking up and creating must refuse.
        for (const bool create : {false, true}) {
            QString error;
            EXPECT_TRUE(ControlSocketPath(create, &error).isEmpty());
            EXPECT_TRUE(error.contains(QString::fromUtf8(c.reason))) << error.toStdString();
        }
        // Unchanged modes show that neither call used chmod on the entry or replaced it.
        EXPECT_EQ(modeOf(folder), before) << "the folder was changed";
        const ProcessResult r = remote({QStringLiteral("ping")});
        // An unsafe folder makes the client exit with 1 and the same reason, unlike the exit 2 it
        // gives when no program is found.
        EXPECT_EQ(r.exitCode, 1) << describe(r);
        EXPECT_TRUE(r.err.contains(c.reason)) << describe(r);
    }
}

TEST_F(ControlChannel, StaleSocketFileIsReplaced) {
    QString error;
    socketPath = ControlSocketPath(true, &error);
    ASSERT_FALSE(socketPath.isEmpty()) << error.toStdString();
    ASSERT_TRUE(makeStaleSocket(socketPath));
    const ProcessResult before = remote({QStringLiteral("ping")});
    // A stale socket looks to the client like no program at all.
    EXPECT_EQ(before.exitCode, 2) << describe(before);

    server = newServer();
    // listen must remove the stale file and bind anew; the ping that follows proves the new socket
    // answers.
    ASSERT_TRUE(server->listen(socketPath, &error)) << error.toStdString();
    const ProcessResult after = remote({QStringLiteral("ping")});
    EXPECT_EQ(after.exitCode, 0) << describe(after);
    EXPECT_EQ(after.out, QByteArray("pong\n"));
}

TEST_F(ControlChannel, LiveSocketAndOtherFilesAreLeftAlone) {
    ASSERT_NO_FATAL_FAILURE(startServer());
    auto second = newServer();
    QString error;
    // The first server answers on this path, so the second must refuse rather than take the socket
    // over.
    EXPECT_FALSE(second->listen(socketPath, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("another Kazaguru program is running"))) << error.toStdString();
    second.reset(); // must not take the first one's socket file with it
    EXPECT_TRUE(QFileInfo::exists(socketPath));
    const ProcessResult r = remote({QStringLiteral("ping")});
    EXPECT_EQ(r.exitCode, 0) << describe(r);
    // Only this one ping reached the handler; the refused listen served nothing.
    EXPECT_EQ(requests.size(), 1);

    // Whatever else has the name is not a socket left by a program: it stays.
    const QString other = QFileInfo(socketPath).dir().filePath(QStringLiteral("not-a-socket"));
    // A plain file with known content; reading it back after the refused listen proves it was
    // neither deleted nor overwritten.
    QFile file(other);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("keep") == 4);
    file.close();
    auto third = newServer();
    EXPECT_FALSE(third->listen(other, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("not a socket"))) << error.toStdString();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("keep"));
}

TEST_F(ControlChannel, RemoteExitStatusAndOutputFollowTheReply) {
    ASSERT_NO_FATAL_FAILURE(startServer());
    const struct {
        QStringList args;
        int exit;
        QByteArray out;
        QByteArray err; // exactly, for the program's own reasons; words of it for the client's
        std::optional<TControlRequest> arrived;
    } cases[] = {
        {{"ping"}, 0, "pong\n", "", TControlRequest{"ping", ""}},
        {{"meta", "Hello", "World"}, 0, "", "", TControlRequest{"meta", "Hello World"}},
        {{"set", "EditTitle", "some", "text"}, 0, "", "", TControlRequest{"set", "EditTitle some text"}},
        {{"echo", "two\nlines", "back\\slash\r"},
         0,
         "two\nlines back\\slash\r\n",
         "",
         TControlRequest{"echo", "two\nlines back\\slash\r"}},
        {{"echo", "日本語 ♪"}, 0, "日本語 ♪\n", "", TControlRequest{"echo", "日本語 ♪"}},
        {{"bogus", "x"}, 1, "", "unknown command: bogus\n", TControlRequest{"bogus", "x"}},
        {{"boom"}, 1, "", "boom went the handler\n", TControlRequest{"boom", ""}},
        {{"NOTIFY", "x"}, 1, "", "notify takes no argument\n", std::nullopt},
        {{}, 2, "", "usage: kazaguru-remote COMMAND", std::nullopt},
        {{"--help"}, 0, kRemoteHelp, "", std::nullopt}, // asked for: the command list on standard output
        {{"two words"}, 2, "", "not a command word", std::nullopt},
        // The files go one a line, so a name may hold spaces (this server knows no playlist).
        {{"playlist", "add", "/m/a b.mp3", "/m/c.mp3"},
         1,
         "",
         "unknown command: playlist\n",
         TControlRequest{"playlist", "add /m/a b.mp3\n/m/c.mp3"}},
    };
    // Exit 0 means success, 1 means the program replied with a failure or the client refused the
    // command, and 2 means a usage error. arrived is empty when nothing may reach the handler.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char('|')).toStdString());
        requests.clear();
        // The arguments after the command word arrive joined by single spaces. Embedded LF, CR and
        // backslashes come through intact, as the echo cases show.
        const ProcessResult r = remote(c.args);
        EXPECT_TRUE(r.error.isEmpty()) << describe(r);
        EXPECT_EQ(r.exitCode, c.exit) << describe(r);
        EXPECT_EQ(r.out, c.out);
        // For exit 1, standard error must match exactly: the reason plus LF. For usage and help,
        // only a fragment is checked.
        if (c.exit == 1) {
            EXPECT_EQ(r.err, c.err);
        } else {
            EXPECT_TRUE(r.err.contains(c.err)) << describe(r);
        }
        // ASSERT, so first() is never called on an empty list.
        ASSERT_EQ(requests.size(), c.arrived ? 1 : 0);
        if (c.arrived) {
            EXPECT_EQ(requests.first(), *c.arrived);
        }
    }
}

TEST_F(ControlChannel, NoProgramMeansExitTwo) {
    // The cases build on one another: the second makes the folder, the third puts a stale socket
    // in it, and the fourth points the variable elsewhere. Nothing is reset between them.
    const QString folder = runtime.filePath(QStringLiteral("kazaguru"));
    const struct {
        const char* what;
        std::function<bool()> make;
    } cases[] = {
        {"no folder", [] { return true; }},
        {"a folder without socket",
         [&] { return QDir().mkdir(folder) && ::chmod(QFile::encodeName(folder).constData(), 0700) == 0; }},
        {"a stale socket", [&] { return makeStaleSocket(folder + QStringLiteral("/control")); }},
        {"no runtime folder",
         [&] {
             // A path inside the temporary folder that does not exist.
             qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.filePath(QStringLiteral("gone"))));
             return true;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.make());
        const ProcessResult r = remote({QStringLiteral("ping")});
        EXPECT_EQ(r.exitCode, 2) << describe(r);
        // Each missing piece reads as exit 2 with the same text, unlike an unsafe folder, which is
        // exit 1.
        EXPECT_TRUE(r.err.contains("no Kazaguru program is running")) << describe(r);
    }
}

TEST_F(ControlChannel, OpenSendsAnAbsolutePath) {
    ASSERT_NO_FATAL_FAILURE(startServer());
    QTemporaryDir work;
    // The working directory is process-wide and outlives this test, so it is put back at the end.
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(work.path()));
    // Read back from QDir, so the expected strings match however the current path is reported.
    const QString here = QDir::currentPath();
    const struct {
        QStringList args;
        QString arrives;
    } cases[] = {
        {{"open", "relative/song", "one.mp3"}, here + "/relative/song one.mp3"},
        {{"OPEN", "x.mp3"}, here + "/x.mp3"},
        {{"open", "/music/a.mp3"}, "/music/a.mp3"},
        {{"open", "http://127.0.0.1:8000/live"}, "http://127.0.0.1:8000/live"},
        {{"echo", "relative/path"}, "relative/path"}, // only `open` takes a path
    };
    // The client resolves a relative argument against its working directory, which it inherits
    // from this process, after joining the words. So "relative/song" and "one.mp3" arrive as here
    // + "/relative/song one.mp3". Absolute paths and URLs arrive unchanged.
    for (const auto& c : cases) {
        requests.clear();
        const ProcessResult r = remote(c.args);
        EXPECT_EQ(r.exitCode, 0) << describe(r);
        ASSERT_EQ(requests.size(), 1) << describe(r);
        EXPECT_EQ(requests.first().argument, c.arrives);
    }
    QDir::setCurrent(previous);
}

TEST_F(ControlChannel, NotifyPrintsEventsRaisedAfterItRegistered) {
    ASSERT_NO_FATAL_FAILURE(startServer());
    // Raised before any listener exists; the exact output compared at the end shows it never
    // reaches the client.
    server->raiseEvent(QStringLiteral("before anyone listens"));
    QProcess client;
    client.start(kRemote, {QStringLiteral("notify")});
    ASSERT_TRUE(client.waitForStarted(5000));
    // Events are raised only once the server counts the listener, so none can be raised before the
    // registration.
    ASSERT_TRUE(waitUntil([&] { return server->notifyCount() == 1; }, 10000));

    server->raiseEvent(QStringLiteral("on air"));
    server->raiseEvent(QStringLiteral("Now playing: a\nb"));
    server->raiseEvent(QStringLiteral("ünïcode ♪ \\"));
    QByteArray out;
    // Each event is out while the client still runs: it flushes every line.
    EXPECT_TRUE(waitUntil(
        [&] {
            out += client.readAllStandardOutput();
            // Three events give four LFs, because the second event's text holds an LF of its own
            // that the client prints as is.
            return out.count('\n') >= 4;
        },
        5000))
        << out.constData();

    server.reset(); // the program ends: the client ends with it
    ASSERT_TRUE(waitUntil([&] { return client.state() == QProcess::NotRunning; }, 5000));
    out += client.readAllStandardOutput();
    EXPECT_EQ(client.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(client.exitCode(), 0) << client.readAllStandardError().constData();
    // The client prints only the event text, with escapes undone, without the "event " prefix seen
    // on the wire.
    EXPECT_EQ(out, QByteArray("on air\nNow playing: a\nb\nünïcode ♪ \\\n"));
    // A notify registration never goes through the handler.
    EXPECT_TRUE(requests.isEmpty());
}

TEST_F(ControlChannel, NotifyClientThatNeverReadsIsDroppedWithoutBlocking) {
    ASSERT_NO_FATAL_FAILURE(startServer());
    RawPeer sleeper(socketPath);
    ASSERT_TRUE(sleeper.connected());
    // The sleeper registers but never reads, so its socket buffer fills up.
    ASSERT_TRUE(sleeper.send("notify\n"));
    LinePeer reader(socketPath);
    ASSERT_TRUE(reader.connected());
    reader.send("notify\n");
    ASSERT_EQ(reader.lines(1), QList<QByteArray>{"ok"});
    ASSERT_TRUE(waitUntil([&] { return server->notifyCount() == 2; }, 5000));

    // On the wire each line is "event " (6) + 1000 + LF = 1007 bytes, which is the bound checked
    // at the end.
    const QString event(1000, u'e');
    int raised = 0;
    qint64 slowestBatchMs = 0;
    // Batches of 32 events run until the server drops a listener, up to 32000 events. The 2 ms
    // spin between batches lets the server write to the reader and notice the stalled sleeper.
    for (int batch = 0; batch < 1000 && server->notifyCount() == 2; ++batch) {
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < 32; ++i, ++raised)
            server->raiseEvent(event);
        // raiseEvent must never wait for the stalled peer; even the slowest batch must finish
        // within 1 s.
        slowestBatchMs = std::max(slowestBatchMs, clock.elapsed());
        spinEventLoop(2);
    }
    ASSERT_EQ(server->notifyCount(), 1) << "still two listeners after " << raised << " events";
    EXPECT_LT(slowestBatchMs, 1000);
    // The one that reads got every event; the one that did not was cut off well before the end.
    EXPECT_EQ(reader.lines(raised, 10000).size(), raised);
    qint64 received = 0;
    EXPECT_TRUE(sleeper.drainsToEnd(5000, &received));
    // Fewer than raised × 1007 bytes means the sleeper was cut off rather than served every event.
    EXPECT_LT(received, qint64(raised) * 1007);
}

TEST_F(ControlChannel, BadLinesGetErrorsAndTheConnectionGoesOn) {
    ASSERT_NO_FATAL_FAILURE(startServer());
    LinePeer peer(socketPath);
    ASSERT_TRUE(peer.connected());
    // Six lines in one write: an invalid UTF-8 byte, an empty line, an unknown escape \q, a
    // backslash in the command name, a ping ending in CR LF, and an echo with an escaped newline.
    peer.send("meta \xff\n\nmeta bad\\q\npi\\ng\nping\r\necho a\\nb\n");
    const QList<QByteArray> expected{"error invalid UTF-8",
                                     "error empty command",
                                     "error bad escape: \\\\q", // the reason, escaped
                                     "error bad command name",
                                     "ok pong",
                                     "ok a\\nb"};
    EXPECT_EQ(peer.lines(6), expected);
    EXPECT_TRUE(peer.isOpen());
    // Only the two valid lines reached the handler, and the echo argument was unescaped into a
    // real LF.
    EXPECT_EQ(requests, (QList<TControlRequest>{{"ping", ""}, {"echo", "a\nb"}}));
}

TEST_F(ControlChannel, OverLongLineGetsAnErrorAndTheConnectionEnds) {
    ASSERT_NO_FATAL_FAILURE(startServer());
    const QByteArray refusal =
        "error line too long (more than " + QByteArray::number(kMaxControlLine) + " bytes)";
    const struct {
        const char* what;
        QByteArray sent;
        QByteArray reply;
        bool staysOpen;
    } cases[] = {
        {"no line end in sight", QByteArray(kMaxControlLine + 100, 'a'), refusal, false},
        {"a whole line one byte over", "meta " + QByteArray(kMaxControlLine - 4, 'a') + "\n", refusal, false},
        {"the longest line, CR LF", "meta " + QByteArray(kMaxControlLine - 5, 'a') + "\r\n", "ok", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new connection for each case, since an over-long line ends its connection.
        LinePeer peer(socketPath);
        ASSERT_TRUE(peer.connected());
        peer.send(c.sent);
        EXPECT_EQ(peer.lines(1), QList<QByteArray>{c.reply});
        if (c.staysOpen) {
            spinEventLoop(100);
            EXPECT_TRUE(peer.isOpen());
        } else {
            EXPECT_TRUE(peer.closedWithin(5000));
        }
    }
    // Only the line at exactly the limit reached the handler.
    EXPECT_EQ(requests.size(), 1);
}

TEST_F(ControlChannel, IdleConnectionsCloseButNotifyStays) {
    ASSERT_NO_FATAL_FAILURE(startServer());
    server->setIdleTimeout(400);
    QElapsedTimer clock;
    clock.start();
    LinePeer idle(socketPath);
    LinePeer listener(socketPath);
    ASSERT_TRUE(idle.connected() && listener.connected());
    listener.send("notify\n");
    ASSERT_EQ(listener.lines(1), QList<QByteArray>{"ok"});

    EXPECT_TRUE(idle.closedWithin(5000));
    // 350 ms leaves some slack under the 400 ms time-out for timer granularity.
    EXPECT_GE(clock.elapsed(), 350);
    // Twice the time-out, to show that the notify listener is exempt.
    spinEventLoop(800);
    ASSERT_EQ(server->notifyCount(), 1);
    server->raiseEvent(QStringLiteral("still here"));
    // On the wire an event arrives as "event " followed by its text.
    EXPECT_EQ(listener.lines(1), QList<QByteArray>{"event still here"});
}

TEST_F(ControlChannel, IdleConnectionsNeverKeepANewcomerOut) {
    ASSERT_NO_FATAL_FAILURE(startServer());
    std::vector<std::unique_ptr<LinePeer>> peers;
    for (int i = 0; i < TControlServer::kMaxConnections; ++i) {
        peers.push_back(std::make_unique<LinePeer>(socketPath));
        ASSERT_TRUE(peers.back()->connected());
    }
    // The server's count is awaited because a client can report connected before the server has
    // taken the connection.
    ASSERT_TRUE(
        waitUntil([&] { return server->connectionCount() == TControlServer::kMaxConnections; }, 5000));
    // The oldest connection asks something: the next oldest is now the one quiet the longest.
    peers[0]->send("ping\n");
    ASSERT_EQ(peers[0]->lines(1), QList<QByteArray>{"ok pong"});

    // Well inside the idle time-out (30 s), which is what a newcomer had to wait for before.
    QElapsedTimer clock;
    clock.start();
    const ProcessResult served = remote({QStringLiteral("ping")});
    EXPECT_EQ(served.exitCode, 0) << describe(served);
    EXPECT_EQ(served.out, QByteArray("pong\n"));
    EXPECT_LT(clock.elapsed(), 10000);
    // The newcomer took the place of peers[1], the one quiet the longest, while the one that just
    // spoke and the newest stay.
    EXPECT_TRUE(peers[1]->closedWithin(5000));
    EXPECT_TRUE(peers[0]->isOpen());
    EXPECT_TRUE(peers.back()->isOpen());
    EXPECT_LE(server->connectionCount(), TControlServer::kMaxConnections);
}

TEST_F(ControlChannel, ListenersBeyondTheirLimitAreRefusedAndRequestsStillServed) {
    ASSERT_NO_FATAL_FAILURE(startServer());
    std::vector<std::unique_ptr<LinePeer>> listeners;
    for (int i = 0; i <= TControlServer::kMaxListeners; ++i) {
        listeners.push_back(std::make_unique<LinePeer>(socketPath));
        ASSERT_TRUE(listeners.back()->connected());
        listeners.back()->send("notify\n");
        // The first kMaxListeners registrations succeed, and the one after them is refused and
        // then closed.
        const QByteArray expected = i < TControlServer::kMaxListeners ? "ok" : "error too many listeners";
        ASSERT_EQ(listeners.back()->lines(1), QList<QByteArray>{expected}) << i;
    }
    EXPECT_TRUE(listeners.back()->closedWithin(5000));
    EXPECT_EQ(server->notifyCount(), TControlServer::kMaxListeners);
    const ProcessResult served = remote({QStringLiteral("ping")});
    EXPECT_EQ(served.exitCode, 0) << describe(served);
    // A request is still served with every listener slot in use, and serving it does not evict a
    // listener.
    EXPECT_EQ(server->notifyCount(), TControlServer::kMaxListeners) << "listeners are not made room of";
}

TEST_F(ControlChannel, OtherUsersAreDropped) {
    // Another user's process on the socket: only root can stage that, with setpriv.
    constexpr uid_t kNobody = 65534;
    // Skipped unless root, since only root can run the client as another user.
    if (::getuid() != 0) GTEST_SKIP() << "needs root to run a client as another user";
    const QStringList asNobody{QStringLiteral("--reuid=%1").arg(kNobody),
                               QStringLiteral("--regid=%1").arg(kNobody), QStringLiteral("--clear-groups")};
    // Checks that setpriv works and that the client binary is executable for that uid before
    // relying on either.
    if (runProcess(QStringLiteral("setpriv"),
                   asNobody + QStringList{QStringLiteral("test"), QStringLiteral("-x"), kRemote}, 5000)
            .exitCode != 0)
        GTEST_SKIP() << "setpriv is missing or the client is out of reach of uid " << kNobody;

    // A folder as nobody's own, and a socket nobody may open: only the uid check stands in the way.
    QTemporaryDir home;
    // 0755, so the other uid can pass through the temporary folder to reach its own folder.
    ASSERT_EQ(::chmod(QFile::encodeName(home.path()).constData(), 0755), 0);
    const QString folder = home.filePath(QStringLiteral("kazaguru"));
    ASSERT_TRUE(QDir().mkdir(folder));
    // Owned by the other uid with mode 0700, so the client's own folder checks pass when it runs
    // as that user.
    ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), kNobody, kNobody), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0700), 0);
    socketPath = folder + QStringLiteral("/control");
    server = newServer();
    QString error;
    ASSERT_TRUE(server->listen(socketPath, &error)) << error.toStdString();
    // The socket file is given to the other uid, so file permissions do not block its connect.
    ASSERT_EQ(::chown(QFile::encodeName(socketPath).constData(), kNobody, kNobody), 0);

    // env sets the client's runtime folder to home, in place of the fixture's folder that this
    // process would pass on.
    const ProcessResult r = runProcess(
        QStringLiteral("setpriv"),
        asNobody + QStringList{QStringLiteral("env"), QStringLiteral("XDG_RUNTIME_DIR=") + home.path(),
                               kRemote, QStringLiteral("ping")},
        kRemoteTimeoutMs);
    // The server closes such a connection without replying: the client exits with 1, nothing
    // reaches the handler, and no connection remains.
    EXPECT_EQ(r.exitCode, 1) << describe(r);
    EXPECT_TRUE(r.err.contains("closed the connection without a reply")) << describe(r);
    EXPECT_TRUE(requests.isEmpty());
    EXPECT_EQ(server->connectionCount(), 0);
}

TEST_F(ControlChannel, RemoteGivesUpWhenNoReplyComes) {
    QString error;
    socketPath = ControlSocketPath(true, &error);
    ASSERT_FALSE(socketPath.isEmpty()) << error.toStdString();
    QLocalServer silent; // takes connections and never answers
    ASSERT_TRUE(silent.listen(socketPath)) << silent.errorString().toStdString();
    QElapsedTimer clock;
    clock.start();
    const ProcessResult r = remote({QStringLiteral("ping")});
    EXPECT_EQ(r.exitCode, 1) << describe(r);
    EXPECT_TRUE(r.err.contains("no reply within 10 s")) << describe(r);
    // The client gives up by itself after about 10 s, so the elapsed time lands between 9.5 s and
    // 15 s, below kRemoteTimeoutMs.
    EXPECT_GE(clock.elapsed(), 9500);
    EXPECT_LT(clock.elapsed(), 15000);
}

TEST_F(ControlChannel, WithoutRuntimeFolderTmpFolderMustBePrivate) {
    // The fixed /tmp/kazaguru-UID is shared with real programs: only a folder this test made is touched.
    const QString folder = QStringLiteral("/tmp/kazaguru-%1").arg(::getuid());
    const QByteArray native = QFile::encodeName(folder);
    // mkdir fails when the folder already exists, so a folder owned by another program is never
    // touched and the test is skipped.
    if (::mkdir(native.constData(), 0700) != 0) GTEST_SKIP() << folder.toStdString() << " is in use";
    struct Remove {
        QByteArray path;
        // Runs on every exit from the test. A failed rmdir, for example after the folder was
        // already removed below, is ignored.
        ~Remove() { ::rmdir(path.constData()); }
    } removeAfter{native};

    // An unset variable and an empty one must both fall back to the /tmp folder.
    for (const char* runtimeValue : {static_cast<const char*>(nullptr), ""}) {
        SCOPED_TRACE(runtimeValue ? "XDG_RUNTIME_DIR empty" : "XDG_RUNTIME_DIR unset");
        if (runtimeValue)
            qputenv("XDG_RUNTIME_DIR", runtimeValue);
        else
            qunsetenv("XDG_RUNTIME_DIR");
        // Reset on each pass, because the previous pass left the folder at 0770.
        ASSERT_EQ(::chmod(native.constData(), 0700), 0);
        QString error;
        EXPECT_EQ(ControlSocketPath(false, &error), folder + QStringLiteral("/control"))
            << error.toStdString();

        // Group access alone is enough for a refusal.
        ASSERT_EQ(::chmod(native.constData(), 0770), 0);
        EXPECT_TRUE(ControlSocketPath(true, &error).isEmpty());
        EXPECT_TRUE(error.contains(QStringLiteral("is open to other users"))) << error.toStdString();
        const ProcessResult r = remote({QStringLiteral("ping")});
        EXPECT_EQ(r.exitCode, 1) << describe(r);
        EXPECT_TRUE(r.err.contains("is open to other users")) << describe(r);
    }
    // Made by the program when it is missing, and private.
    ASSERT_EQ(::rmdir(native.constData()), 0);
    QString error;
    EXPECT_EQ(ControlSocketPath(true, &error), folder + QStringLiteral("/control")) << error.toStdString();
    EXPECT_EQ(modeOf(folder), 0700u);
}
