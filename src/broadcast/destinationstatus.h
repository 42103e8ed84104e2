#pragma once
// How a server the show goes to stands, as the dialog, the remote's status and the headless output
// show it. The main server is index 0; `[DestinationN]` is index N.
//
// Threads: plain values; made and read on the main thread.
#include <QString>
#include <cstdint>

namespace kz {

class TMessages;

enum class TDestinationState {
    Off,        // not enabled, or the show is not running
    Connecting, // connecting, or the handshake waits for the server's answer
    OnAir,      // the server took the stream
    Retrying,   // lost or unreachable: the next attempt waits
    Refused,    // the server said no (a wrong password, a mount in use), or the settings make no address
};

struct TDestinationStatus {
    int index = 0;
    QString name{};   // "host:port/mount" ("host:port" for a SHOUTcast server)
    QString format{}; // the format's name ("mp3", "opus")
    bool enabled = false;
    TDestinationState state = TDestinationState::Off;
    int retryInSeconds = -1; // while the next attempt waits, else -1
    int64_t bytesSent = 0;   // of the current connection, handshake included, at the last second's tick
    QString error{};         // the last failure in the DJ's words; empty when none
};

// "off", "connecting", "on_air", "retrying", "refused": the remote's words.
QString DestinationStateName(TDestinationState state);
// The state in the window's language: "connecting", "on air", "retrying in N s", "refused: REASON".
QString DestinationStateText(const TMessages& messages, const TDestinationStatus& status);

} // namespace kz
