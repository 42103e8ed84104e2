#pragma once
// TForm1 (the main window's historical name; the names table of docs/ARCHITECTURE.md explains it
// and the other historical names below): the main window's controller. It owns the control model
// and composes the subsystems, runs the lifecycle (create, show, close, destroy) and the
// application-wide error path. It paints nothing: the Qt window (through TWindowProgram) and the
// headless runner both drive it. Each data path between the subsystems is wired in one file of
// app/wiring/.
//
// Threads: main thread only.
#include "app/handlertable.h"
#include "app/offlineplayer.h"
#include "app/windowprogram.h"
#include "audio/engine/audioengine.h"
#include "audio/engine/cliphint.h"
#include "audio/engine/levelmeters.h"
#include "audio/engine/loudnesswatch.h"
#include "audio/engine/reliefmode.h"
#include "audio/inputs/backupsource.h"
#include "audio/inputs/callinput.h"
#include "audio/inputs/silencedetector.h"
#include "audio/inputs/virtualmix.h"
#include "audio/mixer/mastervolume.h"
#include "audio/mixer/playbackmixer.h"
#include "broadcast/broadcaster.h"
#include "broadcast/schedule.h"
#include "core/dialogs.h"
#include "core/errordisplay.h"
#include "core/processpriority.h"
#include "core/urlopener.h"
#include "directory/autodest.h"
#include "directory/listenerstats.h"
#include "directory/listenurl.h"
#include "directory/versioncheck.h"
#include "encoders/encoderpipeline.h"
#include "feeds/feeds.h"
#include "metadata/metadatasender.h"
#include "metadata/nowplaying.h"
#include "offline/formoffline.h"
#include "platform/keychainsecretstore.h"
#include "player/effectpads.h"
#include "player/internalplayer.h"
#include "recorder/showrecorder.h"
#include "settings/autosave.h"
#include "settings/controlmodel.h"
#include "settings/language.h"
#include "settings/messages.h"
#include "settings/presets.h"
#include "settings/settingsfile.h"

#include <QElapsedTimer>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

namespace kz {

// The audience as the listener statistics last read it.
struct TListenerCounts {
    int current = 0;
    int total = 0;
    int max = 0;
    bool listed = false; // the broadcast was found in the directory
};

// The internal player as the remote control reports it.
struct TPlayerStatus {
    int track = -1; // index in the playlist; -1: none
    QString artist;
    QString title;
    double positionSeconds = 0;
    double lengthSeconds = 0;
    bool playing = false;
};

class TForm1 : public TWindowProgram {
    Q_OBJECT
public:
    TForm1(const QString& programFolder, IDialogs& dialogs, IErrorDisplay& errorDisplay,
           QObject* parent = nullptr);
    ~TForm1() override;

    const QString& programFolder() const override { return m_programFolder; }
    // The message boxes of this run (the window's own, or printed and answered headless).
    IDialogs& dialogs() override { return m_dialogs; }
    const TMessages& messages() const override { return Messages; }
    // The file behind each item of the language list.
    const QStringList& languageFiles() const { return Languages.files(); }
    TControlModel& model() override { return Model; }
    const THandlerTable& handlers() const override { return Handlers; }
    TWindowParts windowParts() override;
    QString messageText(const char* key) const override { return Messages.text(key); }

