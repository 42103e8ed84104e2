/*
 * Runs a private display server for GUI tests and stops it again. start makes a temporary folder
 * that stays on disk. It then launches Xvfb and openbox, waits until the window manager announces
 * itself, and maps a top dock window whose reserved strip must show up in the root's
 * _NET_WORKAREA. Or it launches headless weston on a per-process socket and waits for the socket
 * file. Xvfb, openbox and weston go through spawn, which records each PID; the destructor closes
 * the panel's connection, stops the children newest first (SIGTERM, then SIGKILL after about two
 * seconds) and removes the folder.
 */
#include "gui/support/desktop.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <xcb/xcb.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kz::test {
namespace {

// Upper bound in milliseconds for each readiness wait: the Xvfb display pipe, the window manager
// check, the work area and the weston socket.
constexpr int kReadyMs = 10000;

// Interns with only_if_exists set to 0, so the server creates the atom if it is new. This blocks
// for one round trip and gives XCB_ATOM_NONE when no reply comes back.
xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return a;
}

// Reads at most 64 32-bit units of the property, of any type. The length from
// xcb_get_property_value_length is in bytes, hence the division by 4. A missing property, a format
// other than 32 or a failed reply all give an empty vector. For example, a one-desktop
// _NET_WORKAREA yields four values: x, y, width, height.
std::vector<uint32_t> cardinals(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property) {
    xcb_get_property_reply_t* reply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, XCB_ATOM_ANY, 0, 64), nullptr);
    std::vector<uint32_t> values;
    if (reply && reply->format == 32) {
        const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(reply));
        values.assign(v, v + xcb_get_property_value_length(reply) / 4);
    }
    free(reply);
    return values;
}

// Sleeps the thread in 50 ms steps without running any event loop. It checks once more after the
// last sleep, so a condition met right at the deadline still counts; ms = 10000 means up to 200
// sleeps.
bool waitFor(const std::function<bool()>& done, int ms) {
    for (int waited = 0; waited < ms; waited += 50) {
        if (done()) return true;
        QThread::msleep(50);
    }
    return done();
}

} // namespace

// The panel: a dock window along the top that reserves its strip (_NET_WM_STRUT_PARTIAL).
struct TDesktop::Panel {
    // The test's own connection to Xvfb, null until startX11 connects. It stays open for the
    // desktop's whole life, because the panel window belongs to it.
    xcb_connection_t* connection = nullptr;
    ~Panel() {
        if (connection) xcb_disconnect(connection);
    }
};

TDesktop::TDesktop(Kind kind, QSize screen) : m_kind(kind), m_screen(screen) {}

TDesktop::~TDesktop() {
    // The connection is closed while Xvfb still runs, so the disconnect reaches a live server.
    m_panel.reset();
    // Reverse order of starting, so openbox, started after Xvfb, is stopped before it.
    for (auto it = m_children.rbegin(); it != m_children.rend(); ++it) {
        ::kill(*it, SIGTERM);
        int status = 0;
        // Grace period of at most 40 × 50 ms = 2 s; WNOHANG reaps the child as soon as it has
        // exited.
        for (int i = 0; i < 40 && ::waitpid(*it, &status, WNOHANG) == 0; ++i)
            QThread::msleep(50);
        // Still running after the grace period: it is killed and waited for without a timeout, so
        // no zombie is left.
        if (::waitpid(*it, &status, WNOHANG) == 0) {
            ::kill(*it, SIGKILL);
            ::waitpid(*it, &status, 0);
        }
    }
    // Empty only when start was never called. start turned auto-removal off, so the folder and its
    // logs are removed only here.
    if (!m_dir.isEmpty()) QDir(m_dir).removeRecursively();
}

