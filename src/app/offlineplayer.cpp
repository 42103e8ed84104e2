/*
 * Owns a decoded stream together with the playback that plays it on the output device, so
 * destroying one object stops the sound and frees the stream. openUrl opens a network decode (ADTS
 * input when aacReader is set) and openFile a local file; both go through startPlaying, which
 * returns nothing when the stream did not open or playback did not start.
 */
#include "app/offlineplayer.h"

#include "audio/devices/playback.h"
#include "audio/streams/decodestream.h"

namespace kz {

namespace {

class TOfflinePlayback : public IOfflinePlayback {
public:
    TOfflinePlayback(std::unique_ptr<TAudioFile> stream, const QString& outputDevice)
        : m_stream(std::move(stream)), m_playback(m_stream.get(), outputDevice) {}
    ~TOfflinePlayback() override {
        // A network read may be waiting for the server: make it give up, so the stop is prompt.
        if (auto* decode = dynamic_cast<TDecodeStream*>(m_stream.get())) decode->abort();
        m_playback.stop();
    }
    bool play() { return m_playback.play(); }

private:
    // Declared before m_playback: members are built in declaration order, so the stream exists
    // when m_playback takes its pointer, and it is destroyed only after m_playback.
    std::unique_ptr<TAudioFile> m_stream;
    TPlayback m_playback;
};

std::unique_ptr<IOfflinePlayback> startPlaying(std::unique_ptr<TAudioFile> stream, const QString& device) {
    if (!stream) return nullptr;
    auto playback = std::make_unique<TOfflinePlayback>(std::move(stream), device);
    if (!playback->play()) return nullptr;
    return playback;
}

} // namespace

std::unique_ptr<IOfflinePlayback> TAudioOfflinePlayer::openUrl(const QString& url, bool aacReader) {
    TDecodeOptions options;
    options.adts = aacReader;
    return startPlaying(TDecodeStream::open(url, nullptr, options), m_outputDevice);
}

std::unique_ptr<IOfflinePlayback> TAudioOfflinePlayer::openFile(const QString& path) {
    return startPlaying(openAudioFile(path), m_outputDevice);
}

} // namespace kz
