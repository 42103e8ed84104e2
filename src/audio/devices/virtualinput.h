#pragma once
// Inputs without a sound card, for servers and tests: a sine tone ("tone[:HZ]", -12 dBFS, 1000 Hz by
// default), silence, or a file ("file:PATH", any file the decoders read, looped, converted to
// 44100 Hz stereo), delivered as 100 ms blocks of 16-bit stereo PCM through the same block callback
// a capture device uses. Block n (from 0) is handed over at origin + (n + 1) × 100 ms on the
// monotonic clock, when its last frame would have been captured; the origin is fixed at start, so
// hours of blocks do not drift from real time. The input thread prepares
// a few blocks ahead of their time (for a file: decodes them), so the work of making a block never
// delays its delivery.
//
// Threads: start, stop, errorString and the destructor on the owner's thread; the callback runs on
// the input's own thread, one call at a time, and must not wait for the owner's thread.
#include "audio/devices/capturesource.h"

#include <QString>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace kz {

class TAudioFile;

class TVirtualInput : public ICaptureSource {
public:
    static constexpr int kRate = 44100;
    static constexpr int kBlockFrames = 4410; // 100 ms
    static constexpr qint64 kBlockBytes = kBlockFrames * 4;
    static constexpr double kToneLevel = 0.25; // -12 dBFS
    static constexpr int kBlocksAhead = 4;

    struct Source {
        enum class Kind { Tone, Silence, File } kind = Kind::Tone;
        double frequency = 1000.0;
        QString path; // for File
    };
    // "tone", "tone:440", "silence", "file:PATH"; nullopt for anything else. Only the text is
    // checked: whether the file opens shows at start().
    static std::optional<Source> parse(const QString& text);

    explicit TVirtualInput(Source source);
    ~TVirtualInput() override;
    TVirtualInput(const TVirtualInput&) = delete;
    TVirtualInput& operator=(const TVirtualInput&) = delete;

    // False, with errorText() set and nothing running, when the file cannot be opened.
    bool start(BlockCallback callback) override;
    void stop() override;
    bool running() const override { return m_thread.joinable(); }
    QString errorText() const override { return m_error; }

    // The block that follows `frame` (the sine keeps its phase across blocks); fills `out`.
    static void render(const Source& source, qint64 firstFrame, int16_t* out, int frames);

private:
    void run(BlockCallback callback);
    // The next block of the file, looped; silence when the file yields no sound at all.
    void decodeBlock(int16_t* out);

    Source m_source;
    QString m_error;
    std::unique_ptr<TAudioFile> m_file; // owned by the input thread while it runs
    std::thread m_thread;
    std::mutex m_lock; // for m_stop with m_wake
    std::condition_variable m_wake;
    bool m_stop = false;
};

} // namespace kz
