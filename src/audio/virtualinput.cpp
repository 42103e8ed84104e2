#include "audio/virtualinput.h"

#include <chrono>
#include <cmath>
#include <vector>

namespace kz {

std::optional<TVirtualInput::Source> TVirtualInput::parse(const QString& text) {
    Source source;
    if (text == QLatin1String("silence")) {
        source.kind = Source::Kind::Silence;
        return source;
    }
    if (text == QLatin1String("tone")) return source;
    if (text.startsWith(QLatin1String("tone:"))) {
        bool ok = false;
        source.frequency = text.mid(5).toDouble(&ok);
        if (ok && source.frequency > 0 && source.frequency < kRate / 2.0) return source;
    }
    return std::nullopt;
}

void TVirtualInput::render(const Source& source, qint64 firstFrame, int16_t* out, int frames) {
    if (source.kind == Source::Kind::Silence) {
        std::fill(out, out + 2 * frames, int16_t(0));
        return;
    }
    const double step = 2 * M_PI * source.frequency / kRate;
    for (int i = 0; i < frames; ++i) {
        // The phase from the frame number, wrapped, so precision holds over hours.
        const double phase = std::fmod(static_cast<double>(firstFrame + i) * step, 2 * M_PI);
        const auto s = static_cast<int16_t>(std::lround(kToneLevel * 32767.0 * std::sin(phase)));
        out[2 * i] = s;
        out[2 * i + 1] = s;
    }
}

void TVirtualInput::start(BlockCallback callback) {
    stop();
    m_stop = false;
    m_thread = std::thread([this, callback = std::move(callback)] {
        std::vector<int16_t> block(2 * kBlockFrames);
        const auto origin = std::chrono::steady_clock::now();
        qint64 frame = 0;
        for (qint64 n = 0; !m_stop; ++n) {
            render(m_source, frame, block.data(), kBlockFrames);
            frame += kBlockFrames;
            // Each block is due when its last frame would have been captured: block n+1 at
            // origin + (n+1) × 100 ms, counted from the origin, so waits never add up to drift.
            std::this_thread::sleep_until(origin + std::chrono::milliseconds(100 * (n + 1)));
            if (m_stop) break;
            callback(reinterpret_cast<const char*>(block.data()), static_cast<qint64>(block.size() * 2));
        }
    });
}

void TVirtualInput::stop() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
}

} // namespace kz
