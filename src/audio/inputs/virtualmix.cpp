/*
 * Runs the virtual mix: it captures either a chosen output's monitor or the own desktop output,
 * into a fresh VMixPushStream added to the engine's VMixMixerStream. VirtualMixButtonClick decides
 * the choice with or without the dialog, then calls startOutput or startApplications, both of
 * which end in capture(). In application mode, scan() moves chosen streams onto the own output. It
 * runs once at start, on each server event, and on every fourth watch tick. Every refusal goes
 * through refuse(), which pops the button up and throws. stop() tears everything down in a fixed
 * order and is called by the destructor, Shutdown and watch.
 */
#include "audio/inputs/virtualmix.h"

#include "audio/devices/pulsecapture.h"
#include "audio/devices/pulsecontext.h"
#include "audio/devices/pulseevents.h"
#include "audio/engine/audioengine.h"
#include "audio/streams/pushstream.h"
#include "core/errors.h"
#include "settings/controlmodel.h"
#include "settings/messages.h"

#include <unistd.h>

namespace kz {

namespace {

// 44100 Hz stereo for both the capture and the push stream.
constexpr TAudioFormat kLoopbackFormat{44100, 2};
// At 250 ms, every fourth tick rescans, about once a second.
constexpr int kWatchMs = 250;

qint64 bytesFor(int ms) {
    // Multiplied in 64 bits before dividing by 1000, so milliseconds convert to bytes without
    // truncating early.
    return qint64(kLoopbackFormat.rate) * kLoopbackFormat.bytesPerFrame() * ms / 1000;
}

// The program's own outputs (the call's null sink and the like) are no loopback to offer.
bool isOurs(const TSinkInfo& output) {
    // The prefix covers every output this program creates, including the desktop and mix-minus
    // sinks.
    return output.name.startsWith(QLatin1String("kazaguru_"));
}

// The playing streams that are desktop audio: not this program's, not a module's (a loopback),
// not on one of our outputs.
QList<TSinkInputInfo> applicationStreams(TAudioError* error) {
    const auto sinks = pulse::listSinks(error);
    // The streams are listed only when the sinks were. A failure in either gives an empty list,
    // with *error set by the failing call.
    const auto streams = sinks ? pulse::listSinkInputs(error) : std::nullopt;
    if (!streams) return {};
    QSet<uint32_t> ours;
    for (const TSinkInfo& sink : *sinks)
        if (isOurs(sink)) ours.insert(sink.index);
    QList<TSinkInputInfo> found;
    for (const TSinkInputInfo& s : *streams)
        if (s.processId != ::getpid() && s.hasClient && !ours.contains(s.sink)) found << s;
    return found;
}

QString applicationOf(const TSinkInputInfo& s) {
    // Falls back to the process binary. When both are empty the result is empty, which callers
    // skip and isChosen() rejects.
    return s.applicationName.isEmpty() ? s.processBinary : s.applicationName;
}

// Names in setting.ini are typed by hand too: "firefox" is "Firefox".
QString keyOf(const QString& application) {
    return application.toCaseFolded();
}

bool isChosen(const QStringList& apps, const QString& application) {
    // An empty name is never chosen. The comparison ignores case, matching keyOf()'s folding.
    return !application.isEmpty() && apps.contains(application, Qt::CaseInsensitive);
}

} // namespace

TVirtualMix::TVirtualMix(TControlModel& model, TMessages& messages, TAudioEngine& engine, QObject* parent)
    : QObject(parent), m_model(model), m_messages(messages), m_engine(engine) {
    // The timer is only configured here; capture() starts it.
    m_watch.setInterval(kWatchMs);
    connect(&m_watch, &QTimer::timeout, this, &TVirtualMix::watch);
}

TVirtualMix::~TVirtualMix() {
    stop();
}

QSet<uint32_t> TVirtualMix::OwnPlayingSinks() {
    QSet<uint32_t> own;
    // A failed listing gives an empty set, so then no output is marked as one the program plays
    // on.
    if (const auto streams = pulse::listSinkInputs())
        for (const TSinkInputInfo& s : *streams)
            if (s.processId == ::getpid()) own.insert(s.sink);
    return own;
}

QList<TVMixChoice> TVirtualMix::Choices(bool wholeOutput) const {
    const TDialogSelectLoopbackForm& dialog = m_model.DialogSelectLoopback;
    QList<TVMixChoice> choices;
    if (wholeOutput) {
        const auto sinks = pulse::listSinks();
        if (!sinks) return choices;
        const QSet<uint32_t> own = OwnPlayingSinks();
        for (const TSinkInfo& sink : *sinks) {
            if (isOurs(sink)) continue;
            const bool accepted = !own.contains(sink.index);
            // An output the program plays on stays listed but not accepted, and it is never
            // preselected even when it matches LastID.
            choices.append({sink.name, sink.description, accepted, accepted && sink.name == dialog.LastID});
        }
        return choices;
    }
    // The rows by application, the media playing now after its name.
    QStringList order;
    QHash<QString, QStringList> media;
    QHash<QString, QString> names;
    // Rows are keyed by folded name: the first spelling seen is shown, and rows keep the order of
    // their first stream. Two streams of one player with tracks A and B give one row, "<name> - A,
    // B".
    for (const TSinkInputInfo& s : applicationStreams(nullptr)) {
        const QString name = applicationOf(s);
        if (name.isEmpty()) continue;
        const QString key = keyOf(name);
        if (!names.contains(key)) {
            order << key;
            names.insert(key, name);
        }
        if (!s.mediaName.isEmpty() && !media[key].contains(s.mediaName)) media[key] << s.mediaName;
    }
    // Chosen last and silent now (between two tracks): still offered, so OK keeps them.
    for (const QString& name : dialog.LastApps)
        if (!names.contains(keyOf(name))) {
            order << keyOf(name);
            names.insert(keyOf(name), name);
        }
    for (const QString& key : std::as_const(order)) {
        const QString name = names.value(key);
        QString text = name;
        if (!media.value(key).isEmpty())
            text += QStringLiteral(" - ") + media.value(key).join(QStringLiteral(", "));
        choices.append({name, text, true, isChosen(dialog.LastApps, name)});
    }
    return choices;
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
    // Down again while already capturing: only the caption is refreshed.
    if (running()) {
        setCaption();
        return;
    }
    TDialogSelectLoopbackForm& dialog = m_model.DialogSelectLoopback;
    TAudioError error;
    // Without a sound server connection nothing else is tried; refuse() throws and never returns.
    if (!TPulseContext::shared(&error)) refuse(error.message);
    // The dialog is skipped only when it is installed, NextNone is ticked and Ctrl is not held. An
    // absent CtrlHeld counts as Ctrl not held.
    const bool asked = ShowDialog && !(dialog.NextNone.checked() && !(CtrlHeld && CtrlHeld()));
    if (asked) {
        // Cleared first, so an OK that picked nothing leaves it empty and is treated as a cancel.
        dialog.Chosen.clear();
        if (!ShowDialog([this](bool whole) { return Choices(whole); }) || dialog.Chosen.isEmpty()) {
            popUp();
            return;
        }
    }
    const bool whole = dialog.WholeOutput.checked();
    if (whole) {
        const QList<TVMixChoice> choices = Choices(true);
        // The sinks are listed again for their full TSinkInfo, which carries the monitor source
        // that startOutput() needs.
        const auto sinks = pulse::listSinks(&error);
        if (!sinks) refuse(error.message);
        // The dialog's choice, else the saved output, else the first output the program does not
        // play on.
        const QString wanted = asked ? dialog.Chosen.value(0) : dialog.LastID;
        const TVMixChoice* chosen = nullptr;
        // An exact id match wins. When the dialog was skipped and the saved output is missing or
        // no longer listed, the first accepted output is used instead. After the dialog, a missing
        // choice is refused.
        for (const TVMixChoice& c : choices)
            if (c.id == wanted) chosen = &c;
        for (const TVMixChoice& c : choices)
            if (!chosen && !asked && c.accepted) chosen = &c;
        if (!chosen)
            refuse(m_messages.text(choices.isEmpty() ? "MSG_VMIX_NO_DEVICE" : "MSG_VMIX_OWN_OUTPUT"));
        if (!chosen->accepted)
            refuse(QStringLiteral("%1 (%2)").arg(m_messages.text("MSG_VMIX_OWN_OUTPUT"), chosen->text));
        // Saved before capturing, so the choice is remembered even if capture() then refuses.
        dialog.LastID = chosen->id;
        for (const TSinkInfo& sink : *sinks)
            if (sink.name == chosen->id) startOutput(sink);
    } else {
        // By name: whether the application plays right now does not matter.
        const QStringList apps = asked ? dialog.Chosen : dialog.LastApps;
        if (apps.isEmpty()) refuse(m_messages.text("MSG_VMIX_NO_APPLICATION"));
        // Saved before starting, like LastID above.
        dialog.LastApps = apps;
        startApplications(apps);
    }
    setCaption();
}

void TVirtualMix::startOutput(const TSinkInfo& output) {
    capture(output.monitorSource);
    m_device = output.name;
}

void TVirtualMix::startApplications(const QStringList& apps) {
    TAudioError error;
    // The own output records its moved streams in RecordFile, which Recover() reads after a crash.
    m_desktop = std::make_unique<TOwnSink>(QString::fromLatin1(kSinkName), QStringLiteral("Kazaguru-desktop"),
                                           RecordFile);
    if (!m_desktop->open(&error)) {
        m_desktop.reset();
        refuse(error.message);
    }
    // Heard where they played before, at their own volume.
    m_desktop->setEcho(true, 1.0);
    m_apps = apps;
    m_declined.clear();
    m_cameFrom.clear();
    // None playing now is no fault: they are taken as they begin. Streams that play and cannot be
    // moved are.
    const TScan first = scan(&error);
    // Refused only when streams wanted moving, none moved and an error was reported; no chosen
    // stream playing is accepted.
    if (first.wanted > 0 && first.moved == 0 && !error.message.isEmpty()) {
        m_desktop.reset();
        refuse(error.message);
    }
    try {
        capture(m_desktop->monitorSource());
    } catch (...) {
        m_desktop.reset();
        throw;
    }
    m_device = QString::fromLatin1(kSinkName);
    // A new track's stream is taken as the server tells of it, not a poll later.
    m_events = std::make_unique<TPulseEvents>(TPulseEvents::SinkInputs, false,
                                              [this](const QList<TPulseEvents::Event>&) { scan(nullptr); });
}

void TVirtualMix::capture(const QString& source) {
    // A new push stream per start; the capture thread's callback keeps only a raw pointer, while
    // VMixPushStream holds ownership until stop().
    VMixPushStream = std::make_shared<TPushStream>(kLoopbackFormat);
    VMixPushStream->capLatency(bytesFor(kLatencyBoundMs), bytesFor(kLatencyKeepMs));
    m_capture =
        std::make_unique<TPulseCapture>(source, TCaptureOptions{kLoopbackFormat, "Kazaguru virtual mix"});
    TPushStream* stream = VMixPushStream.get();
    // Without the engine's mixer stream the capture is never started, and the refusal names the
    // missing engine rather than the capture's error.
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
    // Ticks restart so the first rescan comes about one second after the start.
    m_ticks = 0;
    m_watch.start();
}

TVirtualMix::TScan TVirtualMix::scan(TAudioError* error) {
    TScan result;
    if (!m_desktop) return result;
    const auto streams = pulse::listSinkInputs(error);
    const auto sinks = streams ? pulse::listSinks(error) : std::nullopt;
    if (!sinks) return result;
    // Streams the own output reports as moved back by the DJ stay declined until the next
    // startApplications() clears the set.
    for (uint32_t index : m_desktop->refresh(*streams))
        m_declined.insert(index);
    QSet<uint32_t> ours;
    QString fallback;
    for (const TSinkInfo& sink : *sinks) {
        if (isOurs(sink))
            ours.insert(sink.index);
        else if (fallback.isEmpty())
            fallback = sink.name;
    }
    const uint32_t desktop = m_desktop->index();
    for (const TSinkInputInfo& s : *streams) {
        const QString application = applicationOf(s);
        if (s.processId == ::getpid() || !s.hasClient || m_declined.contains(s.index) ||
            !isChosen(m_apps, application))
            continue;
        if (s.sink == desktop) {
            // Streams already held are skipped; others the server placed here are adopted with a
            // guessed origin.
            if (m_desktop->holds(s.index)) continue;
            // Put here by the server: it came from where this application's streams played, else
            // from the default output.
            QString from = m_cameFrom.value(keyOf(application));
            if (from.isEmpty()) {
                const auto byDefault = pulse::defaultSinkName();
                from =
                    byDefault && !byDefault->startsWith(QLatin1String("kazaguru_")) ? *byDefault : fallback;
            }
            m_desktop->adopt(s, from);
            continue;
        }
        // Streams on the program's other outputs are neither counted nor moved.
        if (ours.contains(s.sink)) continue; // the call's
        ++result.wanted;
        if (!m_desktop->take(s, *sinks, error)) continue;
        ++result.moved;
        for (const TSinkInfo& sink : *sinks)
            if (sink.index == s.sink) m_cameFrom.insert(keyOf(application), sink.name);
    }
    return result;
}

void TVirtualMix::MonitorTurnedOn() {
    // Only the whole-output mode can loop; application mode captures an output the program never
    // plays on.
    if (!running() || m_desktop) return;
    const auto sinks = pulse::listSinks();
    if (!sinks) return;
    const QSet<uint32_t> own = OwnPlayingSinks();
    bool loops = false;
    for (const TSinkInfo& sink : *sinks)
        loops |= sink.name == m_device && own.contains(sink.index);
    if (!loops) return;
    const QString text = m_messages.text("MSG_VMIX_MONITOR_LOOP");
    // A false answer keeps the virtual mix and stops the monitor instead.
    if (askStopVirtualMix && !askStopVirtualMix(text)) {
        if (stopMonitor) stopMonitor();
        return;
    }
    stop();
    popUp();
    // With no question installed, the mix stops and the message goes to showError when that is
    // set.
    if (!askStopVirtualMix && showError) showError(text);
}

void TVirtualMix::Recover() {
    TOwnSink::Recover(QString::fromLatin1(kSinkName), RecordFile);
}

void TVirtualMix::stop() {
    // Timer and events go first so no rescan runs mid-teardown. The capture stops before its
    // stream leaves the mixer and is released, and the own output is released last.
    m_watch.stop();
    m_events.reset();
    if (m_capture) m_capture->stop();
    m_capture.reset();
    if (VMixPushStream && m_engine.VMixMixerStream) m_engine.VMixMixerStream->removeChannel(VMixPushStream);
    VMixPushStream.reset();
    m_desktop.reset();
    m_device.clear();
}

void TVirtualMix::watch() {
    // About once a second, besides the server's news: streams of the chosen applications.
    if (m_desktop && m_capture && m_capture->running() && ++m_ticks % 4 == 0) scan(nullptr);
    // Nothing to do when off or still capturing; a capture that stopped by itself ends the virtual
    // mix.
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
    // The same teardown as the button going up, without touching the button or its caption.
    stop();
}

} // namespace kz
