#pragma once
// What a broadcast asks of an encoder, whatever its format: configure it from the broadcast's
// settings, Prepare, Start, EncodeBlock for each PCM block (16-bit little-endian, 2 channels
// interleaved, 44100 Hz), Finish. Output chunks go to the output event (memory mode) or are
// appended to the output file (file mode, read back by the off-memory reader). MakeEncoder
// (encoderfactory.h) makes the encoder of each format.
//
// Errors: configure, Prepare and Start raise TKazaguruError when the encoder cannot run with the
// settings (a missing library, a refused setting, an output file that cannot be opened). A run
// that fails later ends by itself: active() drops.
//
// Threads:
// - configure, the output setters, setCompressionCutoff, Prepare, Start and Finish: the main
//   thread, or the off-memory reader restarting the encoder on a fresh file; the output setters
//   and configure only while the encoder is not active.
// - EncodeBlock: when encodesOnOwnThread(), the capture thread (one producer; it only queues the
//   block and never waits); otherwise one worker thread the caller gives the encoder, because the
//   block is encoded on the spot.
// - active(), available(), kind() and streamHeader(): any thread.
// - The output event runs on the thread that produced the bytes and may wait for the main thread,
//   so no encoder holds its own lock while calling it. Each encoder excludes EncodeBlock and Finish
//   from each other with its own lock.
#include "broadcast/streamdescription.h"

#include <QByteArray>
#include <QString>
#include <functional>

namespace kz {

// (bytes, length) of one encoded chunk.
using TEncoderOutput = std::function<void(const char* data, qint64 length)>;

// The program's settings of a broadcast as the encoders read them; each format takes what
// applies to it and maps it to its own library's settings.
struct TEncoderSettings {
    int bitRateKbps = 128;       // MP3: constant bit rate
    int sampleRate = 44100;      // MP3: output rate
    bool mono = false;           // MP3: mono, else joint stereo
    bool psychoacoustics = true; // MP3: full psycho-acoustic analysis
    double vorbisQuality = 0.5;  // Ogg Vorbis: -0.2 .. 1.0
    int aacBitRate = 128000;     // AAC: bit/s
    int aacProfile = 1;          // AAC: 0 HE, 1 LC
};

class TStreamEncoder {
public:
    virtual ~TStreamEncoder() = default;

    virtual TEncoderKind kind() const = 0;
    // The encoder can be used (its libraries are there).
    virtual bool available() const = 0;
    // true: EncodeBlock queues the block for a thread of the encoder's own; false: EncodeBlock
    // encodes it at once and the caller runs it on a worker.
    virtual bool encodesOnOwnThread() const = 0;

    // Takes the broadcast's settings; they reach the library at the next Prepare.
    virtual void configure(const TEncoderSettings& settings) = 0;
    // The cut-off of the program's own compression filter in Hz, 0 while it is off: what lies
    // above it need not be encoded. Reaches the library at the next Prepare.
    virtual void setCompressionCutoff(int hz) { (void)hz; }

    virtual void Prepare() = 0;
    virtual void Start() = 0;
    // One PCM block (length > 0). False when the block was not taken (not active, or no room).
    virtual bool EncodeBlock(const char* block, qint64 length) = 0;
    // Ends the run: what the library holds is flushed out, then no more blocks are taken. Blocks an
    // encoder with its own thread has queued but not yet encoded are dropped.
    virtual void Finish() = 0;
    virtual bool active() const = 0;

    // What a listener who joins a running stream needs before its next chunk: the header pages
    // of an Ogg stream; empty for formats whose frames stand alone.
    virtual QByteArray streamHeader() const { return {}; }

    // true: chunks go to the output event; false: they are appended to the output file.
    void setMemoryOutput(bool memory) { m_memoryOutput = memory; }
    bool memoryOutput() const { return m_memoryOutput; }
    void setOutputFileName(const QString& path) { m_outputFileName = path; }
    const QString& outputFileName() const { return m_outputFileName; }
    void setOutputEvent(TEncoderOutput event) { m_outputEvent = std::move(event); }

protected:
    const TEncoderOutput& outputEvent() const { return m_outputEvent; }

private:
    bool m_memoryOutput = true;
    QString m_outputFileName;
    TEncoderOutput m_outputEvent;
};

} // namespace kz
