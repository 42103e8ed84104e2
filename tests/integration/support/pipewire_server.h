// PipeWire with its PulseAudio service, as a peer of the test's own: a private runtime folder and
// session bus, then `pipewire`, `wireplumber` (links and defaults) and `pipewire -c
// pipewire-pulse.conf` (the PulseAudio socket), and one null sink "kztest" made the default
// output, as PulseServer has. While it runs, PULSE_SERVER points the test process (and every
// child it starts) at it; the value from before is put back at destruction.
//
// Thread rules: everything here belongs to the test's main thread. Waits run the event loop and are
// bounded in time. The daemons are always stopped by their PIDs, the last started first.
#pragma once

#include "support/sound_daemons.h"
#include "support/sound_server.h"

#include <memory>

namespace kz::test {

class DbusSession;

class PipeWireServer : public SoundServer {
public:
    PipeWireServer();
    ~PipeWireServer() override;

    // Starts the bus and the three daemons and waits (up to 10 s) until the PulseAudio service
    // answers and kztest is the default output. False on failure; errorText() then says why, with
    // the daemons' output.
    bool start() override;
    void stop();
    QString errorText() const override { return m_error; }
    QString address() const override { return m_daemons.address(); }
    ProcessResult pactl(const QStringList& args, int timeoutMs = 5000) const override {
        return m_daemons.pactl(args, timeoutMs);
    }
    QByteArray output() const; // the daemons' stdout and stderr

    // Whether the programs are installed at all (a test skips when they are not).
    static bool installed();

private:
    SoundDaemons m_daemons{QStringLiteral("kz-pipewire")};
    std::unique_ptr<DbusSession> m_bus;
    QString m_error;
};

} // namespace kz::test
