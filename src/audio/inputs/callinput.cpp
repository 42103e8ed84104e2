/*
 * Drives the call input from the form. A down button builds the port, then the feeder and the
 * mix-minus, and release() drops them all. Only the port is required: its failure throws, while
 * the feeder's and mix-minus's failures go to showError. Timer9Timer enables the button only while
 * a sound-server connection exists and scans the feeder for new streams. Picks are kept in
 * m_picked, so a feeder built later gets them.
 */
#include "audio/inputs/callinput.h"

#include "audio/devices/pulsecontext.h"
#include "audio/engine/audioengine.h"
#include "core/errors.h"
#include "settings/controlmodel.h"
#include "settings/messages.h"

#include <optional>
#include <unistd.h>

namespace kz {

namespace {
// The port's sender may run ahead of the mix's clock; a few hundred milliseconds at most.
constexpr qint64 kLatencyBoundBytes = 16000 * 2 * 400 / 1000;
// The bound is 16000 × 2 bytes a second × 400 ms = 12800 bytes; the keep value works out the same
// way at 200 ms, 6400 bytes.
constexpr qint64 kLatencyKeepBytes = 16000 * 2 * 200 / 1000;
} // namespace

TCallInput::TCallInput(TControlModel& model, TMessages& messages, TAudioEngine& engine)
    : m_model(model), m_messages(messages), m_engine(engine) {}

TCallInput::~TCallInput() {
    release();
}

void TCallInput::setCaption() {
    TSpeedButton& button = m_model.Form1.SkypeInButton;
    button.setCaption(m_messages.text("MSG_BUTTON_SKYPE") +
                      (button.down() ? QStringLiteral(" ON") : QStringLiteral(" OFF")));
}

void TCallInput::SkypeInButtonClick() {
    TSpeedButton& button = m_model.Form1.SkypeInButton;
    if (!button.down()) {
        release();
        setCaption();
        return;
    }
    // Already on: nothing is rebuilt.
    if (on()) return;
    QString why = QStringLiteral("no audio engine");
    if (m_engine.SkypePushStream) {
        m_port = std::make_unique<TCallPort>(m_engine.SkypePushStream);
        if (!m_port->listen(Port, &why)) m_port.reset();
    }
    if (!m_port) {
        // The button pops back up before the throw, so its state and caption match an input that
        // is off.
        button.setDown(false);
        setCaption();
        throw TKazaguruError(QStringLiteral("%1 (127.0.0.1:%2: %3)")
                                 .arg(m_messages.text("MSG_CALL_PORT_IN_USE"))
                                 .arg(Port)
                                 .arg(why));
    }
    m_engine.SkypePushStream->capLatency(kLatencyBoundBytes, kLatencyKeepBytes);

    m_feeder = std::make_unique<TCallFeeder>(m_engine.SkypeMixerStream, RecordFile);
    // Streams picked while the input was off are handed to the new feeder before start(), so
    // start()'s first scan already takes them.
    for (uint32_t stream : std::as_const(m_picked))
        m_feeder->pick(stream);
    applyHearing();
    TAudioError error;
    if (!m_feeder->start(TCallFeeder::ParsePrograms(m_model.Form1.EditCallPrograms.text()), &error)) {
        // A feeder that failed to start is dropped, so Timer9Timer and applyHearing see no feeder.
        m_feeder.reset();
        // The port works without it.
        if (showError) showError(error.message);
    }
    m_mixMinus = std::make_unique<TMixMinus>(m_engine);
    TAudioError mixMinusError;
    if (!m_mixMinus->start(&mixMinusError)) {
        m_mixMinus.reset();
        if (showError) showError(mixMinusError.message);
    }
    setCaption();
}

void TCallInput::Timer9Timer() {
    TSpeedButton& button = m_model.Form1.SkypeInButton;
    m_server = TPulseContext::shared();
    // With no server the input is switched off and the button disabled, until a later tick finds a
    // server again.
    if (!m_server) {
        if (button.down()) {
            button.setDown(false);
            release();
            setCaption();
        }
        button.setEnabled(false);
        return;
    }
    button.setEnabled(true);
    if (!m_feeder) return;
    // A dead monitor capture drops only the feeder; the port keeps running and the DJ is told.
    if (m_feeder->captureEnded()) {
        m_feeder.reset();
        if (showError) showError(QStringLiteral("the call program's audio is no longer captured"));
        return;
    }
    m_feeder->scan();
}

void TCallInput::InnerNClick() {
    m_model.Form1.InnerMixer.setValue(0);
}

void TCallInput::SkypeDestNClick() {
    m_model.Form1.SkypeDest.setValue(100);
}

void TCallInput::CheckHearCallerClick() {
    applyHearing();
}

void TCallInput::applyHearing() {
    if (!m_feeder) return;
    const TMainForm& f = m_model.Form1;
    m_feeder->setHearing(f.CheckHearCaller.checked(), f.TrackHearCaller.value() / 100.0);
}

void TCallInput::ButtonCallStreamsRefreshClick() {
    TAudioError error;
    if (!listStreams(&error)) throw TKazaguruError(error.message);
}

void TCallInput::ButtonCallSettingsClick() {
    TAudioError error;
    listStreams(&error);
}

bool TCallInput::listStreams(TAudioError* error) {
    const auto streams = pulse::listSinkInputs(error);
    if (!streams) return false;
    const int before = m_model.Form1.ComboCallStreams.itemIndex();
    // The earlier choice is kept by stream index, not by position, so it survives a reorder: if
    // position 2 was stream #57 and #57 now comes first, position 0 gets selected.
    const std::optional<uint32_t> chosen = before >= 0 && before < m_streamChoices.size()
                                               ? std::optional(m_streamChoices[before])
                                               : std::nullopt;
    QStringList items;
    m_streamChoices.clear();
    for (const TSinkInputInfo& s : *streams) {
        // Our own playback and the loopbacks of our outputs are no call.
        if (s.processId == ::getpid() || !s.hasClient) continue;
        QString name = s.applicationName.isEmpty() ? s.processBinary : s.applicationName;
        if (!s.mediaName.isEmpty()) name += QStringLiteral(" - ") + s.mediaName;
        items << QStringLiteral("%1 (#%2)").arg(name).arg(s.index);
        m_streamChoices << s.index;
    }
    m_model.Form1.ComboCallStreams.setItems(items);
    const qsizetype still = chosen ? m_streamChoices.indexOf(*chosen) : -1;
    // If the earlier choice is gone, the first item is selected, or none (-1) when the list is
    // empty.
    m_model.Form1.ComboCallStreams.setItemIndex(still >= 0 ? int(still) : items.isEmpty() ? -1 : 0);
    return true;
}

void TCallInput::ButtonCallStreamPickClick() {
    const int chosen = m_model.Form1.ComboCallStreams.itemIndex();
    if (chosen < 0 || chosen >= m_streamChoices.size()) return;
    const uint32_t stream = m_streamChoices[chosen];
    // The pick is stored even while off, without duplicates, so turning the input on later applies
    // it.
    if (!m_picked.contains(stream)) m_picked << stream;
    if (!on()) {
        if (showNotice) showNotice(m_messages.text("MSG_CALL_PICK_WHEN_ON"));
        return;
    }
    if (m_feeder) {
        m_feeder->pick(stream);
        m_feeder->scan();
    }
}

void TCallInput::Recover() {
    TOwnSink::Recover(QString::fromLatin1(TCallFeeder::kSinkName), RecordFile);
}

void TCallInput::Shutdown() {
    release();
}

void TCallInput::release() {
    m_port.reset();
    m_feeder.reset();
    m_mixMinus.reset();
}

} // namespace kz
