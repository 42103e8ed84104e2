#pragma once
// What the broadcast asks of an encoder: Prepare with the broadcast's settings, Start, EncodeBlock
// for each PCM block (16-bit little-endian, 2 channels interleaved, 44100 Hz), Finish. Output chunks
// go to the output event (memory mode) or are appended to the output file (file mode, read back by
// the off-memory reader).
//
// Threads: Prepare, Start and Finish on the main thread (or the off-memory reader during a restart);
// EncodeBlock on the encoder's worker thread. The output event runs on the thread that produced the
// bytes. Each encoder excludes EncodeBlock and Finish from each other with its own lock.
#include <QString>
#include <functional>

namespace kz {

// (bytes, length) of one encoded chunk.
using TEncoderOutput = std::function<void(const char* data, qint64 length)>;

// The common part of the Ogg Vorbis and AAC encoders.
class TStreamEncoder {
public:
    virtual ~TStreamEncoder() = default;

    // The encoder can be used (its libraries are there).
    virtual bool available() const = 0;
    virtual void Prepare() = 0;
    virtual void Start() = 0;
    virtual void EncodeBlock(const char* block, qint64 length) = 0;
    virtual void Finish() = 0;
    virtual bool active() const = 0;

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
