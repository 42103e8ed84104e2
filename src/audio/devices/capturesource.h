#pragma once
// A live input: a capture device or a virtual input. Either delivers blocks of 16-bit stereo PCM
// at 44100 Hz (normally 100 ms, 17640 bytes; any multiple of 4 bytes) to one callback on its own
// thread, one call at a time. The block is writable: the callback mixes into it in place.
//
// Threads: start, stop and the destructor on the owner's thread. stop() returns only after the
// last callback has returned. The callback must not wait for the owner's thread.
#include <QString>
#include <QtGlobal>
#include <functional>

namespace kz {

class ICaptureSource {
public:
    using BlockCallback = std::function<void(char* block, qint64 length)>;
    virtual ~ICaptureSource() = default;
    // False (with nothing running) when the input cannot be opened.
    virtual bool start(BlockCallback callback) = 0;
    virtual void stop() = 0;
    virtual bool running() const = 0;
    // Why the last start failed; empty when the source does not say.
    virtual QString errorText() const { return {}; }
};

} // namespace kz
