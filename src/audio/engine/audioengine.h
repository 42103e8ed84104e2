#pragma once
// The audio engine: the live input and the channel graph through which the internal player, the
// call input and the virtual mix reach the capture callback, the two local outputs (the DJ's
// listening of the player and the monitor of the broadcast mix), the input-device list, the
// filters and the live effects. CaptureCallback, run once per captured block, is the clock of the
// whole program: every block that is encoded, monitored or metered is made there.
//
// Thread rules:
// - Construction, EngineStart, EngineStop, the device list, the control handlers and every
//   setter: the main thread.
// - CaptureCallback and EncoderFeed: the capture thread (the live input's own thread); they run
//   the capture callback (capturecallback.h, which states its own rules).
// - The streams are created before capture starts and freed after it stops; between those the
//   capture thread pulls them and the main thread only adds or removes mixer sources (which the
//   mixer streams allow) or sends requests through the mailboxes.
// - VMixPeakL/VMixPeakR: written by the capture thread, read by the meters on the main thread.
// - ClipSeen: set by the capture thread when a mixed block reaches full scale, cleared by the
//   main thread when the DJ puts the clip lamp out.
// - MixPeak: offered each mixed block by the capture thread, taken by the silence detection on the
//   main thread. BackupOn: set by the main thread; the capture thread fades the backup mixer in
//   place of the mix while it is set (and back out after).
#include "audio/devices/capturesource.h"
#include "audio/devices/playback.h"
#include "audio/devices/pulsedevices.h"
#include "audio/dsp/ducker.h"
#include "audio/dsp/filtersetup.h"
#include "audio/dsp/limiter.h"
#include "audio/dsp/liveeffects.h"
#include "audio/dsp/mailboxes.h"
#include "audio/dsp/silencelevel.h"
#include "audio/dsp/voicechanger.h"
#include "audio/engine/capturecallback.h"
#include "audio/engine/programbus.h"
#include "audio/streams/mixerstream.h"
#include "audio/streams/pushstream.h"
#include "audio/streams/tempostream.h"

#include <QList>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>

namespace kz {

class TControl;
class TControlModel;
class TPulseEvents;
class TMessages;

class TAudioEngine {
public:
    static constexpr int kMaxConvertedLength = 100000; // a converted block must be shorter

    TAudioEngine(TControlModel& model, TMessages& messages);
    ~TAudioEngine();
    TAudioEngine(const TAudioEngine&) = delete;
    TAudioEngine& operator=(const TAudioEngine&) = delete;

    // ---- where the mixed blocks go (installed by the program before capture starts) ----
    // The encoder hand-over (and the raw recording behind it); the capture thread calls it.
    std::function<void(const char* block, qint64 length)> encoderTarget;
    // Opens a live input by device name ("" = the default device); by default a capture device
    // of the sound server, or the virtual input chosen with setInputOverride.
    std::function<std::unique_ptr<ICaptureSource>(const QString& device)> captureFactory;
    // The capture devices to list after "Default Device"; by default the sound server's.
    std::function<QList<TAudioDevice>()> deviceLister;
    // The output device of the listen and monitor streams ("" = the default output).
    QString outputDevice;

    // "--input": a virtual input (tone, file:, silence) instead of any device, or a device name
    // (or "default") to select instead of the saved one. False for a text that is neither.
    bool setInputOverride(const QString& input);
    static bool IsInputText(const QString& input);
    // The "--input" device name that names no capture device: nothing is selected and the live
    // input stays silent (never another microphone) until the DJ chooses a device. Empty otherwise.
    const QString& missingInput() const { return m_missingInput; }

    // ---- lifecycle ----
    // The graph, the mailboxes' start values and the loaded positions; the device list with the
    // saved device selected. Run after the settings are loaded.
    void EngineStart(const QString& savedInputDevice);
    // Capture start when the window shows: the selected device, then the live-input toggle from
    // the saved [SourceMutes] LiveIn value.
    void CaptureStart();
    // Capture and the outputs stop; the streams go.
    void EngineStop();

    // ---- devices ----
    // ScanLiveinputs: the live input's device list (names table in docs/ARCHITECTURE.md)
    void ScanLiveinputs();
    void ButtonDevRefClick() { ScanLiveinputs(); }
    // The sound server added or removed a source (delivered on the main thread while started).
    void DevicesChanged();
    void SelectInputDeviceChange();
    // The device names behind the entries of SelectInputDevice ("" for "Default Device").
    const QStringList& deviceNames() const { return m_deviceNames; }
    bool capturing() const { return RecordChannel && RecordChannel->running(); }

