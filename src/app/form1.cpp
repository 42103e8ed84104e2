#include "app/form1.h"

#include "core/errorpath.h"
#include "core/errors.h"
#include "core/httpclient.h"
#include "core/messagetexts.h"

#include <QFileInfo>

namespace kz {

TForm1::TForm1(const QString& programFolder, IDialogs& dialogs, IErrorDisplay& errorDisplay, QObject* parent)
    : TWindowProgram(parent), Broadcaster(Model, Messages, dialogs),
      Settings(Model, Messages, dialogs, programFolder), Presets(Model, Messages),
      Languages(Model, Messages, programFolder), Schedule(Model, Broadcaster), Pipeline(Model, Broadcaster),
      Engine(Model, Messages), Meters(Model.Form1, Engine), Relief(Model.Form1, Messages),
      CallInput(Model, Messages, Engine), VirtualMix(Model, Messages, Engine), Player(Model, Engine, dialogs),
      EffectPads(Model, programFolder), NowPlaying(Model, Messages, dialogs, Broadcaster, MetadataSender),
      MetadataSender(Model, Broadcaster), ListenerStats(Model, Broadcaster),
      AutoDestDlg(Model.AutoDestDlg, Model.Form1, Messages, dialogs), ListenUrl(Model, Messages, Broadcaster),
      VersionCheck(Model, Messages, dialogs), Masters(Model), PlaybackMixer(Model, Messages, programFolder),
      Feeds(Model, Messages, dialogs, Settings.feedFolder()),
      AutoSave([this] { return Settings.CanSaveSettings(); }, m_errorEvents), m_programFolder(programFolder),
      m_dialogs(dialogs), m_errorEvents(errorDisplay, *this), m_errorDisplay(m_errorEvents) {
    if (!m_programFolder.endsWith(u'/')) m_programFolder += u'/';
    Settings.setSecretStore(&m_keyring);
    const std::pair<QTimer*, int> intervals[] = {{&Timer1, 1000},  {&Timer3, 1000}, {&Timer5, 60},
                                                 {&Timer8, 60000}, {&Timer9, 5000}, {&Timer10, 1000}};
    for (const auto& [timer, ms] : intervals)
        timer->setInterval(ms);
    ErrorPath::install([this](const std::exception& e) { ApplicationEvents1Exception(e); });
    MessageTexts::install([this](const char* key) { return Messages.text(key); });

    wireMeters();
    wireCaptureToSend();
    wireRecorder();
    wireOfflineMonitor();
    wireNowPlaying();
    wireDestinationTitles();
    wireDestinationFaults();
    wirePlayer();
    wireAudience();
    wireCallInputs();
    wireFeeds();
    wireSilence();
    wireRemoteEvents();
    wireOnAirHints();
    wireLoudness();
    wireAutoSave();
    registerHandlers();
    wireSettings();
}

TForm1::~TForm1() {
    FormDestroy();
    ErrorPath::install({});
    MessageTexts::install({});
}

void TForm1::FormCreate() {
    ClipHint.arm(!QFileInfo::exists(m_programFolder + QStringLiteral("setting.ini")));
    // A settings file that cannot be read stops the load and is shown; the start goes on.
    guarded([this] { Settings.LoadSettings(); });
    if (!m_languageFile.isEmpty()) Model.LanguageFile = m_languageFile;
    Schedule.ResetPickers();
    // The fetcher runs from here to the teardown, with or without a window.
    Feeds.StartFetcher();
    // The audio engine and its channel graph; the device list with the saved device selected.
    guarded([this] { Engine.EngineStart(Model.SavedInputDevice); });
    // Streams a run that did not end cleanly left on our outputs go back where they played.
    guarded([this] {
        CallInput.Recover();
        VirtualMix.Recover();
    });
    wirePadsOnAir();
    Broadcaster.setPipeline(&Pipeline);
    Pipeline.CheckAvailability();
    Engine.Filters.UseAntiNyquistClick();
    Engine.VoiceChanger.CheckFXLockClick(); // the effect buttons latch when Lock was saved on
    Masters.MasterLChange();
    Masters.MasterRChange();

    // Languages: the .lng files of the program folder, the saved one chosen when present.
    guarded([this] {
        Languages.FillComboLanguage();
        Languages.ComboLanguageChange();
    });
    // Said in the chosen language, so only once the language file is read.
    if (!Settings.narrowedFiles().isEmpty())
        m_errorDisplay.showActionNotice(
            Messages.text("MSG_FILE_MODE_NARROWED").arg(Settings.narrowedFiles().join(QStringLiteral(", "))),
            TMessageAction{});
    // A password the keyring could not give back leaves its field empty for the DJ to type again.
    for (const QString& notice : Settings.unreadPasswordNotices())
        ShowError(notice);
    if (!Model.AdjustedSettings.isEmpty())
        ShowError(
            Messages.text("MSG_SETTINGS_ADJUSTED").arg(Model.AdjustedSettings.join(QStringLiteral(", "))));
    Pipeline.ShowAvailability();
    // The playback mixer: the built-in modules, the first one with its devices and slots.
    guarded([this] {
        PlaybackMixer.FindFile1Find();
        PlaybackMixer.SelectFirstModule();
    });

    Broadcaster.GroupRadioTypeClick(false);
    Broadcaster.EditDJChange();
    guarded([this] { Player.LoadPlayList(playListPath()); });
    guarded([this] { AutoDestDlg.FormCreate(m_programFolder); });
    guarded([this] { VersionCheck.StartupCheck(); });
    Model.Form1.M1.setEnabled(!Model.MessageFormURL.isEmpty());
    // The pads: the sound folder's files, then each pad's choice and volume from sound.ini.
    guarded([this] {
        EffectPads.ScanSoundFolder();
        EffectPads.LoadSound();
    });
    // What the start put in is what the files hold: only later changes are saved before the close.
    Settings.RememberSaved();
    EffectPads.RememberSaved();
}

void TForm1::Timer5Timer() {
    Broadcaster.ThreadSyncs.collectMeterCopies();
    Meters.Timer5Timer(Broadcaster.ThreadSyncs.MeterQueue);
    if (ClipHint.due(Model.Form1.ClipLamp.down(), Model.Form1.SpeedMute.down()))
        ShowError(Messages.text("MSG_LIVE_CLIPS"));
}

void TForm1::FormShowed() {
    // Timer11, the queue monitor's, belongs to the queue window and runs only while it shows: idle it
    // would wake the program 33 times a second for nothing.
    for (QTimer* timer :
         {&Timer1, &Timer3, &Timer5, &Schedule.Timer6, &Timer8, &Timer9, &Timer10, &AutoSave.Timer})
        timer->start();
    // The stored system-mixer volumes are set before capture starts.
    guarded([this] { PlaybackMixer.LoadVolume(); });
    // Capture starts once the window shows.
    guarded([this] { Engine.CaptureStart(); });
    // The call input's button need not wait 5 s for the sound server's first check.
    guarded([this] { CallInput.Timer9Timer(); });
}

bool TForm1::FormCloseQuery() {
    if (!m_dialogs.askYesNo(Messages.text("MSG_CONFIRM_EXIT"), Messages.text("MSG_CONFIRM"),
                            DialogIcon::Question))
        return false;
    if (Broadcaster.connection().isOpen())
        return m_dialogs.askYesNo(Messages.text("MSG_CONFIRM_EXIT2"), Messages.text("MSG_CONFIRM"),
                                  DialogIcon::Question);
    return true;
}

void TForm1::FormDestroy() {
    if (m_destroyed) return;
    m_destroyed = true;
    // As the window closes: the playback mixer's slots are kept where the settings are.
    guarded([this] {
        if (PlaybackMixer.moduleLoaded() && Settings.CanSaveSettings()) PlaybackMixer.SaveVolume();
        PlaybackMixer.CloseModule();
    });
    Relief.end();
    for (QTimer* timer :
         {&Timer1, &Broadcaster.Timer2, &Timer3, &Timer5, &Schedule.Timer6, &Broadcaster.Timer7, &Timer8,
          &ListenerStats.FirstPassTimer, &Timer9, &Timer10, &AutoSave.Timer})
        timer->stop();
    // A track still sounding ends here, told as the DJ's stop before the broadcast's end.
    guarded([this] { Player.InternalStop(); });
    // Our sound-server modules go with the inputs; their streams leave the mixers first.
    CallInput.Shutdown();
    VirtualMix.Shutdown();
    Engine.EngineStop(); // the capture stops before the broadcast
    unwireLoudness();
    // Closing is the DJ's stop: no reconnect is armed, the listeners hear "stopped".
    if (Broadcaster.isActive()) {
        Broadcaster.StopRequested = true;
        Broadcaster.FinalBroadcast();
    }
    // A recording started by hand keeps everything captured up to the close.
    Recorder.stop();
    // An unwritable folder saves nothing, silently.
    guarded([this] {
        if (!Settings.CanSaveSettings()) return;
        Settings.SaveSettings();
        QString error;
        // A list still being read is saved as far as it came.
        if (!Player.SavePlayList(playListPath(), &error)) m_errorDisplay.showError(error);
    });
    guarded([this] {
        if (Settings.CanSaveSettings()) EffectPads.SaveSound();
    });
    Feeds.StopFetcher();
}

void TForm1::StatusBar1Click() {
    TItemsControl& bar = Model.Form1.StatusBar1;
    QStringList panels = bar.items();
    m_dialogs.showMessage(panels.value(1));
    for (int i : {0, 1})
        if (i < panels.size()) panels[i].clear();
    bar.setItems(panels);
}

TWindowParts TForm1::windowParts() {
    return {Engine,
            Masters,
            Meters,
            Player,
            EffectPads,
            Feeds,
            ListenerStats,
            AutoDestDlg,
            NowPlaying,
            VirtualMix,
            Broadcaster.ThreadSyncs,
            Pipeline,
            Broadcaster,
            Loudness};
}

TPlayerStatus TForm1::PlayerStatus() const {
    TPlayerStatus status;
    status.track = Player.CurrentTrack;
    if (Player.CurrentTrackInfo) {
        status.artist = Player.CurrentTrackInfo->Artist;
        status.title = Player.CurrentTrackInfo->Title;
    }
    status.positionSeconds = Player.positionSeconds();
    status.lengthSeconds = std::max(0.0, Player.lengthSeconds());
    status.playing = Player.isPlaying();
    return status;
}

void TForm1::OpenUrl(const QString& url) {
    if (!m_urlOpener || !IsOpenableUrl(url, m_programFolder + QStringLiteral("help/")) ||
        !m_urlOpener->openUrl(url))
        throw TKazaguruError(NoBrowserText(url));
}

QString TForm1::NoBrowserText(const QString& url) const {
    return Messages.text("MSG_NO_BROWSER").arg(RedactUrl(url));
}

void TForm1::ApplicationEvents1Exception(const std::exception& e) {
    const QString text = errorMessage(e);
    if (!dynamic_cast<const ESocketError*>(&e)) {
        m_errorDisplay.showError(text);
        return;
    }
    // A retry that failed as the one before it says nothing new.
    const QString shown = Broadcaster.HandleSocketError(text);
    if (shown.isEmpty()) return;
    if (Broadcaster.endedWithReconnectOff())
        m_errorDisplay.showActionError(shown, ReconnectOnAction());
    else if (const QByteArray certificate = Broadcaster.refusedCertificate(); !certificate.isEmpty())
        m_errorDisplay.showActionError(shown, TrustCertificateAction(certificate));
    else
        m_errorDisplay.showError(shown);
}

} // namespace kz
