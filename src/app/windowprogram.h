#pragma once
// What the main window reaches of the program: the control model and the handler table (every
// control, by name), the dialogs, the lifecycle, and the few parts whose state the window shows
// beyond the model. TForm1 is the one implementation; the window sees nothing else of it.
//
// Threads: main thread only.
#include <QObject>
#include <QString>

namespace kz {

class IDialogs;
class TBroadcaster;
class TAudioEngine;
class TAutoDestDlg;
class TControlModel;
class TEffectPads;
class TEncoderPipeline;
class TFeeds;
class TFormOffline;
class THandlerTable;
class TInternalPlayer;
class TLevelMeters;
class TLoudnessWatch;
class TListenerStats;
class TMessages;
class TMasterVolume;
class TNowPlaying;
class TThreadSyncs;
class TVirtualMix;

// The parts the window shows or drives beyond the model.
struct TWindowParts {
    // The mixer page's entries and effect buttons, the master faders.
    TAudioEngine& Engine;
    TMasterVolume& Masters;
    // The meters, scopes and spectra.
    TLevelMeters& Meters;
    // The playlist's rows and the seek bar; the pads' buttons and keys.
    TInternalPlayer& Player;
    TEffectPads& EffectPads;
    // The feed page.
    TFeeds& Feeds;
    // The index link, the congestion dialog, the custom now-playing dialog, the loopback choice.
    TListenerStats& ListenerStats;
    TAutoDestDlg& AutoDestDlg;
    TNowPlaying& NowPlaying;
    TVirtualMix& VirtualMix;
    // The queue monitor's figures.
    TThreadSyncs& ThreadSyncs;
    const TEncoderPipeline& Pipeline;
    // The on-air lamp and title, the stop's question.
    TBroadcaster& Broadcaster;
    // The loudness beside the meters.
    const TLoudnessWatch& Loudness;
};

// TWindowProgram: what the window sees of TForm1 (names table in docs/ARCHITECTURE.md)
class TWindowProgram : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual TControlModel& model() = 0;
    virtual const THandlerTable& handlers() const = 0;
    // The message boxes of this run.
    virtual IDialogs& dialogs() = 0;
    // The message texts of the chosen language (the dialogs' own texts among them).
    virtual const TMessages& messages() const = 0;
    virtual const QString& programFolder() const = 0;
    virtual TWindowParts windowParts() = 0;
    // A message text of the chosen language (the message bar's buttons, the stop's question).
    virtual QString messageText(const char* key) const = 0;

    // FormShowed, FormCloseQuery, FormDestroy: the lifecycle (names table in docs/ARCHITECTURE.md)
    virtual void FormShowed() = 0;
    // The closing question; true when the window may close.
    virtual bool FormCloseQuery() = 0;
    virtual void FormDestroy() = 0;

signals:
    // Another language's texts were loaded (from the window or from the remote control): what the
    // model does not hold follows.
    void languageChanged();
    // The offline monitor was created (its window may open) or is about to go.
    void offlineMonitorOpened(TFormOffline& monitor);
    void offlineMonitorClosing();
};

} // namespace kz
