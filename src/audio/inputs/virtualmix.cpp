#include "audio/inputs/virtualmix.h"

#include "audio/devices/pulsecapture.h"
#include "audio/engine/audioengine.h"
#include "audio/streams/pushstream.h"
#include "core/errors.h"
#include "settings/controlmodel.h"
#include "settings/messages.h"

namespace kz {

namespace {

constexpr TAudioFormat kLoopbackFormat{44100, 2};
constexpr int kWatchMs = 250;

qint64 bytesFor(int ms) {
    return qint64(kLoopbackFormat.rate) * kLoopbackFormat.bytesPerFrame() * ms / 1000;
}

// The program's own outputs (the call's null sink and the like) are no loopback to offer.
bool isOurs(const TSinkInfo& output) {
    return output.name.startsWith(QLatin1String("kazaguru_"));
}

} // namespace

TVirtualMix::TVirtualMix(TControlModel& model, TMessages& messages, TAudioEngine& engine, QObject* parent)
    : QObject(parent), m_model(model), m_messages(messages), m_engine(engine) {
    m_watch.setInterval(kWatchMs);
    connect(&m_watch, &QTimer::timeout, this, &TVirtualMix::watch);
}

TVirtualMix::~TVirtualMix() {
    stop();
}

int TVirtualMix::PreselectedIndex(const QList<TSinkInfo>& outputs, const QString& lastId) {
    int found = 0;
    for (int i = 0; i < outputs.size(); ++i)
        if (outputs[i].name == lastId) found = i;
    return found;
}

void TVirtualMix::setCaption() {
    TSpeedButton& button = m_model.Form1.VirtualMixButton;
    button.setCaption(m_messages.text("MSG_BUTTON_VMIX") +
                      (button.down() ? QStringLiteral(" ON") : QStringLiteral(" OFF")));
}

void TVirtualMix::popUp() {
    m_model.Form1.VirtualMixButton.setDown(false);
    setCaption();
}

void TVirtualMix::refuse(const QString& text) {
    popUp();
    throw TKazaguruError(text);
}

void TVirtualMix::VirtualMixButtonClick() {
    if (!m_model.Form1.VirtualMixButton.down()) {
        stop();
        setCaption();
        return;
    }
    if (running()) {
        setCaption();
        return;
    }
    TAudioError error;
    const auto sinks = pulse::listSinks(&error);
    if (!sinks) refuse(error.message);
    QList<TSinkInfo> outputs;
    for (const TSinkInfo& sink : *sinks)
        if (!isOurs(sink)) outputs << sink;
    if (outputs.isEmpty()) refuse(m_messages.text("MSG_VMIX_NO_DEVICE"));
    const QString own = m_engine.outputDevice.isEmpty() ? pulse::defaultSinkName().value_or(QString())
                                                        : m_engine.outputDevice;

    TDialogSelectLoopbackForm& dialog = m_model.DialogSelectLoopback;
    int chosen = -1;
    if (!ShowDialog || (dialog.NextNone.checked() && !(CtrlHeld && CtrlHeld()))) {
        for (int i = 0; i < outputs.size(); ++i)
            if (outputs[i].name == dialog.LastID) chosen = i;
        // Nothing saved (or gone): the first output that is not our own.
        for (int i = 0; i < outputs.size() && chosen < 0; ++i)
            if (outputs[i].name != own) chosen = i;
        if (chosen < 0) chosen = 0;
    } else {
        if (!ShowDialog(outputs)) {
            popUp();
            return;
        }
        for (int i = 0; i < outputs.size(); ++i)
            if (outputs[i].name == dialog.LastID) chosen = i;
        if (chosen < 0) {
            popUp();
            return;
        }
    }
    const TSinkInfo& output = outputs[chosen];
    dialog.LastID = output.name;
    if (output.name == own)
        refuse(QStringLiteral("%1 (%2)").arg(m_messages.text("MSG_VMIX_OWN_OUTPUT"), output.description));
    start(output);
    setCaption();
}

void TVirtualMix::start(const TSinkInfo& output) {
    VMixPushStream = std::make_shared<TPushStream>(kLoopbackFormat);
    VMixPushStream->capLatency(bytesFor(kLatencyBoundMs), bytesFor(kLatencyKeepMs));
    m_capture = std::make_unique<TPulseCapture>(output.monitorSource,
                                                TCaptureOptions{kLoopbackFormat, "Kazaguru virtual mix"});
    TPushStream* stream = VMixPushStream.get();
    const bool started = m_engine.VMixMixerStream && m_capture->start([stream](char* block, qint64 length) {
        stream->put(block, length);
    });
    if (!started) {
        const QString why =
            m_engine.VMixMixerStream ? m_capture->errorText() : QStringLiteral("no audio engine");
        m_capture.reset();
        VMixPushStream.reset();
        refuse(why);
    }
    // At most one source: whatever an earlier run left is gone by now (stop() removes it).
    m_engine.VMixMixerStream->addChannel(VMixPushStream);
    m_device = output.name;
    m_watch.start();
}

void TVirtualMix::stop() {
    m_watch.stop();
    if (m_capture) m_capture->stop();
    m_capture.reset();
    if (VMixPushStream && m_engine.VMixMixerStream) m_engine.VMixMixerStream->removeChannel(VMixPushStream);
    VMixPushStream.reset();
    m_device.clear();
}

void TVirtualMix::watch() {
    if (!m_capture || m_capture->running()) return;
    const QString why = m_capture->errorText();
    stop();
    popUp();
    if (showError)
        showError(why.isEmpty()
                      ? m_messages.text("MSG_VMIX_DEVICE_GONE")
                      : QStringLiteral("%1 (%2)").arg(m_messages.text("MSG_VMIX_DEVICE_GONE"), why));
}

void TVirtualMix::VMixNClick() {
    m_model.Form1.VMixMixer.setValue(-100);
}

void TVirtualMix::Shutdown() {
    stop();
}

} // namespace kz
