// A real media player on a test's D-Bus bus: mpv with the MPRIS plug-in of the mpv-mpris package,
// no audio device, no window and no user configuration, playing a playlist in a loop. The first
// such player on a bus takes the name org.mpris.MediaPlayer2.mpv, later ones
// org.mpris.MediaPlayer2.mpv.instance<PID>. Tracks change through mpv's JSON IPC socket.
// makeTaggedAudio() makes the material: a FLAC file of a sine tone with title and artist tags.
//
// Thread rules: everything here belongs to the test's main thread. Waits run the event loop and are
// bounded in time. The player is always stopped by its PID.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

class QProcess;
class QTemporaryDir;

namespace kz::test {

class MpvPlayer {
public:
    explicit MpvPlayer(QString busAddress);
    ~MpvPlayer(); // stops the player: SIGTERM, SIGKILL shortly after
    MpvPlayer(const MpvPlayer&) = delete;
    MpvPlayer& operator=(const MpvPlayer&) = delete;

    // Starts mpv on the files, playing or paused, the playlist repeating forever. Returns as soon as
    // mpv runs; waitForBusName() tells when the plug-in is on the bus. False when mpv or the plug-in
    // is missing; errorText() says why.
    bool start(const QStringList& files, bool paused = false);
    // Waits until the plug-in of this very process owns its player name; busName() is it then.
    bool waitForBusName(int timeoutMs = 5000);
    QString busName() const { return m_busName; }

    // One command over the JSON IPC, e.g. {"loadfile", path}; true when mpv answered "success".
    bool command(const QStringList& args, int timeoutMs = 3000);
    // A track change: the playlist becomes just this file, playing at once (unless paused).
    bool loadFile(const QString& path) { return command({QStringLiteral("loadfile"), path}); }

    void stop();
    void kill();   // SIGKILL: the player and its bus names vanish at once
    void freeze(); // SIGSTOP: on the bus, but answers nothing
    void thaw();   // SIGCONT
    bool isRunning() const;
    qint64 pid() const;

    QString errorText() const { return m_error; }
    QByteArray output() const; // mpv's stdout and stderr

    // mpris.so as the mpv-mpris package installs it (from `dpkg -L mpv-mpris`); empty when missing.
    static QString pluginPath();
    // Writes a FLAC file of a sine tone with these tags (UTF-8) through ffmpeg. Adds a test failure
    // and returns false when ffmpeg fails.
    static bool makeTaggedAudio(const QString& path, const QString& title, const QString& artist,
                                double seconds = 3);

private:
    QString m_busAddress;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QProcess> m_process;
    QString m_busName;
    bool m_frozen = false;
    int m_requestId = 0;
    QString m_error;
};

} // namespace kz::test
