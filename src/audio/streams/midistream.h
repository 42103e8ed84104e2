#pragma once
// A standard MIDI file rendered by FluidSynth as 16-bit PCM (44100 Hz stereo unless asked
// otherwise) with a sound font: the one the caller names, else "KAZAGURU.SF2" when that file is in
// the current directory. Without a usable font the file still opens and plays, silently. The font
// is loaded at the first read, so opening only for the length (the tag reader) stays cheap; a font
// that fails to load then leaves the file silent.
//
// Length and seeking come from the file's own tempo map (tempo changes included); the position
// counts the frames rendered. The stream ends when the last track's end is reached.
//
// Threads: as TAudioFile.
#include "audio/streams/audiofile.h"

#include <QByteArray>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace kz {

// The timing of a standard MIDI file: ticks to seconds through its tempo changes.
struct TMidiTiming {
    int division = 96;                          // ticks per quarter note
    double smpteTickSeconds = 0;                // seconds per tick for SMPTE time division, else 0
    qint64 endTick = 0;                         // the end of the longest track
    std::vector<std::pair<qint64, int>> tempos; // (tick, microseconds per quarter), by tick

    double secondsAt(qint64 tick) const;
    qint64 tickAt(double seconds) const;
    double lengthSeconds() const { return secondsAt(endTick); }

    // Reads the header and walks every track; nullopt with *error for what is no MIDI file. A
    // track cut short counts up to where it breaks off.
    static std::optional<TMidiTiming> scan(const QByteArray& smf, QString* error = nullptr);
};

class TMidiStream : public TAudioFile {
public:
    static constexpr const char* kDefaultFont = "KAZAGURU.SF2";

    // Null (with *error set) when the file is missing, unreadable or no standard MIDI file.
    // `fontPath` empty: the default font if present. Rates 8000..96000, one or two channels.
    static std::unique_ptr<TMidiStream> open(const QString& path, TAudioError* error = nullptr,
                                             const QString& fontPath = {}, TAudioFormat format = {});
    ~TMidiStream() override;
    TMidiStream(const TMidiStream&) = delete;
    TMidiStream& operator=(const TMidiStream&) = delete;

    TAudioFormat format() const override;
    qint64 read(char* dst, qint64 bytes) override;
    qint64 length() const override;
    bool seek(qint64 bytes) override;

    // The font chosen at open (the caller's, or the default one when present); empty for none.
    QString fontPath() const;
    const TMidiTiming& timing() const;

private:
    struct Impl;
    explicit TMidiStream(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> d;
};

} // namespace kz
