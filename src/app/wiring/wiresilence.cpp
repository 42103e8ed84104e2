// Silence detection: the capture callback offers each mixed block's peak (Engine.MixPeak); each
// Timer5 tick (60 ms) hands the loudest one to TSilenceDetector, which decides. A silence that
// lasts [Silence] Seconds is shown on the error display, announced to the remote control's
// `notify` listeners ("silence", and "silence-end" when it is over) and acted on: the backup
// programme (TBackupSource in the engine's backup mixer, faded in place of the mix by the capture
// callback while Engine.BackupOn) or the stop button.
#include "app/form1.h"

#include "core/errorpath.h"
#include "player/playlistfile.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

namespace kz {

namespace {

TSilenceSettings silenceSettings(const TMainForm& f) {
    const int action = std::clamp(f.ComboSilenceAction.itemIndex(), 0, int(TSilenceAction::Stop));
    return {.enabled = f.CheckSilence.isOn(),
            .thresholdDbfs = f.SpinSilenceThreshold.value(),
            .seconds = f.SpinSilenceSeconds.value(),
            .action = TSilenceAction(action)};
}

} // namespace

void TForm1::wireSilence() {
    connect(&Timer5, &QTimer::timeout, this, [this] { guarded([this] { SilenceTick(); }); });
    Handlers.on(Model.Form1, QStringLiteral("ButtonSilenceBackup"), [this] {
        TEdit& file = Model.Form1.EditSilenceBackup;
        if (const auto chosen = m_dialogs.chooseFile(
                Model.Form1.GroupSilence.caption(), QFileInfo(file.text()).absolutePath(),
                QStringLiteral(
                    "Audio (*.mp3 *.ogg *.wav *.flac *.m4a *.aac *.mid *.m3u *.m3u8 *.pls);;* (*)"),
                false))
            file.setText(*chosen);
    });
}

void TForm1::SilenceTick() {
    const TSilenceSettings settings = silenceSettings(Model.Form1);
    FollowBackupFile(settings);
    const int peak = Engine.MixPeak.take();
    const double elapsed = m_silenceClock.isValid() ? m_silenceClock.restart() / 1000.0 : 0.0;
    if (!m_silenceClock.isValid()) m_silenceClock.start();
    const TSilenceStep step = Silence.update(
        settings, Broadcaster.isOnAir(), peak < 0 ? std::nullopt : std::optional(peakToDbfs(peak)), elapsed);
    Engine.BackupOn.store(Silence.backupOn() && m_backupSource != nullptr);
    if (m_backupSource)
        if (const QString error = m_backupSource->takeError(); !error.isEmpty())
            m_errorDisplay.showError(Messages.text("MSG_SILENCE_BACKUP_FAILED").arg(error));
    if (step.recovered) RaiseRemoteEvent(QStringLiteral("silence-end"));
    if (!step.started) return;
    const int seconds = int(Silence.silentSeconds());
    const char* key = settings.action == TSilenceAction::Backup ? "MSG_SILENCE_BACKUP"
                      : step.stop                               ? "MSG_SILENCE_STOP"
                                                                : "MSG_SILENCE";
    RaiseRemoteEvent(QStringLiteral("silence"));
    emit silenceDetected(seconds);
    if (step.stop) Broadcaster.BitFinalClick();
    m_errorDisplay.showError(Messages.text(key).arg(seconds));
}

// The backup source follows the settings: made when backup is asked for with a file, remade when
// the file changes, dropped otherwise. A playlist is read here; its entries play in a loop.
void TForm1::FollowBackupFile(const TSilenceSettings& settings) {
    QString path = Model.Form1.EditSilenceBackup.text().trimmed();
    if (!path.isEmpty() && QDir::isRelativePath(path)) path = m_programFolder + path;
    const bool wanted = settings.enabled && settings.action == TSilenceAction::Backup && !path.isEmpty();
    const QString key = wanted ? path : QString();
    if (key == m_backupKey) return; // a list that could not be read is not read again each tick
    m_backupKey = key;
    if (m_backupSource) {
        if (Engine.BackupMixerStream) Engine.BackupMixerStream->removeChannel(m_backupSource);
        m_backupSource.reset();
    }
    if (!wanted || !Engine.BackupMixerStream) return;
    QStringList files{path};
    if (PlaylistFormatOf(path)) {
        QString error;
        const std::optional<QStringList> entries = ReadPlaylist(path, &error);
        if (!entries || entries->isEmpty()) {
            m_errorDisplay.showError(Messages.text("MSG_SILENCE_BACKUP_FAILED")
                                         .arg(entries ? QStringLiteral("%1: empty").arg(path) : error));
            return;
        }
        files = *entries;
    }
    m_backupSource = std::make_shared<TBackupSource>(files);
    Engine.BackupMixerStream->addChannel(m_backupSource);
}

} // namespace kz
