/*
 * Holds one TOtherDestination per slot, all made up front, and forwards their onAir, lost and
 * changed signals. start records the main stream, pipeline, syncs and header source, then starts
 * each enabled slot. A one-second timer ticks every destination while the set runs. setEnabled and
 * settingsChanged change one slot during the show, and stop ends all of them.
 */
#include "broadcast/destinationset.h"

#include "broadcast/streamchoice.h"
#include "core/errorpath.h"
#include "settings/controlmodel.h"

namespace kz {

TDestinationSet::TDestinationSet(TControlModel& model, const TMessages& messages, QObject* parent)
    : QObject(parent), m_model(model), m_messages(messages) {
    for (int i = 0; i < kMaxOtherDestinations; ++i) {
        auto& d = m_destinations[size_t(i)];
        // Slot i is destination i + 1, the numbering every public method takes.
        d = std::make_unique<TOtherDestination>(i + 1, model, messages, this);
        connect(d.get(), &TOtherDestination::onAir, this, &TDestinationSet::destinationOnAir);
        connect(d.get(), &TOtherDestination::lost, this, &TDestinationSet::destinationLost);
        connect(d.get(), &TOtherDestination::changed, this, &TDestinationSet::changed);
    }
    m_tick.setInterval(1000);
    connect(&m_tick, &QTimer::timeout, this, [this] {
        guarded([this] {
            for (const auto& d : m_destinations)
                d->tick();
        });
    });
}

TDestinationSet::~TDestinationSet() {
    // Stops every destination while the set is still whole, before the members are destroyed.
    stop();
}

bool TDestinationSet::anyEnabled() const {
    for (const TDestinationSetting& s : m_model.Destinations)
        if (s.Enabled && !s.Server.trimmed().isEmpty()) return true;
    return false;
}

void TDestinationSet::start(const TStreamDescription& main, IBroadcastPipeline* pipeline,
                            TThreadSyncs& mainSyncs, std::function<QByteArray()> mainHeader) {
    // A second start first ends the previous one, so no slot keeps running with an old stream.
    stop();
    m_main = main;
    m_pipeline = pipeline;
    m_mainSyncs = &mainSyncs;
    m_mainHeader = std::move(mainHeader);
    m_running = true;
    // startOne skips a slot only when its server is empty and its settings are blank.
    for (int i = 1; i <= kMaxOtherDestinations; ++i)
        if (m_model.Destinations[size_t(i - 1)].Enabled) startOne(i);
    m_tick.start();
    emit changed();
}

void TDestinationSet::startOne(int index) {
    const TDestinationSetting& s = m_model.Destinations[size_t(index - 1)];
    if (s.Server.trimmed().isEmpty() && s.isBlank()) return;
    m_destinations[size_t(index - 1)]->start(s, m_main, m_pipeline, *m_mainSyncs, m_mainHeader);
}

void TDestinationSet::stop() {
    m_tick.stop();
    // changed is emitted only when a show was running, so stops on an idle set (from start or the
    // destructor) stay quiet.
    const bool was = m_running;
    m_running = false;
    for (const auto& d : m_destinations)
        d->stop();
    if (was) emit changed();
}

bool TDestinationSet::anyRunning() const {
    for (const auto& d : m_destinations)
        if (d->carriesShow()) return true;
    return false;
}

bool TDestinationSet::setEnabled(int index, bool on) {
    if (index < 1 || index > kMaxOtherDestinations) return false;
    TDestinationSetting& s = m_model.Destinations[size_t(index - 1)];
    // A slot without a server is refused, and its stored flag stays as it was.
    if (s.Server.trimmed().isEmpty()) return false;
    s.Enabled = on;
    TOtherDestination& d = *m_destinations[size_t(index - 1)];
    // Outside a show only the stored flag changes; during one, an enabled slot starts unless it
    // already runs.
    if (!on)
        d.stop();
    else if (m_running && !d.running())
        startOne(index);
    emit changed();
    return true;
}

void TDestinationSet::settingsChanged(int index) {
    if (index < 1 || index > kMaxOtherDestinations) return;
    TOtherDestination& d = *m_destinations[size_t(index - 1)];
    // Always stopped, then restarted only while the show runs and the slot is enabled.
    d.stop();
    if (m_running && m_model.Destinations[size_t(index - 1)].Enabled) startOne(index);
    emit changed();
}

void TDestinationSet::pump() {
    for (const auto& d : m_destinations)
        d->pump();
}

std::vector<TDestinationStatus> TDestinationSet::statuses() const {
    std::vector<TDestinationStatus> list;
    for (int i = 0; i < kMaxOtherDestinations; ++i) {
        const TDestinationSetting& s = m_model.Destinations[size_t(i)];
        // Blank slots are left out, so list positions need not match slot numbers; each status
        // carries its own index.
        if (s.isBlank()) continue;
        const TOtherDestination& d = *m_destinations[size_t(i)];
        // A stopped slot gets a default status that shows the format it would use. An empty Format
        // means the format chosen in Form1, and a name EncoderKindFromName does not know is shown
        // as typed.
        TDestinationStatus status = d.running() ? d.status() : TDestinationStatus{};
        status.index = i + 1;
        status.name = s.name();
        status.enabled = s.Enabled;
        if (!d.running()) {
            const std::optional<TEncoderKind> kind = s.Format.isEmpty()
                                                         ? std::optional(ChosenEncoderKind(m_model.Form1))
                                                         : EncoderKindFromName(s.Format);
            status.format = kind ? EncoderKindName(*kind) : s.Format;
        }
        list.push_back(status);
    }
    return list;
}

int TDestinationSet::sharingMainEncoder() const {
    int n = 0;
    for (const auto& d : m_destinations)
        if (d->running() && d->sharesMainEncoder()) ++n;
    return n;
}

} // namespace kz
