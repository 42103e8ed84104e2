#pragma once
// The AAC bridge: the five calls through which TAACEnc drives an AAC encoder (Init, Final,
// QuerySettings, encode, Loaded).
//
// - AAC-LC: libavcodec's native "aac" encoder, part of every FFmpeg.
// - HE-AAC: libfdk-aac, loaded at run time when it is installed (Debian ships it outside its main
//   archive). Without it HE-AAC is unavailable and says why; it is never replaced by LC, because a
//   stream announced as "audio/aacp" must carry HE-AAC.
//
// Output is ADTS: each access unit behind its 7-byte header, so a listener can start playing the
// stream anywhere. encode collects the PCM into whole encoder frames (1024 samples per channel for
// LC, 2048 for HE) and returns the ADTS bytes ready so far.
//
// Threads: callable from any thread, one call at a time per handle (TAACEnc serialises its calls
// under its own lock); m_lock guards the handle table and is held through each call.
#include <QByteArray>
#include <QString>
#include <map>
#include <memory>
#include <mutex>

namespace kz {

class TAACBridge {
public:
    // Profiles of QuerySettings.
    static constexpr int kProfileHE = 0;
    static constexpr int kProfileLC = 1;
    static constexpr int kProfileThird = 2; // not offered by the window, and refused here
    static constexpr const char* kHeLibrary = "libfdk-aac.so.2";

    // heLibrary: the libfdk-aac to load for HE-AAC (a file name or path for dlopen).
    explicit TAACBridge(const QString& heLibrary = QString::fromLatin1(kHeLibrary));
    ~TAACBridge();
    TAACBridge(const TAACBridge&) = delete;
    TAACBridge& operator=(const TAACBridge&) = delete;

    // Readies the bridge: the first call tries to load libfdk-aac; later calls find it done.
    void Init();
    // Closes an encoder handle; an unknown handle is ignored.
    void Final(int handle);
    // Opens an encoder and returns its handle, or 0 when it cannot (lastError says why).
    // quality: 0 to 9 (the program asks for 9); both encoders choose their tools from the bit rate,
    // so it is accepted and not used.
    int QuerySettings(int sampleRate, int channels, int bitsPerSample, int bitRate, int quality, int profile);
    // Takes inputLength bytes of 16-bit little-endian interleaved PCM (a trailing partial frame is
    // dropped) and writes the ADTS bytes ready so far to output, at most 2 × inputLength of them
    // (the space the caller reserves): what does not fit waits for the next call. Returns the
    // number of bytes written, 0 when nothing is ready or the handle is unknown. flags: 0.
    int encode(char* output, int handle, int inputLength, const char* input, int flags);
    // 1 when AAC-LC can be encoded (libavcodec has its "aac" encoder), else 0.
    int Loaded() const;

    bool heAvailable() const;
    // Why HE-AAC cannot be encoded; empty when it can.
    QString heAacUnavailableReason() const;
    // Why the last QuerySettings returned 0.
    QString lastError() const;

private:
    struct Session;
    struct LcSession;
    struct HeSession;
    struct FdkApi;

    const QString m_heLibrary;
    mutable std::mutex m_lock;
    bool m_initialised = false;
    void* m_fdkLibrary = nullptr;
    std::unique_ptr<FdkApi> m_fdk; // set when every libfdk-aac entry point resolved
    QString m_heReason;
    QString m_lastError;
    std::map<int, std::unique_ptr<Session>> m_sessions;
    int m_nextHandle = 1;
};

} // namespace kz
