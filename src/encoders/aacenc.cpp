/*
 * Drives one TAACBridge handle per encoder. Prepare opens the handle at the clamped bit rate, and
 * Start and Finish set and clear m_active. EncodeBlock passes each PCM block to the bridge and
 * sends the ADTS bytes it gets back to the output event. The handle and the flag change only under
 * m_lock, and the event is called only after that lock is released.
 */
#include "encoders/aacenc.h"

#include "core/errors.h"

#include <QByteArray>
#include <algorithm>

namespace kz {

TAACEnc::TAACEnc(const QString& heLibrary) : m_bridge(heLibrary) {
    m_bridge.Init();
}

TAACEnc::~TAACEnc() {
    std::lock_guard lock(m_lock);
    if (m_handle) m_bridge.Final(m_handle);
}

bool TAACEnc::available() const {
    return m_bridge.Loaded() == 1;
}

// Example: an LC request of 500000 becomes 320000 and an HE request of 8000 becomes 16000. The
// third profile is clamped here too, although the bridge then refuses it.
int TAACEnc::clampBitRate(int profile, int bitsPerSecond) {
    switch (profile) {
    case kProfileHE:
        return std::clamp(bitsPerSecond, 16000, 128000);
    case kProfileLC:
        return std::clamp(bitsPerSecond, 16000, 320000);
    case kProfileThird:
        return std::clamp(bitsPerSecond, 96000, 256000);
    default:
        return bitsPerSecond;
    }
}

void TAACEnc::Prepare() {
    std::lock_guard lock(m_lock);
    m_active = false;
    if (m_handle) {
        m_bridge.Final(m_handle);
        m_handle = 0;
        m_bridge.Init();
    }
    m_bitRate = clampBitRate(m_profile, m_bitRate);
    m_handle = m_bridge.QuerySettings(kSampleRate, kChannels, kBitsPerSample, m_bitRate, kQuality, m_profile);
    if (!m_handle) throw TKazaguruError(m_bridge.lastError());
}

void TAACEnc::Start() {
    std::lock_guard lock(m_lock);
    m_active = m_handle != 0; // a refused Prepare leaves nothing to start
}

bool TAACEnc::EncodeBlock(const char* block, qint64 length) {
    // The upper bound keeps the doubled buffer size and the int cast in range: 0x3FFFFFFF doubled
    // is 0x7FFFFFFE.
    if (length <= 0 || length > 0x3FFFFFFF) return false;
    // The bridge returns at most twice the input length.
    QByteArray out(2 * length, Qt::Uninitialized);
    {
        std::lock_guard lock(m_lock);
        if (!m_active || !m_handle) return false;
        const int n = m_bridge.encode(out.data(), m_handle, static_cast<int>(length), block, 0);
        // The block was taken even when the encoder has no whole frame ready yet, so this still
        // reports true.
        if (n <= 0) return true;
        out.truncate(n);
    }
    if (const TEncoderOutput& event = outputEvent()) event(out.constData(), out.size());
    return true;
}

void TAACEnc::Finish() {
    std::lock_guard lock(m_lock);
    m_active = false;
}

} // namespace kz
