#pragma once
// TForm1: the main window's controller. It owns the control model and composes the subsystems,
// runs the lifecycle (create, show, close, destroy) and the application-wide error path. It paints
// nothing: the Qt window and the headless runner both drive it.
//
// Threads: main thread only.
#include "broadcast/broadcaster.h"
#include "broadcast/schedule.h"
#include "app/processpriority.h"
#include "audio/virtualinput.h"
#include "core/dialogs.h"
#include "encoders/pipeline.h"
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
    // The live input instead of a capture device (a tone or silence); started when the window shows.
    void setVirtualInput(std::optional<TVirtualInput::Source> source) { m_inputSource = source; }

    TControlModel Model;
    TMessages Messages;
    TBroadcaster Broadcaster;
    TSettingsStore Settings;
    TPresets Presets;
    TLanguages Languages;
    TSchedule Schedule;
    TEncoderPipeline Pipeline;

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

private:
    QString m_programFolder;
    IDialogs& m_dialogs;
    IErrorDisplay& m_errorDisplay;
    bool m_destroyed = false;
    IProcessPriority* m_priority = nullptr;
    std::optional<TVirtualInput::Source> m_inputSource;
    std::unique_ptr<TVirtualInput> m_input;
};

} // namespace kz
