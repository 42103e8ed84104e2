/*
 * Holds one instance of each of the five effects in fixed slots and runs the attached ones over a
 * captured 16-bit block. attach() appends a slot to m_order and detach() closes its gap, so the
 * first m_count entries of m_order are exactly the slots that are on, without repeats.
 * takeRequests() turns the mailbox flags into those calls. process() converts the block to float
 * in pieces of at most kPieceFrames frames, runs each attached effect in order over the piece, and
 * writes it back rounded and clamped.
 */
#include "audio/dsp/liveeffects.h"

#include "audio/dsp/fxchorus.h"
#include "audio/dsp/fxdistortion.h"
#include "audio/dsp/fxecho.h"
#include "audio/dsp/fxgargle.h"
#include "audio/dsp/fxreverb.h"

#include <algorithm>
#include <cmath>

namespace kz {
namespace {

// Slot index to effect type; slotOf() searches this table, so its order must match the slots the
// constructor fills.
constexpr int kTypes[TLiveEffects::kEffectCount] = {fxChorus, fxDistortion, fxEcho, fxGargle, fxReverb};

// A little-endian sample assembled byte by byte, so the block needs no alignment; -32768 reads as
// -1.0 and 32767 as just under 1.0.
inline float readSample(const char* p) {
    const auto lo = static_cast<unsigned char>(p[0]);
    const auto hi = static_cast<unsigned char>(p[1]);
    return static_cast<float>(static_cast<qint16>(lo | (hi << 8))) * (1.0f / 32768.0f);
}

inline void writeSample(char* p, float v) {
    if (!(v == v)) v = 0.0f; // a NaN must never reach the mix
    // Clamping before the cast keeps 1.0 (32768 scaled) at 32767 instead of past the qint16 range.
    const float scaled = std::clamp(v * 32768.0f, -32768.0f, 32767.0f);
    // Going through qint16 to quint16 keeps the two's-complement bit pattern for the byte split
    // below.
    const auto u = static_cast<quint16>(static_cast<qint16>(std::lrint(scaled)));
    p[0] = static_cast<char>(u & 0xFF);
    p[1] = static_cast<char>(u >> 8);
}

} // namespace

TLiveEffects::TLiveEffects() {
    m_effects[0] = std::make_unique<fx::TChorus>();
    m_effects[1] = std::make_unique<fx::TDistortion>();
    m_effects[2] = std::make_unique<fx::TEcho>();
    m_effects[3] = std::make_unique<fx::TGargle>();
    m_effects[4] = std::make_unique<fx::TReverb>();
}

TLiveEffects::~TLiveEffects() = default;

int TLiveEffects::slotOf(int type) {
    for (int i = 0; i < kEffectCount; ++i)
        if (kTypes[i] == type) return i;
    return -1;
}

bool TLiveEffects::attached(int type) const {
    const int slot = slotOf(type);
    return slot >= 0 && m_on[slot];
}

std::array<int, TLiveEffects::kEffectCount> TLiveEffects::runningOrder() const {
    std::array<int, kEffectCount> types;
    types.fill(-1);
    for (int k = 0; k < m_count; ++k)
        types[k] = kTypes[m_order[k]];
    return types;
}

bool TLiveEffects::attach(int type) {
    const int slot = slotOf(type);
    if (slot < 0) return false;
    if (m_on[slot]) return true;
    m_effects[slot]->reset();
    m_on[slot] = true;
    // Appended only while the slot was off, so m_count never passes kEffectCount.
    m_order[m_count++] = slot;
    return true;
}

bool TLiveEffects::detach(int type) {
    const int slot = slotOf(type);
    if (slot < 0) return false;
    if (!m_on[slot]) return true;
    m_on[slot] = false;
    m_effects[slot]->reset();
    auto* end = m_order.begin() + m_count;
    // The slot is known to be in the order because m_on was set; the entries after it move one
    // place left over it.
    std::copy(std::find(m_order.begin(), end, slot) + 1, end, std::find(m_order.begin(), end, slot));
    --m_count;
    return true;
}

void TLiveEffects::takeRequests(TCallbackMailboxes& mailboxes) {
    // The exchange clears every flag, also for numbers that are not effect types (such as 1),
    // which attach() then rejects.
    for (int type = 0; type < kFXTypeCount; ++type)
        if (mailboxes.PendingFXAdd[type].exchange(false)) attach(type);
    for (int type = 0; type < kFXTypeCount; ++type)
        if (mailboxes.PendingFXRemove[type].exchange(false)) detach(type);
}

void TLiveEffects::process(char* block, qint64 length) {
    // Under 4 bytes there is no whole frame.
    if (m_count == 0 || !block || length < 4) return;
    qint64 frames = length / 4;
    while (frames > 0) {
        const int n = static_cast<int>(std::min<qint64>(frames, kPieceFrames));
        // n is at most kPieceFrames, so the 2 * n samples always fit in m_work.
        for (int i = 0; i < 2 * n; ++i)
            m_work[i] = readSample(block + 2 * i);
        for (int k = 0; k < m_count; ++k)
            m_effects[m_order[k]]->process(m_work.data(), n);
        for (int i = 0; i < 2 * n; ++i)
            writeSample(block + 2 * i, m_work[i]);
        block += 4 * static_cast<qint64>(n);
        frames -= n;
    }
}

} // namespace kz
