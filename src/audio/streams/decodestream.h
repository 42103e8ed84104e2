#pragma once
// A file or an http(s) URL decoded by FFmpeg (MP3, Ogg Vorbis, AAC in ADTS or MP4, FLAC, WMA, WAVE,
// and whatever else FFmpeg reads) into 16-bit interleaved PCM, at the file's own rate and channel
// count or in a format the caller asks for. Position, length, seeking, the end flag and the tags as
// TAudioFile describes them.
//
// Network: every wait for the server (the open, each read) gives up after Options::timeoutMs, and
// abort() makes a waiting call give up at once, so a dead server never hangs the caller. A read of
// a URL stream can wait for the network that long: pull URL streams from a thread of their own, not
// from the capture thread.
//
// Threads: as TAudioFile. abort() on any thread.
#include "audio/streams/audiofile.h"

#include <memory>
#include <optional>

namespace kz {

struct TDecodeOptions {
    std::optional<TAudioFormat> format; // the output format; the file's own when not given
    bool adts = false;                  // read the input as a plain ADTS AAC stream
    int timeoutMs = 10000;              // the longest wait for the network, per call
};

class TDecodeStream : public TAudioFile {
public:
    using Options = TDecodeOptions;

    // Null (with *error set) when the file is missing, unreadable, not audio, or the server does not
    // answer in time.
    static std::unique_ptr<TDecodeStream> open(const QString& pathOrUrl, TAudioError* error = nullptr,
                                               const Options& options = {});
    ~TDecodeStream() override;
    TDecodeStream(const TDecodeStream&) = delete;
    TDecodeStream& operator=(const TDecodeStream&) = delete;

    TAudioFormat format() const override;
    qint64 read(char* dst, qint64 bytes) override;
    qint64 length() const override;
    bool seek(qint64 bytes) override;
    QMap<QString, QString> tags() const override;

    // FFmpeg's name of the audio codec ("mp3", "vorbis", "aac", "flac", "wmav2", "pcm_s16le", ...).
    QString codecName() const;
    void abort();

    // The input is taken for a URL when it starts with a scheme and "://".
    static bool isUrl(const QString& pathOrUrl);

private:
    struct Impl;
    explicit TDecodeStream(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> d;
};

} // namespace kz
