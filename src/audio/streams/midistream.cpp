/*
 * Reads a Standard MIDI File's header and tracks only far enough to map ticks to seconds and to
 * find where the song ends, then renders the song through a FluidSynth player into 16-bit PCM.
 * TMidiTiming::scan walks every track with SmfReader and walkTrack, collecting tempo changes and
 * the last tick; secondsAt and tickAt convert through that tempo map. TMidiStream::open keeps the
 * whole file in memory and fixes the length in frames, while the synth and the player are built
 * only at the first read. read and seek share Impl's mutex, and a seek rebuilds the player from
 * the tick it computes.
 */
#include "audio/streams/midistream.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <climits>
#include <cstring>
#include <fluidsynth.h>
#include <mutex>

namespace kz {

namespace {

constexpr int kDefaultTempo = 500000; // microseconds per quarter note: 120 beats per minute
constexpr int kRenderFrames = 512;    // the end is noticed this precisely

// Big-endian fields and variable-length numbers of a MIDI file, never past its end.
class SmfReader {
public:
    SmfReader(const uchar* begin, const uchar* end) : m_p(begin), m_end(end) {}
    bool atEnd() const { return m_p >= m_end; }
    // Fails on a negative count or one that would run past the end, and leaves the position where
    // it was.
    bool skip(qint64 n) {
        if (n < 0 || n > m_end - m_p) return false;
        m_p += n;
        return true;
    }
    bool byte(int* value) {
        if (m_p >= m_end) return false;
        *value = *m_p++;
        return true;
    }
    // Seven bits per byte, and a set high bit means more follow: 0x81 0x00 gives (1 << 7) | 0 =
    // 128.
    bool varLength(qint64* value) {
        qint64 v = 0;
        for (int i = 0; i < 4; ++i) {
            int b = 0;
            if (!byte(&b)) return false;
            v = (v << 7) | (b & 0x7f);
            if (!(b & 0x80)) {
                *value = v;
                return true;
            }
        }
        return false; // more than four bytes: broken
    }
    const uchar* here() const { return m_p; }

private:
    const uchar* m_p;
    const uchar* m_end;
};

// The caller must make sure the four bytes exist.
quint32 be32(const uchar* p) {
    return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3];
}
quint16 be16(const uchar* p) {
    return quint16(p[0] << 8 | p[1]);
}

// Walks one track; returns the tick where it ends (or breaks off) and collects its tempo changes.
qint64 walkTrack(SmfReader track, std::vector<std::pair<qint64, int>>* tempos) {
    qint64 tick = 0;
    // The last channel status byte, kept for running status.
    int status = 0;
    while (!track.atEnd()) {
        qint64 delta = 0;
        int b = 0;
        // A truncated event ends the walk, and the tick reached so far still counts toward the
        // length.
        if (!track.varLength(&delta) || !track.byte(&b)) break;
        tick += delta;
        if (b == 0xff) {
            int type = 0;
            qint64 length = 0;
            if (!track.byte(&type) || !track.varLength(&length)) break;
            // Set Tempo holds microseconds per quarter note in three big-endian bytes. p is read
            // only after skip has confirmed that the bytes are there.
            if (type == 0x51 && length >= 3) {
                const uchar* p = track.here();
                if (!track.skip(length)) break;
                const int tempo = p[0] << 16 | p[1] << 8 | p[2];
                // A zero tempo is dropped, which keeps tickAt's division by the tempo nonzero.
                if (tempo > 0) tempos->emplace_back(tick, tempo);
                continue;
            }
            if (!track.skip(length)) break;
            if (type == 0x2f) break; // end of track
        } else if (b == 0xf0 || b == 0xf7) {
            qint64 length = 0;
            if (!track.varLength(&length) || !track.skip(length)) break;
            // A system exclusive message cancels running status, so a data byte right after it
            // ends the walk.
            status = 0;
        } else if (b >= 0xf0) {
            break; // no other system message belongs in a file
        } else {
            int dataBytes = 0;
            if (b & 0x80) {
                status = b;
            } else {
                if (status == 0) break; // running status with nothing to run on
                dataBytes = -1;         // b was the first data byte
            }
            // Program change (0xC0) and channel pressure (0xD0) carry one data byte, all others
            // two. Under running status the byte already read was the first data byte: status 0x90
            // followed by 0x3C leaves -1 + 2 = 1 byte to skip.
            const int kind = status & 0xf0;
            dataBytes += (kind == 0xc0 || kind == 0xd0) ? 1 : 2;
            if (!track.skip(dataBytes)) break;
        }
    }
    return tick;
}

// Runs once per process. A null function silences warnings, info and debug messages, and errors
// keep their handler.
void quietFluidSynth() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Warnings such as a missing preset for every note without a font would flood the log.
        for (int level : {FLUID_WARN, FLUID_INFO, FLUID_DBG})
            fluid_set_log_function(level, nullptr, nullptr);
    });
}

} // namespace

