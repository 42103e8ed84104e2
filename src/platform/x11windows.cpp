#include "platform/x11windows.h"

#include <QByteArray>
#include <QList>

#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <vector>

#include <pthread.h>

namespace kz {

namespace {

// Property reads are capped in 32-bit words: a class of up to 1 KiB, a title of up to 4 KiB (enough
// for kMaxTitleLength characters of UTF-8).
constexpr uint32_t kClassWords = 256;
constexpr uint32_t kTitleWords = 1024;

// xcb writes to its socket without MSG_NOSIGNAL. It reads first when the server has hung up, but a
// server that dies between that look and the write would end the program with SIGPIPE. While X is
// being talked to, SIGPIPE is held back for this thread, and one that xcb caused is taken away
// before the old mask comes back.
class SigpipeGuard {
public:
    SigpipeGuard() {
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        m_wasPending = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipe, &m_old);
    }
    ~SigpipeGuard() {
        sigset_t pending;
        sigpending(&pending);
        if (!m_wasPending && sigismember(&pending, SIGPIPE) == 1) {
            sigset_t pipe;
            sigemptyset(&pipe);
            sigaddset(&pipe, SIGPIPE);
            const timespec now{0, 0};
            sigtimedwait(&pipe, nullptr, &now);
        }
        pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
    }
    SigpipeGuard(const SigpipeGuard&) = delete;
    SigpipeGuard& operator=(const SigpipeGuard&) = delete;

private:
    sigset_t m_old;
    bool m_wasPending = false;
};

struct PropertyReply {
    xcb_get_property_reply_t* reply = nullptr;
    explicit PropertyReply(xcb_connection_t* c, xcb_get_property_cookie_t cookie) {
        xcb_generic_error_t* error = nullptr;
        reply = xcb_get_property_reply(c, cookie, &error);
        std::free(error); // a window that went away meanwhile: no property
    }
    ~PropertyReply() { std::free(reply); }
    PropertyReply(const PropertyReply&) = delete;
    PropertyReply& operator=(const PropertyReply&) = delete;

