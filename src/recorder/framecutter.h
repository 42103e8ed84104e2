#pragma once
// Cuts an MP3 or AAC (ADTS) byte stream into parts at whole frames, or an Ogg stream at the first
// page of a chained stream. The encoder hands over chunks
// that may hold several frames or part of one; the cutter reads the frame headers, counts the
// samples each frame carries, and starts a new part before the first frame whose samples start at
// or after a cut. The cuts are the part clock's (milliseconds from the start, as the WAV's), turned
// into samples at the rate the frame headers state, so the two recordings cut at the same moment.
//
// An Ogg stream cannot be cut inside a stream: the recorder has the encoder begin a new chained
// stream a little before each cut and arms the cutter, whose next part starts at that stream's
// first page (BOS), named by the cut it stands for.
//
// Bytes that are not a frame (a tag in front, a broken frame) stay with the part they arrived in:
// the parts together are the stream, byte for byte.
//
// Threads: one thread at a time (the recorder's).
#include <QByteArray>
#include <QtGlobal>
#include <vector>

namespace kz {

enum class TFraming { Mpeg, Adts, Ogg };

class TFrameCutter {
public:
    // Cuts at `firstCutMs`, then every `everyMs` after it; `firstCutMs` <= 0: never.
    TFrameCutter(TFraming framing, qint64 firstCutMs, qint64 everyMs);

    struct TPiece {
        QByteArray bytes;
        bool startsPart = false; // a new part begins with these bytes
    };
    // The bytes that can be placed so far; a frame whose end has not arrived waits.
    std::vector<TPiece> push(const char* data, qint64 length);
    // The stream ended: what still waits, to the current part.
    std::vector<TPiece> finish();
    // Ogg: the next chained stream's first page begins the next part.
    void armCut() { m_armed = true; }

    // Samples (at the stream's rate) of the frames placed so far, and that rate (0 before a frame).
    qint64 samples() const { return m_samples; }
    int rate() const { return m_rate; }
    // Milliseconds from the start to the cut that began the current part (0: the first part).
    qint64 partStartMs() const { return m_partStartMs; }

private:
    struct TFrame {
        int length = 0;  // bytes, header included
        int samples = 0; // decoded samples per channel
        int rate = 0;
        bool firstPage = false; // Ogg: a stream's first page (BOS)
    };
    // The frame whose header starts at `p` (`available` bytes there); length 0: no valid header,
    // -1: too few bytes to tell.
    TFrame frameAt(const unsigned char* p, qint64 available) const;
    void place(const char* data, qint64 length, bool cutBefore, std::vector<TPiece>& out);
    qint64 cutSample(int rate) const;

    const TFraming m_framing;
    qint64 m_nextCutMs;
    const qint64 m_everyMs;
    QByteArray m_pending; // bytes of a frame whose end has not arrived
    qint64 m_samples = 0;
    int m_rate = 0;
    qint64 m_partStartMs = 0;
    bool m_armed = false;
    bool m_placedAny = false;
};

} // namespace kz