std::optional<TMidiTiming> TMidiTiming::scan(const QByteArray& smf, QString* error) {
    auto fail = [&](const char* why) -> std::optional<TMidiTiming> {
        if (error) *error = QString::fromLatin1(why);
        return std::nullopt;
    };
    const auto* data = reinterpret_cast<const uchar*>(smf.constData());
    const qint64 size = smf.size();
    // 14 bytes are the 8-byte chunk header plus the format, track count and division fields.
    if (size < 14 || std::memcmp(data, "MThd", 4) != 0) return fail("not a standard MIDI file");
    const quint32 headerLength = be32(data + 4);
    if (headerLength < 6) return fail("broken MIDI file header");
    const quint16 division = be16(data + 12);
    TMidiTiming timing;
    // With the top bit set, the high byte is a negative frame rate and the low byte is ticks per
    // frame: 0xE7 (-25) with 40 ticks gives 1/1000 s per tick.
    if (division & 0x8000) {
        const int framesPerSecond = -static_cast<qint8>(division >> 8);
        const int ticksPerFrame = division & 0xff;
        if (framesPerSecond <= 0 || ticksPerFrame == 0) return fail("broken MIDI time division");
        timing.smpteTickSeconds = 1.0 / (double(framesPerSecond) * ticksPerFrame);
    } else {
        // Zero is rejected because secondsAt and tickAt divide by it.
        if (division == 0) return fail("broken MIDI time division");
        timing.division = division;
    }
    // Chunks start right after the header, which may be longer than its six known bytes.
    qint64 pos = 8 + qint64(headerLength);
    bool anyTrack = false;
    // Chunks are stepped over by their declared lengths, and non-track chunks are skipped. A track
    // body that overruns the file is clipped to the file's end, and the loop then stops.
    while (pos + 8 <= size) {
        const qint64 length = be32(data + pos + 4);
        const qint64 bodyEnd = std::min(size, pos + 8 + length);
        if (std::memcmp(data + pos, "MTrk", 4) == 0) {
            anyTrack = true;
            // The song ends where its longest track ends.
            timing.endTick = std::max(timing.endTick,
                                      walkTrack(SmfReader(data + pos + 8, data + bodyEnd), &timing.tempos));
        }
        pos += 8 + length;
    }
    if (!anyTrack) return fail("no track in the MIDI file");
    // Tempo changes from all tracks are merged by tick. For changes at the same tick, the one
    // found last takes effect, since the loops below pass over the earlier ones.
    std::stable_sort(timing.tempos.begin(), timing.tempos.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    return timing;
}

// Adds up the segments between tempo changes, each at the tempo in force. With division 480 and no
// changes, tick 960 gives 960 * 500000 / (1e6 * 480) = 1.0 s.
double TMidiTiming::secondsAt(qint64 tick) const {
    if (smpteTickSeconds > 0) return tick * smpteTickSeconds;
    double seconds = 0;
    qint64 last = 0;
    int tempo = kDefaultTempo;
    for (const auto& [at, value] : tempos) {
        if (at >= tick) break;
        seconds += double(at - last) * tempo / (1e6 * division);
        last = at;
        tempo = value;
    }
    return seconds + double(tick - last) * tempo / (1e6 * division);
}

// Walks the same segments and stops in the one that holds `seconds`. With division 480 and a
// change to 250000 at tick 480, 1.0 s passes 0.5 s at tick 480 and lands at 480 + 0.5 * 1e6 * 480
// / 250000 = 1440.
qint64 TMidiTiming::tickAt(double seconds) const {
    if (seconds <= 0) return 0;
    if (smpteTickSeconds > 0) return static_cast<qint64>(seconds / smpteTickSeconds);
    double elapsed = 0;
    qint64 last = 0;
    int tempo = kDefaultTempo;
    for (const auto& [at, value] : tempos) {
        const double span = double(at - last) * tempo / (1e6 * division);
        if (elapsed + span > seconds) break;
        elapsed += span;
        last = at;
        tempo = value;
    }
    return last + static_cast<qint64>((seconds - elapsed) * 1e6 * division / tempo);
}

struct TMidiStream::Impl {
    QByteArray file;
    TMidiTiming timing;
    QString font;
    TAudioFormat out;
    fluid_settings_t* settings = nullptr;
    fluid_synth_t* synth = nullptr;
    fluid_player_t* player = nullptr;
    qint64 startTick = 0; // where the next player starts
    qint64 frame = 0;     // the next frame to render
    // The end tick's time at the output rate, rounded. render never goes past it.
    qint64 lengthFrames = 0;
    bool ended = false;
    std::vector<std::int16_t> stereo; // for a mono output
    std::mutex lock;                  // read against seek

    // The player is stopped before it is deleted, and the objects are freed in the reverse order
    // of their creation.
    ~Impl() {
        if (player) {
            fluid_player_stop(player);
            delete_fluid_player(player);
        }
        if (synth) delete_fluid_synth(synth);
        if (settings) delete_fluid_settings(settings);
    }

    // The synth with its font, created at the first read.
    bool ensureSynth() {
        if (synth) return true;
        quietFluidSynth();
        settings = new_fluid_settings();
        if (!settings) return false;
        fluid_settings_setnum(settings, "synth.sample-rate", out.rate);
        // The player follows the rendered samples, not the wall clock.
        fluid_settings_setstr(settings, "player.timing-source", "sample");
        fluid_settings_setint(settings, "synth.lock-memory", 0);
        fluid_settings_setint(settings, "synth.threadsafe-api", 0); // our own lock covers it
        synth = new_fluid_synth(settings);
        if (!synth) return false;
        // The final 1 resets the presets to the newly loaded font.
        if (!font.isEmpty()) fluid_synth_sfload(synth, QFile::encodeName(font).constData(), 1);
        return true;
    }

    // A new player from startTick (FluidSynth's player cannot go back once it is done).
    bool startPlayer() {
        if (player) {
            fluid_player_stop(player);
            delete_fluid_player(player);
            player = nullptr;
        }
        // Cuts notes still sounding from the previous player, so none hang over a seek.
        fluid_synth_all_sounds_off(synth, -1);
        player = new_fluid_player(synth);
        if (!player || fluid_player_add_mem(player, file.constData(), size_t(file.size())) != FLUID_OK)
            return false;
        // fluid_player_seek takes an int tick, hence the clamp.
        if (startTick > 0) fluid_player_seek(player, static_cast<int>(std::min<qint64>(startTick, INT_MAX)));
        return fluid_player_play(player) == FLUID_OK;
    }

    // Renders up to `frames` frames into dst; fewer once the file has ended. The end is the end
    // of the file's time (FluidSynth's player lingers a while after it).
    qint64 render(std::int16_t* dst, qint64 frames) {
        qint64 done = 0;
        // Clipped to the frames left: with lengthFrames 1000, frame 900 and 2000 asked, only 100
        // are rendered.
        frames = std::min(frames, std::max<qint64>(0, lengthFrames - frame));
        while (done < frames && !ended) {
            if (fluid_player_get_status(player) == FLUID_PLAYER_DONE) {
                ended = true;
                break;
            }
            // Blocks of at most kRenderFrames, so the player's done state is checked that often.
            const int n = static_cast<int>(std::min<qint64>(kRenderFrames, frames - done));
            std::int16_t* to = dst + done * out.channels;
            if (out.channels == 2) {
                // Left at offset 0 and right at offset 1, both with stride 2, written straight
                // into dst.
                fluid_synth_write_s16(synth, n, to, 0, 2, to, 1, 2);
            } else {
                // For mono output, a stereo block goes into scratch space and each left/right pair
                // is averaged. n never exceeds kRenderFrames.
                stereo.resize(size_t(2) * kRenderFrames);
                fluid_synth_write_s16(synth, n, stereo.data(), 0, 2, stereo.data(), 1, 2);
                for (int i = 0; i < n; ++i)
                    to[i] = std::int16_t((stereo[2 * i] + stereo[2 * i + 1]) / 2);
            }
            done += n;
        }
        frame += done;
        if (frame >= lengthFrames) ended = true;
        return done;
    }
};

TMidiStream::TMidiStream(std::unique_ptr<Impl> impl) : d(std::move(impl)) {}

TMidiStream::~TMidiStream() = default;

std::unique_ptr<TMidiStream> TMidiStream::open(const QString& path, TAudioError* error,
                                               const QString& fontPath, TAudioFormat format) {
    auto fail = [&](const QString& why) -> std::unique_ptr<TMidiStream> {
        if (error) error->message = QStringLiteral("Cannot open \"%1\": %2").arg(path, why);
        return nullptr;
    };
    // MIDI renders only mono or stereo, at 8000 to 96000 Hz.
    if (format.rate < 8000 || format.rate > 96000 || format.channels < 1 || format.channels > 2)
        return fail(QStringLiteral("unsupported output format"));
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) return fail(file.errorString());
    auto impl = std::make_unique<Impl>();
    // Each new player is fed from this copy, so it is kept for the stream's lifetime.
    impl->file = file.readAll();
    QString why;
    auto timing = TMidiTiming::scan(impl->file, &why);
    if (!timing) return fail(why);
    impl->timing = *timing;
    impl->out = format;
    // 2.5 s at 44100 Hz gives 110250 frames.
    impl->lengthFrames = static_cast<qint64>(timing->lengthSeconds() * format.rate + 0.5);
    const QString font = fontPath.isEmpty() ? QString::fromLatin1(kDefaultFont) : fontPath;
    // A font path that is not a regular file leaves font empty, so ensureSynth loads no font.
    if (QFileInfo(font).isFile()) impl->font = font;
    return std::unique_ptr<TMidiStream>(new TMidiStream(std::move(impl)));
}

