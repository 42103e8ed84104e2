#include "directory/listenerstats.h"

#include "broadcast/broadcaster.h"
#include "core/codepage.h"
#include "core/errorpath.h"
#include "core/urlopener.h"
#include "directory/directorylist.h"
#include "directory/serverstats.h"
#include "settings/controlmodel.h"

namespace kz {
namespace {

// `trust`: the broadcast's server is asked with its own; the directory list is another site.
THttpRequest statsRequest(const QByteArray& url, qint64 maxBytes, const TTlsTrust& trust = {}) {
    // The same defaults as the metadata update: some servers answer browsers only.
    THttpRequest request = BrowserRequest(url);
    request.trust = trust;
    request.connectTimeoutMs = 5000;
    request.totalTimeoutMs = 15000; // well inside the minute between passes
    request.maxBodyBytes = maxBytes;
    return request;
}

} // namespace

TListenerStats::TListenerStats(TControlModel& model, TBroadcaster& broadcaster, QObject* parent)
    : QObject(parent), m_model(model), m_broadcaster(broadcaster) {
    KThdComp2.setWork([this](THttpJob& job) { KThdComp2Execute(job); });
    KThdComp2.setOnDone([this] { finished(); });
    Target = [this] { return broadcastTarget(); };
    FirstPassTimer.setSingleShot(true);
    connect(&FirstPassTimer, &QTimer::timeout, this, [this] { guarded([this] { Timer8Timer(); }); });
    // The page belongs to one broadcast: the tweet must not link to the previous one's.
    connect(&m_broadcaster, &TBroadcaster::started, this, [this] {
        DirectoryPageURL.clear();
        FirstPassTimer.start(firstPassDelayMs);
    });
    connect(&m_broadcaster, &TBroadcaster::stopped, &FirstPassTimer, &QTimer::stop);
}

TListenerStats::~TListenerStats() {
    // The job uses the members below; it must end before they go.
    KThdComp2.cancelAndWait();
}

std::optional<TStatsTarget> TListenerStats::broadcastTarget() const {
    const std::optional<TEndpoint> server = BroadcastEndpoint(m_model, m_broadcaster);
    if (!server) return std::nullopt;
    return TStatsTarget{*server, ListURL ? ListURL() : QString(), m_broadcaster.isOffline()};
}

void TListenerStats::Timer8Timer() {
    const std::optional<TStatsTarget> target = Target ? Target() : std::nullopt;
    if (!target) {
        ClearFigures();
        return;
    }
    if (target->Offline || KThdComp2.running()) return;
    m_job = {};
    m_job.target = *target;
    KThdComp2.start();
}

void TListenerStats::ClearFigures() {
    // The indicator keeps its enabled state and look.
    m_model.Form1.RadioIndex.setChecked(false);
    TMainForm& f = m_model.Form1;
    for (TProgressBar* bar : {&f.GaugeListener, &f.GaugeTotalListener, &f.GaugeMAXListener})
        bar->setPosition(0);
    for (TLabel* label : {&f.LabelListener, &f.LabelTotalListener, &f.LabelMAXListener})
        label->setCaption(QStringLiteral("0"));
    if (Figures != TListenerFigures{}) {
        Figures = {};
        emit figuresChanged();
    }
}

void TListenerStats::KThdComp2Execute(THttpJob& job) {
    const TStatsTarget& t = m_job.target;
    if (!IsPlainHost(t.Host)) {
        m_job.error = QStringLiteral("not a host name: ") + t.Host;
        return;
    }
    m_job.asked = true;

    if (t.ServerType == kShoutcastServer) {
        const THttpResult result =
            job.fetch(statsRequest(BuildShoutcastStatsUrl(t), kMaxServerStatsBytes, t.Trust));
        // A cut page is still read: its figures stand at the top.
        if (!result.response.ok()) {
            m_job.error = result.failure();
            return; // the previous figures stay
        }
        const TServerCounts c = ScanShoutcastStats(result.response.body);
        job.synchronize([&] { apply({{1, c.current}, {2, c.total}, {3, c.max}}); });
        return;
    }

    if (t.ListURL.isEmpty()) {
        // No directory: the server's own count of the mount (icecast2).
        const THttpResult result =
            job.fetch(statsRequest(BuildIcecastStatusUrl(t), kMaxServerStatsBytes, t.Trust));
        if (!result.whole()) {
            m_job.error = result.failure();
            return; // the previous figures stay
        }
        TServerCounts c;
        if (!ParseIcecastStatus(result.response.body, t.Mount, &c)) {
            m_job.error = result.where + QStringLiteral(": not icecast status JSON");
            return;
        }
        // icecast counts no total: everyone of its peak has listened, so the peak is the least it is.
        job.synchronize([&] {
            apply({{0, 0}, {1, c.current}, {2, std::max(c.current, c.max)}, {3, c.max}});
        });
        return;
    }

    const THttpResult result = job.fetch(statsRequest(toAnsi(t.ListURL), kMaxDirectoryListBytes));
    // An unreachable or cut list reads as empty: not listed, all zeros.
    const bool whole = result.whole();
    if (!whole) m_job.error = result.failure();
    if (job.cancelled()) return;
    const std::optional<TDirectoryEntry> own =
        FindOwnBroadcast(whole ? ParseDirectoryList(result.response.body) : QList<TDirectoryRecord>{}, t.Host,
                         t.Port, t.Mount);
    job.synchronize([&] {
        apply({{0, 0}, {1, 0}, {2, 0}, {3, 0}});
        if (!own) return;
        DirectoryPageURL = own->pageUrl;
        m_broadcaster.StationURL = own->pageUrl;
        apply({{0, 1}, {1, own->current}, {2, own->total}, {3, own->max}});
    });
}

void TListenerStats::apply(std::initializer_list<std::pair<int, int>> pairs) {
    for (const auto& [slot, value] : pairs)
        KThdComp2Synchronize(slot, value);
    emit figuresChanged();
}

void TListenerStats::KThdComp2Synchronize(int slot, int value) {
    TMainForm& f = m_model.Form1;
    if (slot == 0) {
        TRadioButton& index = f.RadioIndex;
        m_clickAction = false;
        index.setChecked(value != 0);
        index.setEnabled(index.checked());
        setStyle(TLinkStyle::Plain);
        if (index.enabled()) {
            setStyle(TLinkStyle::Link);
            m_clickAction = true;
        }
        Figures.listed = index.checked();
        return;
    }
    TProgressBar* const bars[] = {&f.GaugeListener, &f.GaugeTotalListener, &f.GaugeMAXListener};
    TLabel* const labels[] = {&f.LabelListener, &f.LabelTotalListener, &f.LabelMAXListener};
    int* const figures[] = {&Figures.current, &Figures.total, &Figures.max};
    if (slot < 1 || slot > 3) return;
    bars[slot - 1]->setPosition(value); // the bar saturates at its range
    labels[slot - 1]->setCaption(QString::number(value));
    *figures[slot - 1] = value;
}

void TListenerStats::setStyle(TLinkStyle style) {
    if (style == RadioIndexStyle) return;
    RadioIndexStyle = style;
    emit radioIndexStyleChanged();
}

void TListenerStats::RadioIndexMouseEnter() {
    if (m_model.Form1.RadioIndex.enabled()) setStyle(TLinkStyle::Hover);
}

void TListenerStats::RadioIndexMouseLeave() {
    if (m_model.Form1.RadioIndex.enabled()) setStyle(TLinkStyle::Link);
}

void TListenerStats::RadioIndexMouseUp() {
    if (!m_clickAction || !m_model.Form1.RadioIndex.checked()) return;
    // The address comes from the network: only a web page may reach the desktop.
    if (!IsOpenableUrl(DirectoryPageURL, QString())) return;
    if (OpenURL) OpenURL(DirectoryPageURL);
}

void TListenerStats::finished() {
    LastError = m_job.error;
    if (m_job.asked) emit passEnded();
}

} // namespace kz