// Returns the child's PID, which is also recorded for the destructor, or a negative value when
// fork fails.
pid_t TDesktop::spawn(const std::vector<std::string>& argv, const QString& log) {
    const QByteArray logPath = QFile::encodeName(log);
    const pid_t pid = ::fork();
    // The kernel sends the child SIGTERM when the test process dies, so no server outlives a
    // crashed test.
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        const int out = ::open(logPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // If the log cannot be opened, the child keeps the descriptors it inherited.
        if (out >= 0) {
            ::dup2(out, 2);
            // Only Xvfb keeps its own stdout; every other program writes both streams to the log.
            if (argv[0] != "Xvfb") ::dup2(out, 1);
        }
        // execvp needs a null-terminated array of mutable char pointers. The strings stay valid in
        // the child's copy of memory until exec replaces it; exit status 127 means exec failed.
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    // A failed fork (-1) is not recorded, so the destructor never signals it.
    if (pid > 0) m_children.push_back(pid);
    return pid;
}

bool TDesktop::start() {
    // The XXXXXX becomes a unique name. Turning auto-removal off keeps the folder past this scope
    // for the logs and config files.
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/kz-desktop-XXXXXX"));
    dir.setAutoRemove(false);
    m_dir = dir.path();
    return m_kind == Kind::X11 ? startX11() : startWayland();
}

bool TDesktop::startX11() {
    // With -displayfd, Xvfb writes the display number it picked to this pipe's write end, followed
    // by a newline.
    int ready[2];
    if (::pipe(ready) != 0) return false;
    // For example, a 1280×800 screen gives "1280x800x24", a 24-bit depth.
    const std::string size =
        std::to_string(m_screen.width()) + "x" + std::to_string(m_screen.height()) + "x24";
    const pid_t server =
        spawn({"Xvfb", "-displayfd", std::to_string(ready[1]), "-nolisten", "tcp", "-screen", "0", size},
              m_dir + QStringLiteral("/xvfb.log"));
    ::close(ready[1]);
    // The parent has closed its write end, so the read sees end-of-file if Xvfb dies without
    // writing.
    pollfd waitReady{ready[0], POLLIN, 0};
    char number[32] = {};
    // Up only when the spawn worked, data arrived within kReadyMs and the read returned bytes.
    // Reading sizeof number - 1 bytes keeps the zero from the initializer as the terminator.
    const bool up =
        server > 0 && ::poll(&waitReady, 1, kReadyMs) == 1 && ::read(ready[0], number, sizeof number - 1) > 0;
    ::close(ready[0]);
    if (!up) {
        m_error = QStringLiteral("Xvfb did not come up");
        return false;
    }
    // For example, "1\n" becomes ":1".
    const QByteArray display = ":" + QByteArray(number).trimmed();
    // These are set in this process, so openbox (spawned next) and the later QApplication both use
    // this display.
    qputenv("DISPLAY", display);
    // Removed so nothing started from here picks a Wayland compositor instead.
    qunsetenv("WAYLAND_DISPLAY");
    qputenv("QT_QPA_PLATFORM", "xcb");
    // openbox with its shipped configuration, its own files in the test's folder.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir + QStringLiteral("/config")));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(m_dir + QStringLiteral("/cache")));
    spawn({"openbox", "--sm-disable"}, m_dir + QStringLiteral("/openbox.log"));

    // The Panel exists before the connect, so its destructor disconnects even on the failure
    // returns below; xcb_connect reports failure through xcb_connection_has_error, not through
    // null.
    m_panel = std::make_unique<Panel>();
    xcb_connection_t* c = m_panel->connection = xcb_connect(display.constData(), nullptr);
    if (xcb_connection_has_error(c)) {
        m_error = QStringLiteral("cannot connect to Xvfb at %1").arg(QString::fromLatin1(display));
        return false;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_atom_t wmCheck = atom(c, "_NET_SUPPORTING_WM_CHECK");
    // openbox puts its check window in _NET_SUPPORTING_WM_CHECK on the root once it manages the
    // screen; an empty result means no window manager yet.
    if (!waitFor([&] { return !cardinals(c, screen->root, wmCheck).empty(); }, kReadyMs)) {
        m_error = QStringLiteral("openbox did not come up");
        return false;
    }
    // The window is screen-wide, kPanelHeight tall and at the origin, filled with a fixed
    // background pixel.
    const xcb_window_t panel = xcb_generate_id(c);
    const uint32_t background = 0x303030;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, panel, screen->root, 0, 0, uint16_t(m_screen.width()),
                      kPanelHeight, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL,
                      &background);
    const xcb_atom_t dock = atom(c, "_NET_WM_WINDOW_TYPE_DOCK");
    // Typed as a dock, so the window manager leaves it undecorated and honours its strut.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, panel, atom(c, "_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1,
                        &dock);
    // _NET_WM_STRUT_PARTIAL order: left, right, top, bottom, then start/end pairs for left, right,
    // top and bottom. Only the top strip is set, spanning x 0..width-1; for example, width 1280
    // gives top_end_x 1279.
    const uint32_t strut[12] = {0, 0, kPanelHeight, 0, 0, 0, 0, 0, 0, uint32_t(m_screen.width() - 1), 0, 0};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, panel, atom(c, "_NET_WM_STRUT_PARTIAL"), XCB_ATOM_CARDINAL,
                        32, 12, strut);
    // _NET_WM_STRUT takes the first four values of the same array: left, right, top, bottom.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, panel, atom(c, "_NET_WM_STRUT"), XCB_ATOM_CARDINAL, 32, 4,
                        strut);
    xcb_map_window(c, panel);
    xcb_flush(c);
    // At the top, where a panel is (the window manager places a new window by its own rules).
    const xcb_atom_t state = atom(c, "WM_STATE");
    // WM_STATE appears once the window manager has taken the window. The result is not checked:
    // the move below happens either way.
    waitFor([&] { return !cardinals(c, panel, state).empty(); }, kReadyMs);
    const uint32_t topLeft[2] = {0, 0};
    xcb_configure_window(c, panel, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, topLeft);
    xcb_flush(c);
    const xcb_atom_t workArea = atom(c, "_NET_WORKAREA");
    // Only a work area whose y (the second value) equals the panel height shows that the top strip
    // was reserved.
    if (!waitFor(
            [&] {
                const auto area = cardinals(c, screen->root, workArea);
                return area.size() >= 4 && area[1] == uint32_t(kPanelHeight);
            },
            kReadyMs)) {
        m_error = QStringLiteral("openbox did not reserve the panel's strip");
        return false;
    }
    return true;
}

