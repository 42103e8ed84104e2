/*
 * Produces capture-style PCM blocks without a sound card. parse turns text into a Source, and
 * start opens the file (for File) before launching run on its own thread. run keeps a ring of
 * kBlocksAhead blocks filled by render (tone, silence) or decodeBlock (file), and hands each one
 * to the callback when it falls due. stop sets m_stop under m_lock, wakes the wait, joins the
 * thread and only then releases m_file.
 */
#include "audio/devices/virtualinput.h"

#include "audio/streams/audiofile.h"

#include <array>
#include <chrono>
#include <cmath>
#include <pthread.h>
#include <vector>

namespace kz {

TVirtualInput::TVirtualInput(Source source) : m_source(std::move(source)) {}

TVirtualInput::~TVirtualInput() {
    stop();
}

std::optional<TVirtualInput::Source> TVirtualInput::parse(const QString& text) {
    Source source;
    if (text == QLatin1String("silence")) {
        source.kind = Source::Kind::Silence;
        return source;
    }
    // A bare "tone" keeps the default 1000 Hz.
    if (text == QLatin1String("tone")) return source;
    if (text.startsWith(QLatin1String("tone:"))) {
        bool ok = false;
        source.frequency = text.mid(5).toDouble(&ok);
        // The frequency must lie strictly between 0 and 22050 Hz. Text such as "tone:0" or
        // "tone:abc" falls through and ends in nullopt.
        if (ok && source.frequency > 0 && source.frequency < kRate / 2.0) return source;
    }
    if (text.startsWith(QLatin1String("file:")) && text.size() > 5) {
        source.kind = Source::Kind::File;
        source.path = text.mid(5);
        return source;
    }
    return std::nullopt;
}

void TVirtualInput::render(const Source& source, qint64 firstFrame, int16_t* out, int frames) {
    // Silence and File both give zeros here; run takes file blocks from decodeBlock instead.
    if (source.kind != Source::Kind::Tone) {
        std::fill(out, out + 2 * frames, int16_t(0));
        return;
    }
    // For example, 1000 Hz gives a step of 2π·1000/44100 ≈ 0.1425 rad per frame.
    const double step = 2 * M_PI * source.frequency / kRate;
    for (int i = 0; i < frames; ++i) {
        // The phase from the frame number, wrapped, so precision holds over hours.
        const double phase = std::fmod(static_cast<double>(firstFrame + i) * step, 2 * M_PI);
        // Peaks reach about ±8192 (0.25 × 32767).
        const auto s = static_cast<int16_t>(std::lround(kToneLevel * 32767.0 * std::sin(phase)));
        out[2 * i] = s;
        out[2 * i + 1] = s;
    }
}

void TVirtualInput::decodeBlock(int16_t* out) {
    char* dst = reinterpret_cast<char*>(out);
    qint64 filled = 0;
    bool rewound = false; // a rewind that gave nothing means the file has no sound at all
    while (m_file && filled < kBlockBytes) {
        const qint64 got = m_file->read(dst + filled, kBlockBytes - filled);
        filled += got;
        if (filled == kBlockBytes) break;
        if (got > 0) {
            rewound = false;
            continue;
        }
        // A short read rewinds to the start; a second empty read right after a rewind drops the
        // file. That ends the loop, and the rest of the block is zero-filled.
        if (rewound || !m_file->seek(0)) m_file.reset(); // silence from here on
        rewound = true;
    }
    std::fill(dst + filled, dst + kBlockBytes, char(0));
}

bool TVirtualInput::start(BlockCallback callback) {
    // Joins any earlier thread, so a repeated start never leaves two threads running.
    stop();
    m_error.clear();
    if (m_source.kind == Source::Kind::File) {
        TAudioError error;
        m_file = openAudioFile(m_source.path, &error, TAudioFormat{kRate, 2});
        if (!m_file) {
            m_error = error.message;
            return false;
        }
    }
    m_stop = false;
    m_thread = std::thread([this, callback = std::move(callback)] { run(callback); });
    return true;
}

void TVirtualInput::run(BlockCallback callback) {
    pthread_setname_np(pthread_self(), "kz-capture");
    std::array<std::vector<int16_t>, kBlocksAhead> ring;
    for (auto& block : ring)
        block.resize(2 * kBlockFrames);
    qint64 made = 0;
    qint64 sent = 0;
    const auto origin = std::chrono::steady_clock::now();
    for (;;) {
        // Prepare the blocks ahead of their time; after the first round, one per block sent.
        while (made - sent < kBlocksAhead) {
            // Because made - sent stays below kBlocksAhead, the slot still waiting to be sent is
            // never refilled before its turn.
            int16_t* block = ring[made % kBlocksAhead].data();
            if (m_source.kind == Source::Kind::File)
                decodeBlock(block);
            else
                render(m_source, made * kBlockFrames, block, kBlockFrames);
            ++made;
        }
        // Block n is due when its last frame would have been captured: origin + (n + 1) × 100 ms,
        // counted from the origin, so neither waits nor late wake-ups add up to drift.
        const auto due = origin + std::chrono::milliseconds(100 * (sent + 1));
        {
            std::unique_lock lock(m_lock);
            // True only when stop was requested; the thread then exits without sending the pending
            // block.
            if (m_wake.wait_until(lock, due, [this] { return m_stop; })) return;
        }
        // The callback runs without m_lock held, so stop can take the lock meanwhile.
        callback(reinterpret_cast<char*>(ring[sent % kBlocksAhead].data()), kBlockBytes);
        ++sent;
    }
}

void TVirtualInput::stop() {
    {
        std::lock_guard lock(m_lock);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) m_thread.join();
    m_file.reset();
}

} // namespace kz
