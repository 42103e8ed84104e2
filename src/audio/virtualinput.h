#pragma once
// Inputs without a sound card, for servers and tests: a sine tone ("tone[:HZ]", -12 dBFS, 1000 Hz by
// default) or silence, delivered as 100 ms blocks of 16-bit stereo PCM at 44100 Hz through the same
// block callback a capture device uses, paced by the monotonic clock so that hours of blocks do
// not drift from real time.
//
// Threads: start, stop and the destructor on the owner's thread; the callback runs on the input's
// own thread, one call at a time, and must not wait for the owner's thread.
#include <QString>
#include <atomic>
#include <functional>
#include <optional>
#include <thread>

namespace kz {

class TVirtualInput {
public:
    static constexpr int kRate = 44100;
    static constexpr int kBlockFrames = 4410; // 100 ms
    static constexpr double kToneLevel = 0.25; // -12 dBFS

    using BlockCallback = std::function<void(const char* data, qint64 length)>;

    struct Source {
        enum class Kind { Tone, Silence } kind = Kind::Tone;
        double frequency = 1000.0;
    };
    // "tone", "tone:440", "silence"; nullopt for anything else.
    static std::optional<Source> parse(const QString& text);

    explicit TVirtualInput(Source source) : m_source(source) {}
    ~TVirtualInput() { stop(); }
    TVirtualInput(const TVirtualInput&) = delete;
    TVirtualInput& operator=(const TVirtualInput&) = delete;

    void start(BlockCallback callback);
    void stop();
    bool running() const { return m_thread.joinable(); }

    // The block that follows `frame` (the sine keeps its phase across blocks); fills `out`.
    static void render(const Source& source, qint64 firstFrame, int16_t* out, int frames);

private:
    Source m_source;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
};

} // namespace kz
