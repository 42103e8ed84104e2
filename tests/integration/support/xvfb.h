// An X server of the test's own: Xvfb on a free display picked at random (from :200 up, away from
// the displays that other tools pick first), local connections only, no window manager. Started
// again after stop() or kill(), it takes the same display back, so a test can take X away and
// bring it back under the same DISPLAY.
//
// Thread rules: everything here belongs to the test's main thread. Waits run the event loop and are
// bounded in time. The server is always stopped by its PID.
#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

class QProcess;
class QTemporaryDir;

namespace kz::test {

class XvfbServer {
public:
    XvfbServer();
    ~XvfbServer(); // stops the server: SIGTERM, SIGKILL shortly after
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // Starts Xvfb and waits (up to 10 s) until it accepts clients; a display found taken is
    // exchanged for another. False on failure; errorText() then says why, with the server's output.
    bool start();
    void stop();
    void kill(); // SIGKILL: the server vanishes at once, as in a crash
    bool isRunning() const;

    QString display() const; // ":57"; empty before the first start
    QString errorText() const { return m_error; }
    QByteArray output() const; // the server's stderr

private:
    bool startOn(int display);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QProcess> m_process;
    int m_display = -1;
    QString m_error;
};

} // namespace kz::test
