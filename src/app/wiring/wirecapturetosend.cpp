// Capture -> encoders -> send: the audio engine's mixed blocks go to the encoder pipeline (and the
// raw recording), whose chunks the broadcaster writes to the server. The broadcast's start and
// stop set the engine's filters for the stream being encoded. A recording that stops on a write
// failure is told on the error display and to the remote control's `notify` listeners.
#include "app/form1.h"

namespace kz {

void TForm1::wireCaptureToSend() {
    Engine.encoderTarget = [this](const char* block, qint64 length) { Pipeline.FeedEncoder(block, length); };
    Pipeline.antiNyquistHook = [this](int cutoffHz) { Engine.Filters.setAntiNyquist(cutoffHz); };
    Pipeline.compressionFilterHook = [this](const TStreamDescription& d) {
        return Engine.Filters.setupCompressionFilter(d);
    };
    connect(&Broadcaster, &TBroadcaster::recordingStopped, this, [this](const QString& text) {
        m_errorDisplay.showError(text);
        RaiseRemoteEvent(QStringLiteral("recording-stopped"));
    });
}

} // namespace kz
