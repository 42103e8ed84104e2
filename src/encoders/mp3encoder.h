#pragma once
// TMp3Encoder: the MP3 encoder of a broadcast, TGogoTeaMemory behind the encoder contract. It maps
// the program's settings to the component's (and so to LAME's) and leaves the component its own
// input ring and encode thread: EncodeBlock only appends to the ring, from the capture thread.
//
// Threads: as the contract (encoder.h) and TGogoTeaMemory say. The output event runs on the
// encode thread; active() follows IsEncoding(), which the encode thread drops itself once the
// run's last bytes are out, so a caller waits for the end with waitEnded and no event loop.
#include "encoders/encoder.h"
#include "encoders/gogoteamemory.h"

#include <atomic>

namespace kz {

// The low-pass LAME gets while the program's own compression filter runs: about 1.3 x its cut-off,
// or -1 (LAME's low-pass off) when the filter is off or the value would reach 20 kHz or the output's
// Nyquist frequency.
inline constexpr double kLameLowpassOverCutoff = 1.3;
inline constexpr int kLameLowpassCeilingHz = 20000;
int LameLowpassFreq(int compressionCutoffHz, int outputRate);

class TMp3Encoder : public TStreamEncoder {
public:
    // Raises EGogoTeaError when LAME cannot be initialised.
    TMp3Encoder();

    TEncoderKind kind() const override { return ekMP3; }
    bool available() const override { return true; } // LAME is linked in
    bool encodesOnOwnThread() const override { return true; }
    // Psycho-acoustics, bit rate, output rate and channel mode; LAME's own low-pass stays off
    // (the program filters before the encoder) unless setCompressionCutoff leaves room for one.
    void configure(const TEncodingSettings& settings) override;
    // LAME's low-pass is fixed for a run: a change reaches the next Prepare.
    void setCompressionCutoff(int hz) override { m_compressionCutoffHz = hz; }

    void Prepare() override;
    void Start() override { m_mp3.Start(); }
    bool EncodeBlock(const char* block, qint64 length) override { return m_mp3.EncodeBlock(block, length); }
    // The empty final block and Stop: the encode thread flushes LAME and ends the run on a whole
    // frame; active() drops once those last bytes are delivered.
    void Finish() override { m_mp3.Finish(); }
    bool active() const override { return m_mp3.IsEncoding(); }
    // Waits up to `ms` for the run to end (active() false); true when it has.
    bool waitEnded(int ms) const override { return m_mp3.waitEnded(ms); }

    // The component itself, for what only MP3 has.
    TGogoTeaMemory& component() { return m_mp3; }

private:
    TGogoTeaMemory m_mp3;
    std::atomic<int> m_compressionCutoffHz{0};
};

} // namespace kz