    // The value as bytes when it is of that type and 8-bit format; up to the first NUL for texts.
    QByteArray bytes(xcb_atom_t type) const {
        if (!reply || reply->type != type || reply->format != 8) return {};
        return QByteArray(static_cast<const char*>(xcb_get_property_value(reply)),
                          xcb_get_property_value_length(reply));
    }
};

QString capped(QString text) {
    if (text.size() > TX11Windows::kMaxTitleLength) {
        text.truncate(TX11Windows::kMaxTitleLength);
        if (text.back().isHighSurrogate()) text.chop(1);
    }
    return text;
}

QByteArray upToNul(const QByteArray& bytes) {
    const qsizetype nul = bytes.indexOf('\0');
    return nul < 0 ? bytes : bytes.left(nul);
}

// WM_CLASS is "instance\0class\0" in Latin-1.
bool classMatches(const QByteArray& wmClass, const QString& className) {
    for (const QByteArray& name : wmClass.split('\0'))
        if (!name.isEmpty() && QString::fromLatin1(name).compare(className, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace

struct TX11Windows::Connection {
    xcb_connection_t* c = nullptr;
    xcb_ewmh_connection_t ewmh{};
    bool ewmhReady = false;
    xcb_window_t root = XCB_NONE;

    ~Connection() {
        if (ewmhReady) xcb_ewmh_connection_wipe(&ewmh);
        if (c) xcb_disconnect(c);
    }
    bool broken() const { return xcb_connection_has_error(c) != 0; }

    // Nothing is asked for events, but errors of discarded requests may still queue up.
    void dropEvents() {
        while (xcb_generic_event_t* event = xcb_poll_for_event(c))
            std::free(event);
    }

    std::vector<xcb_window_t> windows() {
        PropertyReply list(
            c, xcb_get_property(c, 0, root, ewmh._NET_CLIENT_LIST, XCB_ATOM_WINDOW, 0, kMaxWindows));
        if (list.reply && list.reply->type == XCB_ATOM_WINDOW && list.reply->format == 32) {
            const auto* first = static_cast<const xcb_window_t*>(xcb_get_property_value(list.reply));
            return {first, first + xcb_get_property_value_length(list.reply) / 4};
        }
        return mappedChildrenOfRoot();
    }

    // Without a window manager the top-level windows are the root's children; the unmapped ones
    // are programs' helper windows (client leaders, input-method windows), never shown.
    std::vector<xcb_window_t> mappedChildrenOfRoot() {
        xcb_generic_error_t* error = nullptr;
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), &error);
        std::free(error);
        if (!tree) return {};
        const xcb_window_t* children = xcb_query_tree_children(tree);
        const int count = std::min(xcb_query_tree_children_length(tree), TX11Windows::kMaxWindows);
        std::vector<xcb_get_window_attributes_cookie_t> cookies;
        cookies.reserve(size_t(count));
        for (int i = 0; i < count; ++i)
            cookies.push_back(xcb_get_window_attributes(c, children[i]));
        std::vector<xcb_window_t> mapped;
        for (int i = 0; i < count; ++i) {
            xcb_get_window_attributes_reply_t* attributes =
                xcb_get_window_attributes_reply(c, cookies[size_t(i)], &error);
            std::free(error);
            error = nullptr;
            if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE) mapped.push_back(children[i]);
            std::free(attributes);
        }
        std::free(tree);
        return mapped;
    }

    // The first window with that class, or XCB_NONE. All WM_CLASS requests go out before the first
    // reply is read: one round trip for the whole list.
    xcb_window_t firstOfClass(const std::vector<xcb_window_t>& windows, const QString& className) {
        std::vector<xcb_get_property_cookie_t> cookies;
        cookies.reserve(windows.size());
        for (xcb_window_t window : windows)
            cookies.push_back(
                xcb_get_property(c, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, kClassWords));
        xcb_window_t found = XCB_NONE;
        for (size_t i = 0; i < windows.size(); ++i) {
            if (found != XCB_NONE) {
                xcb_discard_reply(c, cookies[i].sequence);
                continue;
            }
            if (classMatches(PropertyReply(c, cookies[i]).bytes(XCB_ATOM_STRING), className))
                found = windows[i];
        }
        return found;
    }

    // _NET_WM_NAME in UTF-8, else WM_NAME (Latin-1, or UTF-8 where a program put that there).
    QString title(xcb_window_t window) {
        const auto netCookie =
            xcb_get_property(c, 0, window, ewmh._NET_WM_NAME, ewmh.UTF8_STRING, 0, kTitleWords);
        const auto oldCookie =
            xcb_get_property(c, 0, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, kTitleWords);
        const QByteArray net = upToNul(PropertyReply(c, netCookie).bytes(ewmh.UTF8_STRING));
        const PropertyReply old(c, oldCookie);
        if (!net.isEmpty()) return capped(QString::fromUtf8(net));
        if (old.reply && old.reply->type == ewmh.UTF8_STRING)
            return capped(QString::fromUtf8(upToNul(old.bytes(ewmh.UTF8_STRING))));
        return old.reply ? capped(QString::fromLatin1(upToNul(old.bytes(old.reply->type)))) : QString();
    }
};

TX11Windows::TX11Windows(std::chrono::milliseconds retryInterval) : m_retryInterval(retryInterval) {}

TX11Windows::~TX11Windows() {
    SigpipeGuard guard;
    m_connection.reset();
}

bool TX11Windows::connect() {
    const QByteArray display = qgetenv("DISPLAY");
    if (display.isEmpty()) return false;
    auto x = std::make_unique<Connection>();
    int screen = 0;
    x->c = xcb_connect(display.constData(), &screen);
    if (x->broken()) return false;
    x->ewmhReady = xcb_ewmh_init_atoms_replies(&x->ewmh, xcb_ewmh_init_atoms(x->c, &x->ewmh), nullptr) != 0;
    if (!x->ewmhReady || screen < 0 || screen >= x->ewmh.nb_screens || x->broken()) return false;
    x->root = x->ewmh.screens[screen]->root;
    m_connection = std::move(x);
    return true;
}

void TX11Windows::drop() {
    m_connection.reset();
    m_sinceFailure.start();
}

std::optional<QString> TX11Windows::titleOfClass(const QString& className) {
    if (className.isEmpty()) return std::nullopt;
    SigpipeGuard guard;
    if (!m_connection) {
        if (m_sinceFailure.isValid() && m_sinceFailure.elapsed() < m_retryInterval.count())
            return std::nullopt;
        if (!connect()) {
            drop();
            return std::nullopt;
        }
    }
    m_connection->dropEvents();
    const std::vector<xcb_window_t> windows = m_connection->windows();
    const xcb_window_t window =
        m_connection->broken() ? XCB_NONE : m_connection->firstOfClass(windows, className);
    const std::optional<QString> title = window == XCB_NONE || m_connection->broken()
                                             ? std::nullopt
                                             : std::optional<QString>(m_connection->title(window));
    if (m_connection->broken()) {
        drop();
        return std::nullopt;
    }
    return title;
}

} // namespace kz
