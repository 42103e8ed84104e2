#pragma once
// The virtual mix ("バーチャルミックス"): what an output of this machine plays joins the mix. The
// loopback is the monitor of the chosen output (a sink of the sound server), captured on its own
// thread into VMixPushStream, the one source of VMixMixerStream while the virtual mix is on.
//
// The output is chosen in the device dialog, or without it when NextNone is ticked and Ctrl is not
// held (and always without a window): the saved one ([ETC] VMixLastID, the sink's name), else the
// first output that is not the program's own. The output the program plays its monitor and
// listening on is refused (it would hear itself). The delay between the two clocks is capped: the
// oldest audio goes once more than a few hundred milliseconds queue up. An output that goes away
// ends the capture; the button then pops up with a message.
//
// Threads: main thread, except the capture thread's appends to VMixPushStream.
#include "audio/devices/pulseintrospect.h"

#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>

namespace kz {

class TAudioEngine;
class TControlModel;
class TMessages;
class TPulseCapture;
class TPushStream;

class TVirtualMix : public QObject {
public:
    static constexpr int kLatencyBoundMs = 400;
    static constexpr int kLatencyKeepMs = 200;

    TVirtualMix(TControlModel& model, TMessages& messages, TAudioEngine& engine, QObject* parent = nullptr);
    ~TVirtualMix() override;

    // Installed by the window: whether Ctrl was held with the click, and the device dialog (true
    // when closed with OK; it then has set DialogSelectLoopback.LastID). Without them, no dialog.
    std::function<bool()> CtrlHeld;
    std::function<bool(const QList<TSinkInfo>& outputs)> ShowDialog;
    // Where the message of an output that went away goes.
    std::function<void(const QString&)> showError;

    // The entry the dialog preselects: the last output whose name is lastId, else 0.
    static int PreselectedIndex(const QList<TSinkInfo>& outputs, const QString& lastId);

    // Down: choose, refuse or start; a refusal or failure pops the button up and throws (the
    // handler guard shows it), a dialog closed without OK pops it up silently. Up: stop.
    void VirtualMixButtonClick();
    void VMixNClick();
    void Shutdown();

    bool running() const { return m_capture != nullptr; }
    // The output captured now (empty when off).
    QString device() const { return m_device; }
    std::shared_ptr<TPushStream> VMixPushStream;

private:
    void start(const TSinkInfo& output);
    void stop();
    void popUp();
    void setCaption();
    void watch();
    [[noreturn]] void refuse(const QString& text);

    TControlModel& m_model;
    TMessages& m_messages;
    TAudioEngine& m_engine;
    std::unique_ptr<TPulseCapture> m_capture;
    QString m_device;
    QTimer m_watch; // notices an output that went away
};

} // namespace kz
