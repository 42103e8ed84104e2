#pragma once
// TForm1: the main window's controller. It owns the control model and composes the subsystems,
// runs the lifecycle (create, show, close, destroy) and the application-wide error path. It paints
// nothing: the Qt window and the headless runner both drive it.
//
// Threads: main thread only.
#include "broadcast/broadcaster.h"
#include "broadcast/schedule.h"
#include "app/offlineplayer.h"
#include "app/processpriority.h"
#include "audio/audioengine.h"
#include "core/dialogs.h"
#include "encoders/pipeline.h"
#include "offline/formoffline.h"
#include "settings/controlmodel.h"
#include "settings/language.h"
#include "settings/messages.h"
#include "settings/presets.h"
#include "settings/settingsfile.h"

#include <QObject>
#include <QTimer>
#include <QString>
#include <memory>
#include <optional>

namespace kz {

// Where errors are shown: the small always-on-top error window, or a line in headless mode.
class IErrorDisplay {
public:
    virtual ~IErrorDisplay() = default;
    virtual void showError(const QString& text) = 0;
};

class TForm1 : public QObject {
    Q_OBJECT
public:
    TForm1(const QString& programFolder, IDialogs& dialogs, IErrorDisplay& errorDisplay, QObject* parent = nullptr);
    ~TForm1() override;

    const QString& programFolder() const { return m_programFolder; }

    void FormCreate();
    void FormShowed();
    // The closing question; true when the window may close.
    bool FormCloseQuery();
    void FormDestroy();
    void ApplicationEvents1Exception(const std::exception& e);
    // The status bar was clicked: its middle panel's text in a message box, then both texts cleared.
    void StatusBar1Click();
    // The recording folder's "..." button.
    void Button3Click();
    // Relief mode: the program's priority follows SpeedRelief (high while down).
    void SpeedReliefClick();
    void setProcessPriority(IProcessPriority* priority) { m_priority = priority; }
    // "--input": a virtual input or a device to use instead of the saved device; false for a text
    // that is neither. Takes effect at FormCreate.
    bool setInput(const QString& input) { return Engine.setInputOverride(input); }

    TControlModel Model;
    TMessages Messages;
    TBroadcaster Broadcaster;
    TSettingsStore Settings;
    TPresets Presets;
    TLanguages Languages;
    TSchedule Schedule;
    TEncoderPipeline Pipeline;
    TAudioEngine Engine;
    // The offline monitor, from the start of an offline broadcast to its stop.
    std::unique_ptr<TFormOffline> FormOffline;
    // Its ports (tests move them out of the way of a running program).
    quint16 OfflineSourcePort = TFormOffline::kSourcePort;
    quint16 OfflineStreamPort = TFormOffline::kStreamPort;

    // The main window's own timers (the speed, schedule and reconnect timers belong to the
    // broadcast). Their handlers fill in as the player, metadata, meters and directory arrive.
    QTimer Timer1;  // 1000 ms: player position, end of track
    QTimer Timer3;  // 1000 ms: now-playing source
    QTimer Timer5;  // 60 ms: meters, scopes, spectrum
    QTimer Timer8;  // 60000 ms: listener statistics
    QTimer Timer9;  // 5000 ms: call client detection
    QTimer Timer10; // 1000 ms: broadcast address
    QTimer Timer11; // 30 ms: queue monitor
    QTimer DebugTimer; // 10 ms, never enabled

signals:
    // The offline monitor was created (its window may open) or is about to go.
    void offlineMonitorOpened(TFormOffline& monitor);
    void offlineMonitorClosing();

private:
    TAudioOfflinePlayer m_offlinePlayer;
    QString m_programFolder;
    IDialogs& m_dialogs;
    IErrorDisplay& m_errorDisplay;
    bool m_destroyed = false;
    IProcessPriority* m_priority = nullptr;
};

} // namespace kz
