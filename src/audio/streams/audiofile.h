#pragma once
// A stream opened from a file or a URL, with what the player and the tag reader ask of it: length
// and position in bytes of the output format, their conversion to seconds, seeking, the end flag and
// the tags. TDecodeStream (FFmpeg) and TMidiStream (FluidSynth) are the two kinds; openAudioFile picks
// one by the file name.
//
// Threads: read() on the one puller's thread. seek() on any thread: it waits for a read in progress,
// and a read that meets a seek in progress returns 0 at once instead of waiting. position(),
// atEnd(), length and the tags on any thread.
#include "audio/streams/stream.h"

#include <QMap>
#include <QString>
#include <atomic>
#include <memory>
#include <optional>

namespace kz {

class TAudioFile : public TAudioStream {
public:
    // Bytes of output for the whole file; -1 when not known (a live stream, a broken header).
    virtual qint64 length() const = 0;
    // Bytes delivered since the start of the file (or the target of the last seek).
    qint64 position() const { return m_position.load(std::memory_order_relaxed); }
    // Moves to the frame at `bytes` (rounded down to a whole frame); false when the stream cannot.
    virtual bool seek(qint64 bytes) = 0;
    // True once read() has delivered the last byte of the file.
    bool atEnd() const { return m_atEnd.load(std::memory_order_relaxed); }
    // Tag names as the decoder reports them (lower case for most formats), with their values.
    virtual QMap<QString, QString> tags() const { return {}; }

    double lengthSeconds() const {
        const qint64 n = length();
        return n < 0 ? -1.0 : bytesToSeconds(n);
    }
    double bytesToSeconds(qint64 bytes) const {
        const TAudioFormat f = format();
        return static_cast<double>(bytes / f.bytesPerFrame()) / f.rate;
    }
    qint64 secondsToBytes(double seconds) const {
        const TAudioFormat f = format();
        return static_cast<qint64>(seconds * f.rate) * f.bytesPerFrame();
    }
    // A tag by name without regard to case ("Title" finds "title"); empty when absent.
    QString tag(const QString& name) const;

protected:
    std::atomic<qint64> m_position{0};
    std::atomic<bool> m_atEnd{false};
};

// MIDI (".mid", ".midi", any case) through FluidSynth with the default sound font, anything else
// through FFmpeg. `format`: the output format wanted (the file's own when not given; MIDI renders
// stereo at 44100 Hz unless asked otherwise). Null with *error set when the file cannot be opened.
std::unique_ptr<TAudioFile> openAudioFile(const QString& path, TAudioError* error = nullptr,
                                          std::optional<TAudioFormat> format = std::nullopt);

} // namespace kz