    // ---- control handlers ----
    void SpeedMonitorClick();
    void TrackMonitorChange();
    // SpeedMute: down means the live input is on (names table in docs/ARCHITECTURE.md)
    void SpeedMuteClick();
    void InternalInButtonClick();
    void TrackLiveBoostChange();
    // Enter in LiveBoostValue: the bar takes the typed gain; the key is swallowed (set to 0).
    void LiveBoostValueKeyPress(QChar& key);
    void BitLiveBoostClick();
    // The limiter's and the ducker's settings from the controls (CheckLimiter, [Limiter] Ceiling,
    // CheckDucking, DuckThreshold, DuckDepth, DuckAttack, DuckRelease); also run by EngineStart.
    void MasterStageChange();

    // ---- the capture thread ----
    bool CaptureCallback(char* block, qint64 length) { return m_capture.CaptureCallback(block, length); }
    void EncoderFeed(const char* block, qint64 length) { m_capture.EncoderFeed(block, length); }

    // ---- the program bus (programbus.h) ----
    // The rate of the program and of every tap's blocks.
    static constexpr int kProgramRate = 44100;
    // Main thread: a tap gets every block from the next one on; after removeTap it gets no more.
    // False when the bus has no room (TProgramBus::kMaxTaps).
    bool addTap(TBusTap& tap);
    void removeTap(TBusTap& tap);
    TProgramBus ProgramBus;
    // The master stage: talk-over ducking of the player, the pads and the virtual mix under the
    // live input, and the true-peak limiter before the program becomes 16-bit. Set up from the
    // controls on the main thread; their readouts (gain, reduction) from any thread.
    TDucker Ducker{kProgramRate};
    TLimiter Limiter{kProgramRate};

    // ---- the graph ----
    TCallbackMailboxes Mailboxes;
    TFilterSetup Filters;
    TVoiceChanger VoiceChanger;
    std::shared_ptr<TPushStream> LivePushStream;
    std::shared_ptr<TTempoStream> LiveTempoStream;
    std::shared_ptr<TMixerStream> InternalMixerStream;
    std::shared_ptr<TTempoStream> InternalTempoStream;
    // Skype...: the call input, any call program (names table in docs/ARCHITECTURE.md)
    std::shared_ptr<TPushStream> SkypePushStream; // 16000 Hz mono
    std::shared_ptr<TMixerStream> SkypeMixerStream;
    std::shared_ptr<TTempoStream> SkypeTempoStream;
    std::shared_ptr<TMixerStream> VMixMixerStream;
    std::shared_ptr<TTempoStream> VMixTempoStream;
    std::shared_ptr<TPushStream> ListenPushStream;
    std::shared_ptr<TPushStream> MonitorPushStream;
    std::unique_ptr<TPlayback> ListenPlayback;
    std::unique_ptr<TPlayback> MonitorPlayback;
    // RecordChannel: the live input's capture, not a recording (names table in docs/ARCHITECTURE.md)
    std::unique_ptr<ICaptureSource> RecordChannel;
    // Whether the internal player plays now (set by the player).
    std::atomic<bool> PlayerPlaying{false};
    std::atomic<int> VMixPeakL{0};
    std::atomic<int> VMixPeakR{0};
    std::atomic<bool> ClipSeen{false};
    // The mix-minus return (see mixminus.h): while MixMinusOn, the capture callback appends the mix
    // without the call's share to MixMinusPushStream.
    std::shared_ptr<TPushStream> MixMinusPushStream;
    std::atomic<bool> MixMinusOn{false};
    // Silence detection: the mix's loudest block since the last look, and the backup programme
    // (its source is a channel of BackupMixerStream) heard instead of the mix while BackupOn.
    TPeakHold MixPeak;
    std::shared_ptr<TMixerStream> BackupMixerStream;
    std::atomic<bool> BackupOn{false};
    // The effect pads' mix at their volumes, put by the pads' output thread as it plays them (the
    // one producer) and taken by the capture callback into the broadcast mix while EffectOnAir.
    std::shared_ptr<TPushStream> PadsPushStream;
    // The pads' queue is taken a whole block at a time once a block and this cushion are there
    // (the two clocks tick in different steps), and never holds more than kPadsMaxQueueMs.
    static constexpr int kPadsCushionMs = 60;
    static constexpr int kPadsMaxQueueMs = 400;

private:
    std::unique_ptr<ICaptureSource> openCapture(const QString& device);
    void reportMissingInput();
    void toggleCaption(TControl& toggle, const char* key, bool down);

    TControlModel& m_model;
    TMessages& m_messages;
    QString m_captureError; // the last failure to open the live input, told once
    TLiveEffects m_effects;
    TCaptureCallback m_capture{*this, m_model, m_effects};
    QStringList m_deviceNames;
    std::unique_ptr<TPulseEvents> m_deviceEvents; // while started
    QString m_virtualInput;                       // a virtual input's text, when one replaces the devices
    QString m_overrideDevice;                     // a device to select instead of the saved one
    QString m_missingInput; // the --input device that is not there: no other device stands in for it
    bool m_started = false;
    bool m_liveInApplied = false; // the stored live-input state has been applied at capture start
};

} // namespace kz
