// PipeWire with its PulseAudio service, as a peer of the test's own: a private runtime folder and
// session bus, then `pipewire`, `wireplumber` (links and defaults) and `pipewire -c
// pipewire-pulse.conf` (the PulseAudio socket), and one null sink "kztest" made the default
// output, as PulseServer has. While it runs, PULSE_SERVER points the test process (and every
// child it starts) at it; the value from before is put back at destruction.
//
// SoundServer lets one test run against both servers (a parameterised fixture).
//
// Thread rules: everything here belongs to the test's main thread. Waits run the event loop and are
// bounded in time. The daemons are always stopped by their PIDs, the last started first.
#pragma once

#include "support/peers.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class QProcess;
class QTemporaryDir;

namespace kz::test {

class DbusSession;

// What a test needs of a sound server, whichever it is.
class SoundServer {
public:
    virtual ~SoundServer() = default;
    virtual bool start() = 0;
    virtual QString errorText() const = 0;
    virtual QString address() const = 0;
    virtual ProcessResult pactl(const QStringList& args, int timeoutMs = 5000) const = 0;
    QString sinkName() const { return QStringLiteral("kztest"); }
    QString monitorName() const { return QStringLiteral("kztest.monitor"); }
    // The rows of `pactl list short WHAT`, each split at its tabs (index, name, ...); empty on failure.
    QList<QStringList> listShort(const QString& what) const;
};

// "pulseaudio" or "pipewire".
std::unique_ptr<SoundServer> makeSoundServer(const QString& kind);

class PipeWireServer : public SoundServer {
public:
    PipeWireServer();
    ~PipeWireServer() override;
    PipeWireServer(const PipeWireServer&) = delete;
    PipeWireServer& operator=(const PipeWireServer&) = delete;

    // Starts the bus and the three daemons and waits (up to 10 s) until the PulseAudio service
    // answers and kztest is the default output. False on failure; errorText() then says why, with
    // the daemons' output.
    bool start() override;
    void stop();
    QString errorText() const override { return m_error; }
    QString address() const override; // unix:<runtime folder>/pulse/native
    ProcessResult pactl(const QStringList& args, int timeoutMs = 5000) const override;
    QByteArray output() const; // the daemons' stdout and stderr

    // Whether the programs are installed at all (a test skips when they are not).
    static bool installed();

private:
    bool startDaemon(const QString& program, const QStringList& args, const QString& log);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<DbusSession> m_bus;
    std::vector<std::unique_ptr<QProcess>> m_daemons;
    QByteArray m_previousServer;
    bool m_hadPreviousServer = false;
    QString m_error;
};

} // namespace kz::test
