#pragma once
// A capture device of the sound server as a live input: 44100 Hz, 16-bit stereo (or the format
// the options ask for), handed to the block callback in blocks of exactly 100 ms (17640 bytes at
// 44100 Hz stereo) on a capture thread of its own.
//
// The server's data arrives on the connection's mainloop thread, which only copies it into a
// ring (2 s, allocated at start). The capture thread takes whole blocks from the ring and calls
// the callback, so a callback that takes its time never holds up the server or other streams;
// if it falls more than 2 s behind, the oldest audio is kept and the newest dropped (counted). A
// trailing part of a block is never delivered. Nothing is allocated per block.
//
// A capture stays on the device it was opened on (PipeWire would otherwise move a monitor capture
// along when the default output changes, and the broadcast would silently take another source):
// when that device goes away the capture ends (running() turns false) instead of being moved.
//
// Threads (see ICaptureSource): start(), stop() and the destructor on the owner's thread, never
// from the callback. The callback runs on the capture thread, one call at a time; stop() returns
// after the last call has returned, and a start() while running stops the running capture first,
// so one object never has two captures. running(), errorText() and droppedBytes() from any thread.
#include "audio/devices/capturesource.h"
#include "audio/streams/stream.h"

#include <QString>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

struct pa_stream;

namespace kz {

class TPulseContext;
class TPushStream;

// How a capture other than the live input is opened.
struct TCaptureOptions {
    TAudioFormat format{44100, 2};
    const char* streamName = "Kazaguru live input";
};

class TPulseCapture : public ICaptureSource {
public:
    static constexpr int kRate = 44100;
    static constexpr int kChannels = 2;
    static constexpr qint64 kBlockBytes = kRate / 10 * kChannels * 2; // 100 ms: 17640

    // device: the source name to open (as listed by captureDevices()); empty for the server's
    // default source.
    explicit TPulseCapture(QString device = {}, TCaptureOptions options = {});
    ~TPulseCapture() override;
    TPulseCapture(const TPulseCapture&) = delete;
    TPulseCapture& operator=(const TPulseCapture&) = delete;

    // False, with errorText() set and nothing running, when the server or the device cannot be
    // reached or opened.
    bool start(BlockCallback callback) override;
    void stop() override;
    // True from a successful start() until stop() or until the server ends the capture (device
    // gone, server gone; errorText() then says so).
    bool running() const override;

    QString device() const { return m_device; }
    // The length of the blocks handed to the callback: 100 ms of the format.
    qint64 blockBytes() const { return m_blockBytes; }
    QString errorText() const override;
    // Audio lost since start() because the callback fell more than the ring behind.
    qint64 droppedBytes() const;

private:
    static void onState(pa_stream* stream, void* self);
    static void onRead(pa_stream* stream, size_t bytes, void* self);
    void setError(const QString& text);
    void wakeCaptureThread();
    void captureLoop(BlockCallback callback);
    void closeStream();

    const QString m_device;
    const TCaptureOptions m_options;
    const qint64 m_blockBytes;
    std::shared_ptr<TPulseContext> m_context;
    pa_stream* m_stream = nullptr;             // owner's thread, under the context's lock
    const std::unique_ptr<TPushStream> m_ring; // mainloop thread puts, capture thread reads
    std::atomic<qint64> m_droppedBefore{0};    // the ring's drop count when this capture started
    std::vector<char> m_block;                 // the capture thread's block
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_ended{false}; // the server ended the stream
    std::mutex m_wakeMutex;           // pairs with m_wake; held only to check and to notify
    std::condition_variable m_wake;
    mutable std::mutex m_errorMutex; // guards m_error
    QString m_error;
};

} // namespace kz
