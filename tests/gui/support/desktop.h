#pragma once
// A desktop of the test's own, started before the QApplication: Xvfb of a given size with openbox
// as the window manager and a 32 px panel along the top (a dock window that reserves its strip, as
// a desktop's panel does), or a headless weston (pixman renderer, its own 32 px panel) for Wayland.
// The programs are children that die with the test program; the destructor stops them by PID.
//
// Threads: the main thread, before and after the QApplication (no event loop needed).
#include <QSize>
#include <QString>
#include <memory>
#include <sys/types.h>
#include <vector>

namespace kz::test {

class TDesktop {
public:
    enum class Kind { X11, Wayland };
    static constexpr int kPanelHeight = 32;

    TDesktop(Kind kind, QSize screen);
    ~TDesktop();
    TDesktop(const TDesktop&) = delete;
    TDesktop& operator=(const TDesktop&) = delete;

    // Starts it and sets the environment for Qt (DISPLAY or WAYLAND_DISPLAY, QT_QPA_PLATFORM).
    // False on failure, with errorText().
    bool start();
    QString errorText() const { return m_error; }
    Kind kind() const { return m_kind; }
    QSize screen() const { return m_screen; }
    // The whole screen as a PNG file at `path` (Wayland: weston's screenshooter). X11 screens are
    // grabbed by Qt itself.
    bool shootWayland(const QString& path) const;

private:
    bool startX11();
    bool startWayland();
    pid_t spawn(const std::vector<std::string>& argv, const QString& log);

    Kind m_kind;
    QSize m_screen;
    QString m_error;
    QString m_dir;
    QString m_socket;
    std::vector<pid_t> m_children;
    struct Panel;
    std::unique_ptr<Panel> m_panel;
};

} // namespace kz::test
