#pragma once
// A voice changer over a source stream: shifts the pitch by a number of semitones while the
// duration stays the same (SoundTouch with tempo 1 and rate 1). Same format as the source.
//
// A read always returns the asked length. The shifter delays the sound by a few tens of
// milliseconds; until it holds a read's worth plus one of its processing steps, reads give silence
// (priming). Once primed, the sound follows without gaps for as long as the source keeps up. If the
// source falls short, the missing part is silence placed BEFORE the sound of that read (never in the
// middle of it) and the stream primes again, so what is heard is always continuous; the silence just
// lengthens the delay. The source is read only as far as needed to fill the asked length.
//
// Threads: everything (read, setPitch, pitch, reset) on the one puller's thread, the capture
// thread in the channel graph; construction and destruction on the owner's thread while nothing
// pulls. Requests from other threads go through the capture mailboxes.
#include "audio/streams/stream.h"

#include <memory>
#include <vector>

namespace soundtouch {
class SoundTouch;
}

namespace kz {

class TTempoStream : public TAudioStream {
public:
    explicit TTempoStream(std::shared_ptr<TAudioStream> source);
    ~TTempoStream() override;
    TTempoStream(const TTempoStream&) = delete;
    TTempoStream& operator=(const TTempoStream&) = delete;

    TAudioFormat format() const override { return m_format; }
    qint64 read(char* dst, qint64 bytes) override;

    void setPitch(double semitones);
    double pitch() const { return m_semitones; }
    // Drops what the shifter holds (stale sound after the source was switched off for a while).
    void reset();

    // The pitch shift that multiplies frequencies by ratio: 12 × log2(ratio).
    static double semitonesForRatio(double ratio);

private:
    void pull(qint64 wantFrames);

    std::shared_ptr<TAudioStream> m_source;
    const TAudioFormat m_format;
    std::unique_ptr<soundtouch::SoundTouch> m_shifter;
    double m_semitones = 0.0;
    bool m_primed = false;
    // Work buffers, grown on the first reads only.
    std::vector<char> m_in;
    std::vector<float> m_samples;
};

} // namespace kz
