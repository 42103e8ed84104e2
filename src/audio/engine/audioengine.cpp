#include "audio/engine/audioengine.h"

#include "audio/devices/pulsecapture.h"
#include "audio/devices/pulsedevices.h"
#include "audio/devices/pulseevents.h"
#include "audio/devices/virtualinput.h"
#include "core/errorpath.h"
#include "core/errors.h"
#include "core/strtofloat.h"
#include "settings/controlmodel.h"
#include "settings/messages.h"

#include <algorithm>
#include <cmath>

namespace kz {

namespace {

const QString kDefaultDevice = QStringLiteral("Default Device");
const QString kVirtualPrefix = QStringLiteral("virtual:");

} // namespace

TAudioEngine::TAudioEngine(TControlModel& model, TMessages& messages)
    : Filters(model), VoiceChanger(model, Mailboxes), m_model(model), m_messages(messages) {
    // Both stay out of the programme until the controls say otherwise (MasterStageChange).
    Limiter.setEnabled(false);
    Ducker.setEnabled(false);
    captureFactory = [](const QString& device) -> std::unique_ptr<ICaptureSource> {
        if (device.startsWith(kVirtualPrefix)) {
            const auto source = TVirtualInput::parse(device.mid(kVirtualPrefix.size()));
            if (!source) return nullptr;
            return std::make_unique<TVirtualInput>(*source);
        }
        return std::make_unique<TPulseCapture>(device);
    };
    deviceLister = [] { return captureDevices(); };
}

TAudioEngine::~TAudioEngine() {
    EngineStop();
}

bool TAudioEngine::IsInputText(const QString& input) {
    // What looks like a virtual input must parse as one; anything else names a device.
    const bool looksVirtual = input.startsWith(QLatin1String("tone")) ||
                              input.startsWith(QLatin1String("file:")) || input == QLatin1String("silence");
    return !looksVirtual || TVirtualInput::parse(input).has_value();
}

bool TAudioEngine::setInputOverride(const QString& input) {
    m_virtualInput.clear();
    m_overrideDevice.clear();
    if (!IsInputText(input)) return false;
    if (input.isEmpty()) return true;
    if (TVirtualInput::parse(input)) {
        m_virtualInput = input;
        return true;
    }
    m_overrideDevice = input == QLatin1String("default") ? kDefaultDevice : input;
    return true;
}

void TAudioEngine::EngineStart(const QString& savedInputDevice) {
    TMainForm& f = m_model.Form1;
    Mailboxes.reset();
    const TAudioFormat stereo{44100, 2};
    InternalMixerStream = std::make_shared<TMixerStream>(stereo);
    SkypeMixerStream = std::make_shared<TMixerStream>(stereo);
    VMixMixerStream = std::make_shared<TMixerStream>(stereo);
    BackupMixerStream = std::make_shared<TMixerStream>(stereo);
    SkypePushStream = std::make_shared<TPushStream>(TAudioFormat{16000, 1});
    SkypeMixerStream->addChannel(SkypePushStream);
    LivePushStream = std::make_shared<TPushStream>(stereo);
    LiveTempoStream = std::make_shared<TTempoStream>(LivePushStream);
    InternalTempoStream = std::make_shared<TTempoStream>(InternalMixerStream);
    SkypeTempoStream = std::make_shared<TTempoStream>(SkypeMixerStream);
    VMixTempoStream = std::make_shared<TTempoStream>(VMixMixerStream);

    // The pitch and monitor mailboxes take the loaded positions.
    VoiceChanger.TrackVCIntChange();
    VoiceChanger.TrackVCLiveChange();
    VoiceChanger.TrackVCSkypeChange();
    VoiceChanger.TrackVCVMixChange();
    TrackMonitorChange();
    MasterStageChange();

    ListenPushStream = std::make_shared<TPushStream>(stereo);
    MonitorPushStream = std::make_shared<TPushStream>(stereo);
    MixMinusPushStream = std::make_shared<TPushStream>(stereo);
    PadsPushStream = std::make_shared<TPushStream>(stereo);
    PadsPushStream->capLatency(qint64(stereo.rate) * kPadsMaxQueueMs / 1000 * stereo.bytesPerFrame(),
                               qint64(stereo.rate) * (100 + kPadsCushionMs) / 1000 * stereo.bytesPerFrame());
    ListenPlayback = std::make_unique<TPlayback>(ListenPushStream.get(), outputDevice);
    MonitorPlayback = std::make_unique<TPlayback>(MonitorPushStream.get(), outputDevice);

    f.SpeedMute.setDown(false);
    ScanLiveinputs();
    TrackLiveBoostChange();
    SpeedMuteClick();
    InternalInButtonClick();
    // The saved device when it is still there, else "Default Device"; an --input choice wins, and
    // one that names no device selects nothing: a show must not go on air from another microphone.
    const QStringList& entries = f.SelectInputDevice.items();
    int index = 0;
    m_missingInput.clear();
    if (!m_virtualInput.isEmpty())
        index = int(entries.size()) - 1;
    else if (const int saved =
                 int(entries.indexOf(m_overrideDevice.isEmpty() ? savedInputDevice : m_overrideDevice));
             saved >= 0)
        index = saved;
    else if (const int byName = int(m_deviceNames.indexOf(m_overrideDevice));
             !m_overrideDevice.isEmpty() && byName >= 0)
        index = byName;
    else if (!m_overrideDevice.isEmpty()) {
        index = -1;
        m_missingInput = m_overrideDevice;
    }
    f.SelectInputDevice.setItemIndex(index);
    m_started = true;
    // A device plugged in (or gone) shows in the list without a manual refresh.
    m_deviceEvents = std::make_unique<TPulseEvents>(
        TPulseEvents::Sources, false, [this](const QList<TPulseEvents::Event>&) { DevicesChanged(); });
}

void TAudioEngine::CaptureStart() {
    if (!m_started) return;
    TMainForm& f = m_model.Form1;
    SelectInputDeviceChange();
    if (!m_missingInput.isEmpty()) reportMissingInput();
    // LiveIn is kept in SpeedMute's tag by the settings (1 when missing).
    f.SpeedMute.setDown(f.SpeedMute.tag() != 0);
    m_liveInApplied = true;
    SpeedMuteClick();
}

void TAudioEngine::EngineStop() {
    if (!m_started) return;
    m_started = false;
    m_deviceEvents.reset();
    if (RecordChannel) RecordChannel->stop();
    RecordChannel.reset();
    if (ListenPlayback) ListenPlayback->stop();
    if (MonitorPlayback) MonitorPlayback->stop();
    ListenPlayback.reset();
    MonitorPlayback.reset();
    SkypeMixerStream.reset();
    SkypePushStream.reset();
    InternalMixerStream.reset();
    VMixMixerStream.reset();
    BackupMixerStream.reset();
    ListenPushStream.reset();
    MonitorPushStream.reset();
    MixMinusPushStream.reset();
    PadsPushStream.reset();
    LivePushStream.reset();
    LiveTempoStream.reset();
    SkypeTempoStream.reset();
    InternalTempoStream.reset();
    VMixTempoStream.reset();
}

// ---- devices ----

void TAudioEngine::ScanLiveinputs() {
    TMainForm& f = m_model.Form1;
    // The running capture goes on: a rescan must not silence a broadcast. Its entry stays
    // selected when it is still listed.
    const QString running = RecordChannel && RecordChannel->running()
                                ? m_deviceNames.value(f.SelectInputDevice.itemIndex(), QString())
                                : QString();
    QStringList entries{kDefaultDevice};
    m_deviceNames = QStringList{QString()};
    for (const TAudioDevice& device : deviceLister ? deviceLister() : QList<TAudioDevice>()) {
        entries << device.description;
        m_deviceNames << device.name;
    }
    if (!m_virtualInput.isEmpty()) {
        entries << m_virtualInput;
        m_deviceNames << kVirtualPrefix + m_virtualInput;
    }
    f.SelectInputDevice.setItems(entries);
    const int keep = running.isEmpty() ? -1 : int(m_deviceNames.indexOf(running));
    f.SelectInputDevice.setItemIndex(keep > 0 ? keep : 0);
}

void TAudioEngine::DevicesChanged() {
    TMainForm& f = m_model.Form1;
    // Only the list changes: the chosen entry stays chosen while it is listed, and nothing is
    // opened or closed (a capture whose device went has ended on its own and says so).
    const QString chosen = m_deviceNames.value(f.SelectInputDevice.itemIndex(), QString());
    ScanLiveinputs();
    const int keep = m_missingInput.isEmpty() ? int(m_deviceNames.indexOf(chosen)) : -1;
    if (keep >= 0 || !m_missingInput.isEmpty()) f.SelectInputDevice.setItemIndex(keep);
}

std::unique_ptr<ICaptureSource> TAudioEngine::openCapture(const QString& device) {
    return captureFactory ? captureFactory(device) : nullptr;
}

void TAudioEngine::SelectInputDeviceChange() {
    if (RecordChannel) RecordChannel->stop();
    RecordChannel.reset();
    {
        // No callback runs now: a new capture starts without effects (the buttons keep their look).
        std::lock_guard lock(m_capture.CallbackLock);
        for (int type : {fxChorus, fxDistortion, fxEcho, fxGargle, fxReverb})
            m_effects.detach(type);
    }
    const int index = m_model.Form1.SelectInputDevice.itemIndex();
    if (index < 0 || index >= m_deviceNames.size()) return;
    m_missingInput.clear(); // a device is chosen now
    auto capture = openCapture(m_deviceNames[index]);
    if (!capture) return;
    // A device that cannot be opened is replaced by silence, and the DJ is told once: on air the
    // live input is silent until it is mended.
    if (capture->start([this](char* block, qint64 length) { CaptureCallback(block, length); })) {
        RecordChannel = std::move(capture);
        m_captureError.clear();
        return;
    }
    const QString why =
        capture->errorText().isEmpty() ? m_messages.text("MSG_LIVE_INPUT_NO_REASON") : capture->errorText();
    // The mix runs on the capture's clock: without one the player, the pads and the stream itself
    // would stop. A silent stand-in keeps the broadcast going, as the DJ is told.
    if (auto standIn = openCapture(kVirtualPrefix + QStringLiteral("silence"));
        standIn && standIn->start([this](char* block, qint64 length) { CaptureCallback(block, length); }))
        RecordChannel = std::move(standIn);
    if (why == m_captureError) return;
    m_captureError = why;
    const QString said = m_messages.text("MSG_LIVE_INPUT_FAILED");
    ErrorPath::report(TKazaguruError(said.isEmpty() ? why : QString(said).replace(QLatin1String("%s"), why)));
}

// Which name was asked for and which devices there are, by the names --input takes.
void TAudioEngine::reportMissingInput() {
    QStringList devices;
    for (const QString& name : m_deviceNames)
        if (!name.isEmpty() && !name.startsWith(kVirtualPrefix)) devices << name;
    const QString list = devices.isEmpty() ? QStringLiteral("-") : devices.join(QStringLiteral(", "));
    ErrorPath::report(TKazaguruError(m_messages.text("MSG_INPUT_NOT_FOUND").arg(m_missingInput, list)));
}

// ---- monitor ----

void TAudioEngine::SpeedMonitorClick() {
    if (!MonitorPlayback) return;
    if (m_model.Form1.SpeedMonitor.down()) {
        MonitorPlayback->play();
    } else {
        MonitorPlayback->stop();
        MonitorPushStream->clear(); // stopped: the main thread is the only reader now
    }
}

void TAudioEngine::TrackMonitorChange() {
    Mailboxes.PendingMonitorVolume = -m_model.Form1.TrackMonitor.value() / 100.0;
}

// ---- mixer controls ----

void TAudioEngine::toggleCaption(TControl& toggle, const char* key, bool down) {
    toggle.setCaption(m_messages.text(key) + (down ? QStringLiteral(" ON") : QStringLiteral(" OFF")));
}

void TAudioEngine::SpeedMuteClick() {
    TSpeedButton& liveIn = m_model.Form1.SpeedMute;
    toggleCaption(liveIn, "MSG_BUTTON_LIVEIN", liveIn.down());
    // Once capture runs, the DJ's choice is what [SourceMutes] LiveIn stores (the tag carries the
    // stored value until then).
    if (m_liveInApplied) liveIn.setTag(liveIn.down() ? 1 : 0);
}

void TAudioEngine::InternalInButtonClick() {
    toggleCaption(m_model.Form1.InternalInButton, "MSG_BUTTON_PLAYER", m_model.Form1.InternalInButton.down());
}

void TAudioEngine::TrackLiveBoostChange() {
    const TTrackBar& bar = m_model.Form1.TrackLiveBoost;
    m_model.Form1.LiveBoostValue.setText(QString::number((bar.max() - bar.value()) / 100.0));
}

void TAudioEngine::LiveBoostValueKeyPress(QChar& key) {
    if (key != u'\r') return;
    key = QChar();
    TTrackBar& bar = m_model.Form1.TrackLiveBoost;
    const double value = StrToFloat(m_model.Form1.LiveBoostValue.text());
    // The bar keeps its range; clamping first keeps huge numbers clear of the int conversion.
    bar.setValue(static_cast<int>(
        std::clamp(std::nearbyint(bar.max() - value * 100), double(bar.min()), double(bar.max()))));
    TrackLiveBoostChange();
}

void TAudioEngine::BitLiveBoostClick() {
    m_model.Form1.TrackLiveBoost.setValue(900);
    TrackLiveBoostChange();
}

bool TAudioEngine::addTap(TBusTap& tap) {
    std::lock_guard lock(m_capture.CallbackLock);
    return ProgramBus.add(tap);
}

void TAudioEngine::removeTap(TBusTap& tap) {
    std::lock_guard lock(m_capture.CallbackLock);
    ProgramBus.remove(tap);
}

void TAudioEngine::MasterStageChange() {
    const TMainForm& f = m_model.Form1;
    Limiter.setCeilingDb(m_model.LimiterCeilingDb);
    Limiter.setEnabled(f.CheckLimiter.checked());
    Ducker.setThresholdDbfs(f.DuckThreshold.value());
    Ducker.setDepthDb(f.DuckDepth.value());
    Ducker.setAttackMs(f.DuckAttack.value());
    Ducker.setReleaseMs(f.DuckRelease.value());
    Ducker.setEnabled(f.CheckDucking.checked());
}

} // namespace kz
