#pragma once
// TAACEnc: 16-bit stereo PCM at 44100 Hz into an AAC stream (ADTS) through the AAC bridge:
// HE-AAC (sent as "audio/aacp") or AAC-LC (sent as "audio/aac"), at a bit rate clamped to the
// profile's range.
//
// HE-AAC needs libfdk-aac at run time. Without it heAvailable() is false (the window then disables
// the HE item and selects LC) and Prepare with the HE profile raises an error instead of sending LC
// audio under the HE content type.
//
// Threads: construct, Prepare, Start and Finish on the main thread; EncodeBlock on the worker.
// m_lock guards the encoder handle and the active flag, so EncodeBlock and Finish exclude each
// other: a block racing with Finish is either encoded completely or dropped. The output event is
// called with m_lock released, because it may wait for the main thread, which may just then be
// waiting for m_lock in Finish.
#include "encoders/aacbridge.h"
#include "encoders/encoder.h"

#include <atomic>
#include <mutex>

namespace kz {

class TAACEnc : public TStreamEncoder {
public:
    static constexpr int kChannels = 2;
    static constexpr int kSampleRate = 44100;
    static constexpr int kBitsPerSample = 16;
    static constexpr int kQuality = 9;
    static constexpr int kProfileHE = TAACBridge::kProfileHE;       // ComboAACType item 0
    static constexpr int kProfileLC = TAACBridge::kProfileLC;       // ComboAACType item 1
    static constexpr int kProfileThird = TAACBridge::kProfileThird; // not offered; Prepare refuses it

    // heLibrary: the libfdk-aac to load for HE-AAC.
    explicit TAACEnc(const QString& heLibrary = QString::fromLatin1(TAACBridge::kHeLibrary));
    ~TAACEnc() override;
    TAACEnc(const TAACEnc&) = delete;
    TAACEnc& operator=(const TAACEnc&) = delete;

    TEncoderKind kind() const override { return ekAAC; }
    // AAC-LC can be encoded (libavcodec has its aac encoder).
    bool available() const override;
    bool encodesOnOwnThread() const override { return false; }
    void configure(const TEncodingSettings& settings) override {
        if (const auto* aac = std::get_if<TAacSettings>(&settings)) {
            setBitRate(aac->bitRate);
            setProfile(aac->profile);
        }
    }
    bool heAvailable() const { return m_bridge.heAvailable(); }
    // Why HE-AAC cannot be encoded, naming the missing library; empty when it can.
    QString heUnavailableReason() const { return m_bridge.heAacUnavailableReason(); }

    // In bit/s; Prepare clamps it to the profile's range.
    void setBitRate(int bitsPerSecond) { m_bitRate = bitsPerSecond; }
    int bitRate() const { return m_bitRate; }
    void setProfile(int profile) { m_profile = profile; }
    int profile() const { return m_profile; }
    // HE 16000–128000, LC 16000–320000, the third profile 96000–256000; others unchanged.
    static int clampBitRate(int profile, int bitsPerSecond);

    // Closes the previous encoder handle and opens a new one at the clamped bit rate. Raises
    // TKazaguruError when the profile cannot be encoded (HE without libfdk-aac, the third profile).
    void Prepare() override;
    void Start() override;
    // Encodes one block and delivers the bytes the encoder has ready (none: nothing is delivered).
    bool EncodeBlock(const char* block, qint64 length) override;
    // Stops accepting PCM.
    void Finish() override;
    bool active() const override { return m_active; }

private:
    TAACBridge m_bridge;
    int m_bitRate = 128000;
    int m_profile = kProfileLC; // the profile that needs no optional library

    mutable std::mutex m_lock;
    int m_handle = 0; // guarded by m_lock
    std::atomic<bool> m_active{false};
};

} // namespace kz