    void FormCreate();
    void FormShowed() override;
    // The closing question; true when the window may close.
    bool FormCloseQuery() override;
    void FormDestroy() override;
    // The application-wide error handler: every exception that reaches the error path ends here.
    void ApplicationEvents1Exception(const std::exception& e);
    // The meters' tick: the mixed blocks captured since the last tick, then the meters on them.
    void Timer5Timer();
    // The status bar was clicked: its middle panel's text in a message box, then both texts cleared.
    void StatusBar1Click();
    // Relief mode's priority service (the platform's; none in tests that do not ask).
    void setProcessPriority(IProcessPriority* priority) { Relief.setProcessPriority(priority); }
    // "--input": a virtual input or a device to use instead of the saved device; false for a text
    // that is neither. Takes effect at FormCreate.
    bool setInput(const QString& input) { return Engine.setInputOverride(input); }
    // The "--input" device name that names no capture device (said on the error display); a
    // --start does not go on air without the input it was asked for. Empty otherwise.
    const QString& missingInput() const { return Engine.missingInput(); }
    // The server's password is kept in a keyring that did not give it back (said on the error
    // display): a --start does not go on air with an empty one.
    bool serverPasswordUnread() const { return Settings.serverPasswordUnread(); }
    // --language: this language file instead of the saved one, kept as the DJ's choice ("" keeps it).
    void setLanguageFile(const QString& file) { m_languageFile = file; }
    // Where web addresses and help pages open (the desktop's browser, or a printed line).
    void setUrlOpener(IUrlOpener* opener) { m_urlOpener = opener; }
    // Opens an http(s) address or a page of the program's help folder; anything else, or no
    // opener, is an error on the error display.
    void OpenUrl(const QString& url);
    // A line on the error display, for the parts of the program that report without throwing.
    void ShowError(const QString& text) { m_errorDisplay.showError(text); }
    // What the DJ reads when no browser opened `url`: the address to open by hand.
    QString NoBrowserText(const QString& url) const;
    // Something happened that programs listening on the remote control want to hear of: one line
    // of app/remoteevent.h's form.
    void RaiseRemoteEvent(const QString& text) { emit remoteEvent(text); }
    // The remote control's `quit`: the program closes as its window's close would, without the
    // questions, once the current event is done.
    void RequestClose() {
        QTimer::singleShot(0, this, [this] { emit closeRequested(); });
    }

    // The internal player as the remote control reports it.
    TPlayerStatus PlayerStatus() const;
    // Brings the window to the front (the desktop's MPRIS Raise); set by the window while it is
    // there, empty without one.
    std::function<void()> RaiseWindow;

signals:
    // For the remote control's `notify` listeners.
    void remoteEvent(const QString& text);
    // Whoever runs the program (the window, the headless runner) closes it.
    void closeRequested();
    // The broadcast mix has been silent for `seconds` and the silence setting's action was taken.
    void silenceDetected(int seconds);
    // A part of the recording is complete on disk.
    void recordingPartFinished(const QString& path);

    // The parts, in the order they are built (and torn down in reverse). Public: what the remote
    // control, the status and the headless runner read and drive. Protected: what only the
    // composition reaches; tests look at those through a subclass of their own
    // (tests/support/testform1.h), nothing in the program does.
public:
    TControlModel Model;

protected:
    TMessages Messages;

public:
    // The recording of the program, on air or not (before the broadcast, which ends its part of it
    // as it is torn down).
    TShowRecorder Recorder;
    TBroadcaster Broadcaster;

protected:
    TSettingsStore Settings;
    TPresets Presets;
    TLanguages Languages;
    TSchedule Schedule;
    TEncoderPipeline Pipeline;
    // The meters' tap on the program bus (a second of the programme), outliving the engine.
    TRingTap MeterTap{TAudioEngine::kProgramRate};
    TAudioEngine Engine;
    // The meters, scopes and spectra that Timer5 drives, and the clip lamp.
    TLevelMeters Meters;
    TClipHint ClipHint;
    TReliefMode Relief;

public:
    // The engine as `status` reads it (the limiter's and the ducker's readouts).
    const TAudioEngine& AudioEngine() const { return Engine; }
    // The loudness of the program (a tap on the engine's program bus), for the meters and `status`.
    TLoudnessWatch Loudness{TAudioEngine::kProgramRate};

protected:
    TCallInput CallInput;
    TVirtualMix VirtualMix;

public:
    TInternalPlayer Player;
    TEffectPads EffectPads;

public:
    TNowPlaying NowPlaying;
    TMetadataSender MetadataSender;
    // The title for each other destination, after its own delay (index 0: [Destination1]).
    std::array<std::unique_ptr<TMetadataSender>, kMaxOtherDestinations> DestinationTitles;
    TListenerStats ListenerStats;

protected:
    TAutoDestDlg AutoDestDlg;
    TListenURL ListenUrl;
    TVersionCheck VersionCheck;
    // The master faders and the player volume link; the system mixer's slots.
    TMasterVolume Masters;
    TPlaybackMixer PlaybackMixer;

public:
    // The feed reader of the "RSS" page, with its background fetcher (headless prints its failures).
    TFeeds Feeds;

