// Program bus -> show recorder: the recorder's tap sits on the engine's bus from the start and
// takes blocks only while a recording runs. The encoded recording is a queue on the encoder pool's
// run for the main stream's settings (the broadcast's own encode on air, one of its own off air).
// The boxes say what is recorded: WAV, encoded or both (neither: WAV). A recording starts by hand
// (ButtonRecord, the remote's `record on`) or with a broadcast whose recording box is checked; one
// the broadcast started ends with its stream, one started by hand goes on until stopped. The recorder's
// thread reports finished parts and write failures here, on the main thread: `recording-part` and
// `recording-stopped` for the remote control's `notify` listeners, the failure on the error display.
#include "app/form1.h"
#include "app/remoteevent.h"
#include "broadcast/streamchoice.h"
#include "core/errors.h"

#include <QFileInfo>

namespace kz {
namespace {

TRecordingPlan planOf(const TMainForm& f, const QDateTime& start, const TMessages& messages) {
    TRecordingPlan plan{f.EditSaveStream.text(), f.EditTitle.text(), f.SpinSplitSeconds.value(), start};
    const bool encoded = f.CheckSaveStreamMP3.checked();
    plan.wave = f.CheckSaveStreamWave.checked() || !encoded;
    if (encoded) {
        // The main stream's settings, as the broadcast describes them: on air the same run.
        plan.encoded = DescribeStream(f, ChosenEncoderKind(f));
        if (!plan.encoded) {
            const QString said = messages.text("MSG_INVALID_BITRATE");
            throw TKazaguruError(said.isEmpty() ? QStringLiteral("The bit rate is not valid.") : said);
        }
    }
    return plan;
}

} // namespace

void TForm1::wireRecorder() {
    Engine.addTap(Recorder.tap());
    Recorder.encodedSource = {
        [this](const TStreamDescription& d, const std::shared_ptr<TChunkQueue>& q) {
            Pipeline.attachStream(d, q);
        },
        [this](const std::shared_ptr<TChunkQueue>& q) { Pipeline.detachStream(q); },
        [this](const std::shared_ptr<TChunkQueue>& q) { return Pipeline.joinHeader(q); },
        // An Ogg recording's next part: a new chained stream with the current title (on air the
        // listeners get it too, as with a title change).
        [this](const std::shared_ptr<TChunkQueue>& q) {
            QMetaObject::invokeMethod(this, [this, q] {
                if (Recorder.isRecording())
                    Pipeline.chainStream(q, StreamTagsOf(Model.Form1.EditMetaData.text()));
            });
        }};
    Recorder.onPartFinished = [this](const QString& path) {
        QMetaObject::invokeMethod(this, [this, path] {
            emit recordingPartFinished(path);
            RaiseRemoteEvent(EventLine(QStringLiteral("recording-part"), {{QStringLiteral("file"), path}}));
        });
    };
    Recorder.onFailed = [this](const QString& message) {
        QMetaObject::invokeMethod(this, [this, message] { RecorderFailed(message); });
    };
    Broadcaster.beginRecording = [this](const QDateTime& start) {
        // One started by hand goes on as it is, and past the broadcast's end.
        if (Recorder.isRecording()) return;
        Recorder.start(planOf(Model.Form1, start, Messages));
        m_recordingByAir = true;
        Model.Form1.ButtonRecord.setDown(true);
    };
    Broadcaster.endRecording = [this] {
        if (!m_recordingByAir) return;
        m_recordingByAir = false;
        Recorder.stop();
        Model.Form1.ButtonRecord.setDown(false);
    };
}

void TForm1::ButtonRecordClick() {
    TMainForm& f = Model.Form1;
    const bool want = f.ButtonRecord.down();
    if (want == Recorder.isRecording()) return;
    if (!want) {
        m_recordingByAir = false;
        Recorder.stop();
        return;
    }
    try {
        const QString folder = f.EditSaveStream.text();
        if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
            const QString said = Messages.text("MSG_STREAMSAVE_NOTFOUND");
            throw TKazaguruError(QStringLiteral("%1 (%2)").arg(
                said.isEmpty() ? QStringLiteral("The recording folder does not exist.") : said, folder));
        }
        Recorder.start(planOf(f, QDateTime::currentDateTime(), Messages));
        m_recordingByAir = false;
    } catch (...) {
        f.ButtonRecord.setDown(false);
        throw;
    }
}

void TForm1::RecorderFailed(const QString& message) {
    // A report that arrives after the recording it was about has ended is no news.
    if (!Recorder.isRecording() || !Recorder.failed()) return;
    if (m_recordingByAir) {
        // The broadcast stops its recording as a whole and tells it (wireCaptureToSend).
        Broadcaster.RecordingFailed(message);
        return;
    }
    Recorder.stop();
    Model.Form1.ButtonRecord.setDown(false);
    const QString said = Messages.text("MSG_RECORDING_STOPPED");
    m_errorDisplay.showError(said.isEmpty() ? message : QStringLiteral("%1 (%2)").arg(said, message));
    RaiseRemoteEvent(QStringLiteral("recording-stopped"));
}

} // namespace kz
