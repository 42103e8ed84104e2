#pragma once
// The common shape of every stream of the audio layer: a source of signed 16-bit little-endian
// interleaved PCM that is pulled in bytes. Push, mixer, tempo and decode streams are all pulled
// through read(); the capture callback and the playback thread are the pullers.
//
// Threads: one puller at a time per stream (the capture thread for the graph's streams, the
// playback thread for a playing stream). What else may be called from which thread is stated by
// each stream's own header.
#include <QString>
#include <QtGlobal>

namespace kz {

struct TAudioFormat {
    int rate = 44100;
    int channels = 2;
    int bytesPerFrame() const { return 2 * channels; }
    bool operator==(const TAudioFormat&) const = default;
};

// What went wrong in a call of the audio layer, for the caller that wants to know.
struct TAudioError {
    QString message;
    bool isError() const { return !message.isEmpty(); }
};

class TAudioStream {
public:
    virtual ~TAudioStream() = default;
    virtual TAudioFormat format() const = 0;
    // Fills up to `bytes` bytes of `dst` (a whole number of frames) and returns how many it
    // filled; fewer than asked when the stream has no more right now (or ever). Never blocks.
    virtual qint64 read(char* dst, qint64 bytes) = 0;
};

} // namespace kz