TAudioFormat TMidiStream::format() const {
    return d->out;
}

QString TMidiStream::fontPath() const {
    return d->font;
}

const TMidiTiming& TMidiStream::timing() const {
    return d->timing;
}

qint64 TMidiStream::length() const {
    return d->lengthFrames * d->out.bytesPerFrame();
}

qint64 TMidiStream::read(char* dst, qint64 bytes) {
    std::unique_lock guard(d->lock, std::try_to_lock);
    if (!guard.owns_lock()) return 0; // a seek is under way
    if (d->ended) {
        m_atEnd = true;
        return 0;
    }
    // The first read builds the synth and the player. If either fails, the stream ends.
    if (!d->player && (!d->ensureSynth() || !d->startPlayer())) {
        d->ended = true;
        m_atEnd = true;
        return 0;
    }
    // Rounded down to whole frames: 10 bytes of 16-bit stereo are 2 frames.
    const qint64 frames = std::max<qint64>(0, bytes) / d->out.bytesPerFrame();
    const qint64 done = d->render(reinterpret_cast<std::int16_t*>(dst), frames);
    m_position.fetch_add(done * d->out.bytesPerFrame(), std::memory_order_relaxed);
    if (d->ended) m_atEnd = true;
    return done * d->out.bytesPerFrame();
}

bool TMidiStream::seek(qint64 bytes) {
    std::lock_guard guard(d->lock);
    const qint64 frame = std::max<qint64>(0, bytes) / d->out.bytesPerFrame();
    // A seek to exactly the end is accepted and leaves the stream ended.
    if (frame > d->lengthFrames) return false;
    // Frame to seconds to tick through the tempo map: frame 44100 at 44100 Hz is 1 s.
    d->startTick = d->timing.tickAt(double(frame) / d->out.rate);
    d->frame = frame;
    d->ended = frame >= d->lengthFrames;
    // The player starts afresh at the next read when none runs yet.
    if (d->player && !d->startPlayer()) return false;
    m_position = frame * d->out.bytesPerFrame();
    m_atEnd = d->ended;
    return true;
}

} // namespace kz
