/*
 * Splits the encoder's byte stream into pieces, each of which either continues the current part or
 * starts a new one. push() appends to m_pending, asks frameAt() for a header at each offset, and
 * hands whole frames or runs of other bytes to place(). A header or frame that is not complete
 * stays in m_pending for the next push. MPEG and ADTS cuts come from counting samples against
 * cutSample(). Ogg cuts wait for armCut() and the next first page.
 */
#include "recorder/framecutter.h"

#include <algorithm>
#include <array>

namespace kz {
namespace {

// Layer III bit rates in kbit/s by index, MPEG-1 and MPEG-2/2.5.
constexpr std::array<int, 15> kMpeg1Kbps{0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
constexpr std::array<int, 15> kMpeg2Kbps{0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
// MPEG-1 sample rates by index; frameAt() halves them for MPEG-2 and quarters them for MPEG-2.5.
constexpr std::array<int, 3> kMpeg1Rates{44100, 48000, 32000};
// ADTS rates by index; frameAt() treats indexes 13 to 15 as not a frame.
constexpr std::array<int, 13> kAdtsRates{96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                         22050, 16000, 12000, 11025, 8000,  7350};

} // namespace

// A first cut of zero or less is stored as -1, which every later test reads as no cut pending.
TFrameCutter::TFrameCutter(TFraming framing, qint64 firstCutMs, qint64 everyMs)
    : m_framing(framing), m_nextCutMs(firstCutMs > 0 ? firstCutMs : -1), m_everyMs(everyMs) {}

TFrameCutter::TFrame TFrameCutter::frameAt(const unsigned char* p, qint64 available) const {
    if (m_framing == TFraming::Ogg) {
        static constexpr unsigned char kCapture[] = {'O', 'g', 'g', 'S', 0};
        // With fewer than five bytes only those present are compared, so a capture cut off at the
        // chunk's end is not rejected yet.
        for (qint64 i = 0; i < std::min<qint64>(available, 5); ++i)
            if (p[i] != kCapture[i]) return {};
        // A page is the 27-byte fixed header, then p[26] lacing values, then as many bytes as
        // those values add up to. The whole segment table must be present before the length is
        // known.
        if (available < 27 || available < 27 + p[26]) return {-1, 0, 0};
        int length = 27 + p[26];
        for (int i = 0; i < p[26]; ++i)
            length += p[27 + i];
        return {length, 0, 0, (p[5] & 0x02) != 0};
    }
    if (available < 2) return {-1, 0, 0};
    if (m_framing == TFraming::Mpeg) {
        // Layer III only: what the MP3 encoder writes.
        if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0 || ((p[1] >> 1) & 3) != 1) return {};
        const int version = (p[1] >> 3) & 3; // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
        // Version value 1 is reserved.
        if (version == 1) return {};
        if (available < 4) return {-1, 0, 0};
        const int bitrateIndex = p[2] >> 4;
        const int rateIndex = (p[2] >> 2) & 3;
        // Bit rate index 0 (free format) and 15, and rate index 3, give no frame length, so they
        // count as not a frame.
        if (bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3) return {};
        const bool mpeg1 = version == 3;
        const int rate = kMpeg1Rates[rateIndex] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
        const int kbps = (mpeg1 ? kMpeg1Kbps : kMpeg2Kbps)[bitrateIndex];
        const int padding = (p[2] >> 1) & 1;
        // Example: MPEG-1 at 128 kbit/s and 44100 Hz gives 144*128000/44100 = 417 bytes, or 418
        // with the padding bit.
        const int length = (mpeg1 ? 144 : 72) * kbps * 1000 / rate + padding;
        return {length, mpeg1 ? 1152 : 576, rate};
    }
    // The 12 sync bits and layer 0 are required. The version bit and the protection bit may be
    // either value.
    if (p[0] != 0xFF || (p[1] & 0xF6) != 0xF0) return {};
    if (available < 7) return {-1, 0, 0};
    const int rateIndex = (p[2] >> 2) & 0xF;
    if (rateIndex >= int(kAdtsRates.size())) return {};
    const int length = ((p[3] & 3) << 11) | (p[4] << 3) | (p[5] >> 5);
    // A set protection-absent bit means a 7-byte header. A clear bit means 9 bytes, CRC included.
    const int headerBytes = (p[1] & 1) ? 7 : 9;
    if (length <= headerBytes) return {};
    // With SBR the header states the core's rate; the time a frame covers is the same.
    return {length, 1024 * ((p[6] & 3) + 1), kAdtsRates[rateIndex]};
}

qint64 TFrameCutter::cutSample(int rate) const {
    // Example: a cut at 60000 ms at 44100 Hz is sample 2646000.
    return m_nextCutMs < 0 ? -1 : m_nextCutMs * rate / 1000;
}

void TFrameCutter::place(const char* data, qint64 length, bool cutBefore, std::vector<TPiece>& out) {
    if (length <= 0) return;
    // A piece that starts a part always opens a new entry. Other bytes join the last entry, so a
    // part's bytes within one push stay in one piece.
    if (cutBefore || out.empty())
        out.push_back({QByteArray(data, length), cutBefore});
    else
        out.back().bytes.append(data, length);
}

std::vector<TFrameCutter::TPiece> TFrameCutter::push(const char* data, qint64 length) {
    std::vector<TPiece> out;
    // Earlier leftovers come first, so a frame split across chunks is read whole.
    m_pending.append(data, length);
    const auto* bytes = reinterpret_cast<const unsigned char*>(m_pending.constData());
    const qint64 size = m_pending.size();
    qint64 at = 0;
    while (at < size) {
        const TFrame frame = frameAt(bytes + at, size - at);
        if (frame.length < 0) break; // the header's end has not arrived
        if (frame.length == 0) {
            // Not a frame: up to the next header, with the current part.
            qint64 next = at + 1;
            // The scan stops at a valid header, or at one too short to judge, which the next round
            // then waits on.
            while (next < size && frameAt(bytes + next, size - next).length == 0)
                ++next;
            place(m_pending.constData() + at, next - at, false, out);
            at = next;
            continue;
        }
        if (size - at < frame.length) break; // the frame's end has not arrived
        bool cut = false;
        if (m_framing == TFraming::Ogg) {
            // m_placedAny keeps the stream's own opening page from starting a part. Clearing
            // m_armed lets only one page cut per armCut().
            if (frame.firstPage && m_armed && m_placedAny && m_nextCutMs >= 0) {
                cut = true;
                m_armed = false;
                m_partStartMs = m_nextCutMs;
                m_nextCutMs = m_everyMs > 0 ? m_nextCutMs + m_everyMs : -1;
            }
            place(m_pending.constData() + at, frame.length, cut, out);
            m_placedAny = true;
            at += frame.length;
            continue;
        }
        // The rate is taken from each frame, so cutSample() follows the stream's own rate.
        m_rate = frame.rate;
        // A long gap between frames (none in practice) passes every cut it spans with one part.
        while (m_nextCutMs >= 0 && m_samples >= cutSample(frame.rate)) {
            cut = true;
            m_partStartMs = m_nextCutMs;
            m_nextCutMs = m_everyMs > 0 ? m_nextCutMs + m_everyMs : -1;
        }
        place(m_pending.constData() + at, frame.length, cut, out);
        // Counting after the test keeps m_samples at the sample where the next frame starts.
        m_samples += frame.samples;
        at += frame.length;
    }
    // Only placed bytes are removed; a partial header or frame stays at the front.
    m_pending.remove(0, at);
    return out;
}

std::vector<TFrameCutter::TPiece> TFrameCutter::finish() {
    std::vector<TPiece> out;
    // The unfinished tail joins the current part; place() drops it when it is empty.
    place(m_pending.constData(), m_pending.size(), false, out);
    m_pending.clear();
    return out;
}

} // namespace kz
