#include "directory/listenerstats.h"

#include "broadcast/broadcaster.h"
#include "core/codepage.h"
#include "core/errorpath.h"
#include "core/httpclient.h"
#include "core/urlopener.h"
#include "directory/directorylist.h"
#include "directory/serverstats.h"
#include "settings/controlmodel.h"

namespace kz {
namespace {

THttpRequest statsRequest(const QByteArray& url, qint64 maxBytes, const std::atomic<bool>* abort) {
    THttpRequest request;
    request.url = url;
    // The same defaults as the metadata update: some servers answer browsers only.
    request.userAgent = "Mozilla/3.0 (compatible; Indy Library)";
    request.headers = {{"Accept", "text/html, */*"}};
    request.connectTimeoutMs = 5000;
    request.totalTimeoutMs = 15000; // well inside the minute between passes
    request.maxBodyBytes = maxBytes;
    request.abort = abort;
    return request;
}

// Why a request read nothing, without the password that a statistics address carries.
QString describeFailure(const QByteArray& url, const THttpResponse& response) {
    const QString where = RedactUrl(QString::fromUtf8(url));
    if (!response.completed) return where + QStringLiteral(": ") + response.error;
    return where + QStringLiteral(": HTTP %1").arg(response.status);
}

} // namespace

TListenerStats::TListenerStats(TControlModel& model, TBroadcaster& broadcaster, QObject* parent)
    : QObject(parent), m_model(model), m_broadcaster(broadcaster) {
    KThdComp2.setExecute([this](TKThdComp& job) { KThdComp2Execute(job); });
    KThdComp2.setOnTerminate([this] { finished(); });
    Target = [this] { return broadcastTarget(); };
    FirstPassTimer.setSingleShot(true);
    connect(&FirstPassTimer, &QTimer::timeout, this, [this] { guarded([this] { Timer8Timer(); }); });
    connect(&m_broadcaster, &TBroadcaster::started, this, [this] { FirstPassTimer.start(firstPassDelayMs); });
    connect(&m_broadcaster, &TBroadcaster::stopped, &FirstPassTimer, &QTimer::stop);
}

TListenerStats::~TListenerStats() {
    // The job uses the members below; it must end before they go.
    KThdComp2.stop();
    KThdComp2.waitFinished();
}

std::optional<TStatsTarget> TListenerStats::broadcastTarget() const {
    if (!m_broadcaster.connection().isConnected()) return std::nullopt;
    const TMainForm& f = m_model.Form1;
    const TStreamDescription& d = m_broadcaster.Description;
    TStatsTarget target;
    target.ServerType = d.ServerType == 1 ? 1 : 0;
    // The list names the server as the DJ typed it; the broadcast's description may hold the
    // offline monitor's address instead.
    target.Host = f.EditServer.text();
    target.Port = f.SpinPort.value();
    target.Password = f.EditPassword.text();
    target.Mount = d.MountPoint;
    target.ListURL = ListURL ? ListURL() : QString();
    target.Offline = m_broadcaster.isOffline();
    return target;
}

void TListenerStats::Timer8Timer() {
    const std::optional<TStatsTarget> target = Target ? Target() : std::nullopt;
    if (!target) {
        // Off air: zeros and not listed; the indicator keeps its enabled state and look.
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
        return;
    }
    if (target->Offline || KThdComp2.running()) return;
    m_job = {};
    m_job.target = *target;
    KThdComp2.start();
}

void TListenerStats::KThdComp2Execute(TKThdComp& job) {
    const TStatsTarget& t = m_job.target;
    if (!IsPlainHost(t.Host)) {
        m_job.error = QStringLiteral("not a host name: ") + t.Host;
        return;
    }
    m_job.asked = true;

    if (t.ServerType == 1) {
        const QByteArray url = BuildShoutcastStatsUrl(t.Host, t.Port, t.Password);
        const THttpResponse response = HttpRequest(statsRequest(url, kMaxServerStatsBytes, job.stopFlag()));
        // A cut page is still read: its figures stand at the top.
        if (!response.ok()) {
            m_job.error = describeFailure(url, response);
            return; // the previous figures stay
        }
        const TServerCounts c = ScanShoutcastStats(response.body);
        job.synchronize([&] { apply({{1, c.current}, {2, c.total}, {3, c.max}}); });
        return;
    }

    if (t.ListURL.isEmpty()) {
        // No directory: the server's own count of the mount (icecast2).
        const QByteArray url = BuildIcecastStatusUrl(t.Host, t.Port);
        const THttpResponse response = HttpRequest(statsRequest(url, kMaxServerStatsBytes, job.stopFlag()));
        if (!response.ok() || response.truncated) {
            m_job.error = describeFailure(url, response);
            return; // the previous figures stay
        }
        TServerCounts c;
        if (!ParseIcecastStatus(response.body, t.Mount, &c)) {
            m_job.error = RedactUrl(QString::fromUtf8(url)) + QStringLiteral(": not icecast status JSON");
            return;
        }
        job.synchronize([&] { apply({{0, 0}, {1, c.current}, {2, 0}, {3, c.max}}); });
        return;
    }

    const QByteArray url = toAnsi(t.ListURL);
    const THttpResponse response = HttpRequest(statsRequest(url, kMaxDirectoryListBytes, job.stopFlag()));
    // An unreachable or cut list reads as empty: not listed, all zeros.
    const bool whole = response.ok() && !response.truncated;
    if (!whole) m_job.error = describeFailure(url, response);
    if (job.stopRequested()) return;
    const std::optional<TDirectoryEntry> own = FindOwnBroadcast(
        whole ? ParseDirectoryList(response.body) : QList<TDirectoryRecord>{}, t.Host, t.Port, t.Mount);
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
    if (m_job.asked && !KThdComp2.stopRequested()) emit passEnded();
}

} // namespace kz
