#pragma once
// The virtual mix ("バーチャルミックス"): desktop audio joins the mix, captured on its own thread
// into VMixPushStream, the one source of VMixMixerStream while the virtual mix is on. Two ways:
// - applications (the default): the chosen programs' playing streams move to our own null output
//   "kazaguru_desktop" (TOwnSink), whose monitor is captured; a loopback plays that output on the
//   output they came from, so the DJ still hears them. Nothing the program plays itself goes
//   there, so nothing of its own can loop. An application is chosen by its name, not by a stream:
//   a player opens a new stream per track, so the choice holds while none plays (OK after the
//   stream picked ended, a start between two tracks) and each new stream is taken as the server
//   tells of it, unless the DJ moved that stream back by hand. A stream the server put on our
//   output by itself (it remembers where the application's streams went) is held as if moved. The
//   streams return when the virtual mix goes off, at exit, and after a crash at the next start
//   (Recover(), from the record file).
// - a whole output (WholeOutput ticked): the monitor of the chosen output. An output where the
//   program plays itself right now (its monitor, its listening, its pads) is refused, and when the
//   DJ turns the monitor on to the output captured, they are told and one of the two stops.
//
// The choice is made in the device dialog, or without it when NextNone is ticked and Ctrl is not
// held (and always without a window): the saved output ([ETC] VMixLastID) or applications
// ([ETC] VMixApps). The delay between the two clocks is capped: the oldest audio goes once more
// than a few hundred milliseconds queue up. An output that goes away ends the capture; the button
// then pops up with a message.
//
// Threads: main thread, except the capture thread's appends to VMixPushStream; the server's news
// of streams arrives on the main thread (TPulseEvents).
#include "audio/devices/ownsink.h"
#include "audio/devices/pulseintrospect.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <functional>
#include <memory>

namespace kz {

class TAudioEngine;
class TControlModel;
class TMessages;
class TPulseCapture;
class TPulseEvents;
class TPushStream;

// One entry of the device dialog: an output (id = its name) or an application (id = its name as
// [ETC] VMixApps keeps it: the application's name, else its process name).
struct TVMixChoice {
    QString id;
    QString text;
    bool accepted = true; // false: the program plays there itself
    bool selected = false;
};

class TVirtualMix : public QObject {
public:
    static constexpr int kLatencyBoundMs = 400;
    static constexpr int kLatencyKeepMs = 200;
    static constexpr const char* kSinkName = "kazaguru_desktop";

    TVirtualMix(TControlModel& model, TMessages& messages, TAudioEngine& engine, QObject* parent = nullptr);
    ~TVirtualMix() override;

    using Lister = std::function<QList<TVMixChoice>(bool wholeOutput)>;
    // Installed by the window: whether Ctrl was held with the click, and the device dialog (true
    // when closed with OK; it then has set DialogSelectLoopback's WholeOutput and Chosen). Without
    // them, no dialog.
    std::function<bool()> CtrlHeld;
    std::function<bool(const Lister& list)> ShowDialog;
    // Where the message of an output that went away goes.
    std::function<void(const QString&)> showError;
    // Asked when the monitor starts on the output captured: true stops the virtual mix, false the
    // monitor (stopMonitor). Without it the virtual mix stops and the message is shown.
    std::function<bool(const QString& text)> askStopVirtualMix;
    std::function<void()> stopMonitor;
    // Where the streams moved to our output are written down (in the program folder).
    QString RecordFile;

    // What the dialog offers: the outputs, or the applications of other programs, one row for all
    // the streams of one, and the ones chosen last though they play nothing now.
    QList<TVMixChoice> Choices(bool wholeOutput) const;
    // The outputs on which this program plays right now.
    static QSet<uint32_t> OwnPlayingSinks();

    // Down: choose, refuse or start; a refusal or failure pops the button up and throws (the
    // handler guard shows it), a dialog closed without OK pops it up silently. Up: stop.
    void VirtualMixButtonClick();
    void VMixNClick();
    // After the monitor was turned on: a loop through the output captured is not let stand.
    void MonitorTurnedOn();
    void Shutdown();
    // At start: what a run that did not end cleanly left on our output goes back.
    void Recover();

    bool running() const { return m_capture != nullptr; }
    // The output captured now (kSinkName for applications; empty when off).
    QString device() const { return m_device; }
    TOwnSink* desktop() { return m_desktop.get(); }
    std::shared_ptr<TPushStream> VMixPushStream;

private:
    void startOutput(const TSinkInfo& output);
    void startApplications(const QStringList& apps);
    // Takes the chosen applications' streams that play elsewhere and holds those the server put on
    // our output; how many wanted moving and how many moved.
    struct TScan {
        int wanted = 0;
        int moved = 0;
    };
    TScan scan(TAudioError* error);
    void capture(const QString& source);
    void stop();
    void popUp();
    void setCaption();
    void watch();
    [[noreturn]] void refuse(const QString& text);

    TControlModel& m_model;
    TMessages& m_messages;
    TAudioEngine& m_engine;
    std::unique_ptr<TPulseCapture> m_capture;
    std::unique_ptr<TOwnSink> m_desktop;
    QString m_device;
    std::unique_ptr<TPulseEvents> m_events; // while taking applications
    QStringList m_apps;                     // the applications taken
    QSet<uint32_t> m_declined;              // moved back by the DJ: left alone
    QHash<QString, QString> m_cameFrom;     // application (folded case) -> the output it played on
    QTimer m_watch;                         // notices an output that went away, and new application streams
    int m_ticks = 0;
};

} // namespace kz