    // What runs after a control was changed or clicked, for the window and the remote control.
    THandlerTable Handlers;
    TListenerCounts Listeners;
    // The silence detection's state, looked at with each Timer5 tick.
    TSilenceDetector Silence;

protected:
    // The offline monitor, from the start of an offline broadcast to its stop.
    std::unique_ptr<TFormOffline> FormOffline;
    quint16 OfflineSourcePort = TFormOffline::kSourcePort;
    quint16 OfflineStreamPort = TFormOffline::kStreamPort;

    // The main window's own timers, by their historical numbers (the names table of
    // docs/ARCHITECTURE.md lists them all; the speed, schedule and reconnect timers belong to the
    // broadcast).
    QTimer Timer1;  // 1000 ms: player position, end of track
    QTimer Timer3;  // 1000 ms: now-playing source
    QTimer Timer5;  // 60 ms: meters, scopes, spectrum
    QTimer Timer8;  // 60000 ms: listener statistics
    QTimer Timer9;  // 5000 ms: call client detection
    QTimer Timer10; // 1000 ms: broadcast address
    // (Timer11, the queue monitor's, is the queue window's own.)
    // What changed, to disk every TAutoSave::kIntervalMs.
    TAutoSave AutoSave;

private:
    // The data paths, one file each in app/wiring/.
    void wireMeters();
    void wireCaptureToSend();
    void wireOfflineMonitor();
    void wireNowPlaying();
    void wireDestinationTitles();
    void wireDestinationFaults();
    void wirePlayer();
    void wireAudience();
    void wireCallInputs();
    void wireFeeds();
    void wireSettings();
    void wireAutoSave();
    void wireSilence();
    void wireRemoteEvents();
    void wireOnAirHints();
    void wireLoudness();
    // The loudness tap off the bus and its thread ended (FormDestroy, once capture has stopped).
    void unwireLoudness();
    void wireRecorder();
    // The Record button's click (ButtonRecord): starts or stops the recording by hand.
    void ButtonRecordClick();
    // The recorder could not write (main thread): told like the broadcast's recording failures.
    void RecorderFailed(const QString& message);
    // The message bar's button that turns reconnecting on.
    TMessageAction ReconnectOnAction();
    // Trusts exactly this certificate (its SHA-256) for the server and goes on air with it.
    TMessageAction TrustCertificateAction(const QByteArray& sha256);
    // The effect pads into the broadcast mix (after EngineStart, which makes their queue).
    void wirePadsOnAir();
    void SilenceTick();
    void FollowBackupFile(const TSilenceSettings& settings);
    void registerHandlers();
    // The playlist kept between runs.
    QString playListPath() const { return m_programFolder + QStringLiteral("playlist.m3u8"); }

    TAudioOfflinePlayer m_offlinePlayer;
    // The running recording was started by the broadcast (it ends with the stream), not by hand.
    bool m_recordingByAir = false;
    // The passwords' keyring (none answering: the settings files keep them).
    TKeychainSecretStore m_keyring;
    QString m_programFolder;
    IDialogs& m_dialogs;
    // The error display, with each error told to the remote control's listeners as well.
    class TErrorEvents final : public IErrorDisplay {
    public:
        TErrorEvents(IErrorDisplay& display, TForm1& form) : m_display(display), m_form(form) {}
        // The display alone, for what is no error of the show (another destination's fault).
        IErrorDisplay& display() { return m_display; }
        void showError(const QString& text) override;
        void showActionError(const QString& text, const TMessageAction& action) override;
        void showActionNotice(const QString& text, const TMessageAction& action) override {
            m_display.showActionNotice(text, action);
        }

    private:
        void tell(const QString& text);
        IErrorDisplay& m_display;
        TForm1& m_form;
    };
    TErrorEvents m_errorEvents;
    QString m_languageFile;
    IErrorDisplay& m_errorDisplay;
    bool m_errorSinceStart = false; // for the reason of the next off-air
    bool m_toldOnAir = false;       // an on-air was told and its off-air not yet
    int m_toldListeners = 0;        // the listener count last told
    bool m_destroyed = false;
    IUrlOpener* m_urlOpener = nullptr;
    // The backup programme while [Silence] asks for one, in the engine's backup mixer.
    std::shared_ptr<TBackupSource> m_backupSource;
    QString m_backupKey; // what m_backupSource was made from
    QElapsedTimer m_silenceClock;
};

} // namespace kz