bool TDesktop::startWayland() {
    // weston needs XDG_RUNTIME_DIR. When it is unset, the test folder is used, and weston inherits
    // that value.
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_dir));
    // Named after the test's PID, so test processes running side by side get different sockets.
    m_socket = QStringLiteral("kz-desktop-%1").arg(::getpid());
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // Headless backend, pixman renderer and no config file, with the screen size from m_screen.
    spawn({"weston", "--backend=headless-backend.so", "--width=" + std::to_string(m_screen.width()),
           "--height=" + std::to_string(m_screen.height()), "--use-pixman", "--idle-time=0", "--no-config",
           "--debug", "--socket=" + m_socket.toStdString()},
          m_dir + QStringLiteral("/weston.log"));
    // No X server beside it: what needs one has to say so.
    qunsetenv("DISPLAY");
    // Qt finds the compositor by this socket name under XDG_RUNTIME_DIR.
    qputenv("WAYLAND_DISPLAY", m_socket.toUtf8());
    qputenv("QT_QPA_PLATFORM", "wayland");
    // The socket file appearing in the runtime folder is the only readiness check.
    if (!waitFor([&] { return QFileInfo::exists(runtime + u'/' + m_socket); }, kReadyMs)) {
        m_error = QStringLiteral("weston did not come up");
        return false;
    }
    QThread::msleep(1000); // its shell client draws the panel
    return true;
}

bool TDesktop::shootWayland(const QString& path) const {
    // An empty folder of its own, removed when this function returns.
    QTemporaryDir into;
    const pid_t pid = ::fork();
    if (pid == 0) {
        // weston-screenshooter writes its PNG into the current directory. Exit status 126 means
        // the chdir failed, 127 that exec failed.
        if (::chdir(QFile::encodeName(into.path()).constData()) != 0) ::_exit(126);
        ::execlp("weston-screenshooter", "weston-screenshooter", nullptr);
        ::_exit(127);
    }
    int status = 0;
    // False when the fork or the wait fails, when the tool is killed by a signal or when it exits
    // nonzero.
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return false;
    // The first PNG found is taken as the screenshot.
    const QStringList shots = QDir(into.path()).entryList({QStringLiteral("*.png")});
    if (shots.isEmpty()) return false;
    // QFile::copy does not overwrite, so any older file at path is removed first.
    QFile::remove(path);
    return QFile::copy(into.filePath(shots.first()), path);
}

} // namespace kz::test
