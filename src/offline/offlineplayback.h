#pragma once
// The audio side of the offline monitor: plays the monitor's stream as a listener would, and the
// monitor's recording. The program installs the audio layer's implementation; without one the
// monitor still serves and records, and nothing plays.
#include <QString>

#include <memory>

namespace kz {

// One playing stream; it plays until it is destroyed. Destruction stops playback and, for a URL,
// closes the connection. The monitor destroys it on the main thread, or on the player job's thread
// when the DJ pressed Stop while the stream was still being opened.
class IOfflinePlayback {
public:
    virtual ~IOfflinePlayback() = default;
};

class IOfflinePlayer {
public:
    virtual ~IOfflinePlayer() = default;
    // Opens the stream at `url` over HTTP and starts playing it; null when it cannot be opened
    // (no message: nothing plays). `aacReader`: read the stream as raw ADTS AAC rather than letting
    // the reader find the format. Called on the monitor's player job thread; it may block while it
    // buffers, but must give up once the server closes the connection.
    virtual std::unique_ptr<IOfflinePlayback> openUrl(const QString& url, bool aacReader) = 0;
    // Opens a recorded file and plays it from its start; null when it cannot. Main thread.
    virtual std::unique_ptr<IOfflinePlayback> openFile(const QString& path) = 0;
};

} // namespace kz
