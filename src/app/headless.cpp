#include "app/headless.h"

#include "broadcast/otherdestination.h"
#include "core/errorpath.h"
#include "core/httpclient.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>

namespace kz {
namespace {

// A title may hold line breaks; the printed line must not.
QString oneLine(QString text) {
    return text.replace(u'\\', QStringLiteral("\\\\"))
        .replace(u'\r', QStringLiteral("\\r"))
        .replace(u'\n', QStringLiteral("\\n"));
}

// "on air: HOST:PORT MOUNT CONTENT-TYPE", for the main server and each other destination.
QString onAirLine(const TStreamDescription& d) {
    return QStringLiteral("on air: ") + ServerMountText(d.Host, d.Port, d.MountPoint) + u' ' + d.ContentType;
}

} // namespace

THeadlessRunner::THeadlessRunner(const THeadlessOptions& options, QObject* parent)
    : QObject(parent), m_options(options), m_out(stdout), m_dialogs(m_out, options.answer) {}

THeadlessRunner::~THeadlessRunner() = default;

void THeadlessRunner::run() {
    m_form = std::make_unique<TForm1>(m_options.programFolder, m_dialogs, *this);
    m_form->setProcessPriority(m_options.processPriority);
    m_form->setInput(m_options.input);
    m_form->setLanguageFile(m_options.languageFile);
    m_form->setUrlOpener(&m_urlOpener);
    m_form->FormCreate();
    if (m_options.attachDesktop) m_options.attachDesktop(*m_form);
    m_form->Model.Form1.setListener([this](TControl& c) { printStatus(c); });
    connect(&m_form->Broadcaster, &TBroadcaster::stopped, this,
            [this] { m_endedByFault = !m_form->Broadcaster.StopRequested; });
    connect(&m_form->Broadcaster, &TBroadcaster::started, this, [this] {
        m_wentOnAir = true;
        m_endedByFault = false;
        m_out << onAirLine(m_form->Broadcaster.Description) << Qt::endl;
        printListenUrl();
        armDuration();
    });
    const TDestinationSet& destinations = m_form->Broadcaster.destinations();
    connect(&destinations, &TDestinationSet::destinationOnAir, this,
            [this](int index, const QString&) { printDestinationOnAir(index); });
    connect(&m_form->MetadataSender, &TMetadataSender::metadataSent, this,
            [this](const QString& song) { m_out << "metadata sent: " << oneLine(song) << Qt::endl; });
    connect(&m_form->ListenerStats, &TListenerStats::passEnded, this, [this] {
        // A pass that read nothing leaves the old figures: no news unless they changed.
        const TListenerStats& stats = m_form->ListenerStats;
        if (!stats.LastError.isEmpty() && m_printedFigures == stats.Figures) return;
        m_printedFigures = stats.Figures;
        const auto& s = stats.Figures;
        m_out << "listeners: " << s.current << ' ' << s.total << ' ' << s.max << ' '
              << (s.listed ? "listed" : "unlisted") << Qt::endl;
    });
    connect(&m_form->Player, &TInternalPlayer::trackOpened, this, [this](int index) {
        const TTrackInfo& t = *m_form->Player.CurrentTrackInfo;
        m_out << "track: " << index << ' ' << oneLine(t.Artist + QStringLiteral(" - ") + t.Title) << Qt::endl;
    });
    connect(m_form.get(), &TForm1::silenceDetected, this,
            [this](int seconds) { m_out << "silence: " << seconds << " s" << Qt::endl; });
    connect(m_form.get(), &TForm1::recordingPartFinished, this,
            [this](const QString& path) { m_out << "recording part: " << path << Qt::endl; });
    // A feed's address may carry a key: only its redacted form is printed.
    connect(&m_form->Feeds, &TFeeds::feedFailed, this, [this](const QString& address, const QString& reason) {
        m_out << "feed failed: " << oneLine(RedactUrl(address)) << ": " << oneLine(reason) << Qt::endl;
    });
    connect(m_form.get(), &TForm1::offlineMonitorOpened, this, [this](TFormOffline& monitor) {
        m_out << "offline monitor: listen at " << monitor.streamUrl() << Qt::endl;
    });
    watchSignals();
    m_out << "Kazaguru 1.25, program folder " << m_options.programFolder << Qt::endl;
    m_form->FormShowed();
    if (m_options.offline) m_form->Model.Form1.SpeedOfflineMode.setDown(true);
    // The error line said which input or password is missing; the script learns it from the exit status.
    if (m_options.start &&
        (!m_form->missingInput().isEmpty() || (!m_options.offline && m_form->serverPasswordUnread()))) {
        QTimer::singleShot(0, this, [this] { close(); });
        return;
    }
    if (m_options.start) {
        armDuration();
        guarded([this] { m_form->Broadcaster.BitStartClick(); });
    }
}

// The duration runs from the first start, whatever reconnects happen meanwhile.
void THeadlessRunner::armDuration() {
    if (m_options.durationSeconds < 0 || m_durationArmed) return;
    m_durationArmed = true;
    QTimer::singleShot(m_options.durationSeconds * 1000, this, [this] {
        m_out << "duration reached" << Qt::endl;
        guarded([this] { m_form->Broadcaster.BitFinalClick(); });
        close();
    });
}

bool TPrintingUrlOpener::openUrl(const QString& url) {
    m_out << "open: " << url << Qt::endl;
    return true;
}

void THeadlessRunner::showError(const QString& text) {
    m_out << "error: " << text << Qt::endl;
}

void THeadlessRunner::showActionNotice(const QString& text, const TMessageAction&) {
    m_out << "notice: " << text << Qt::endl;
}

namespace {
// Off air, and while a stop puts it back, the speed label shows its own name ("Speed", "速度").
bool isFigure(const QString& caption) {
    return std::any_of(caption.begin(), caption.end(), [](QChar c) { return c.isDigit(); });
}
} // namespace

void THeadlessRunner::printStatus(TControl& control) {
    const TMainForm& f = m_form->Model.Form1;
    if (&control == &f.LabelStatus)
        m_out << "status: " << f.LabelStatus.caption() << Qt::endl;
    else if (&control == &f.LabelSpeed && isFigure(f.LabelSpeed.caption()))
        m_out << "speed: " << f.LabelSpeed.caption() << Qt::endl;
    else if (&control == &f.EditMetaData && f.EditMetaData.text() != m_lastMetaData) {
        m_lastMetaData = f.EditMetaData.text();
        m_out << "now playing: " << oneLine(m_lastMetaData) << Qt::endl;
    } else if (&control == &f.EditCast) {
        printListenUrl();
    } else if (&control == &f.EditTime && !f.EditTime.text().isEmpty())
        m_out << "time: " << f.EditTime.text() << Qt::endl;
}

// Another destination's stream as the show made it for that server: its own format and rate.
void THeadlessRunner::printDestinationOnAir(int index) {
    m_out << onAirLine(m_form->Broadcaster.destinations().destination(index).stream()) << Qt::endl;
}

// The address is news only once there is something to listen to.
void THeadlessRunner::printListenUrl() {
    const QString url = m_form->Model.Form1.EditCast.text();
    if (!m_form->Broadcaster.isOnAir() || url.isEmpty() || url == m_printedListenUrl) return;
    m_printedListenUrl = url;
    m_out << "listen url: " << url << Qt::endl;
}

void THeadlessRunner::watchSignals() {
    m_signals = std::make_unique<TSignalWatcher>();
    connect(m_signals.get(), &TSignalWatcher::received, this, [this] { close(); });
    connect(m_form.get(), &TForm1::closeRequested, this, [this] { close(); });
}

// A signal closes without the closing question: asking for it was the question.
// A script that asked for a start learns whether the broadcast happened and ended well: 1 when it
// never got on air or its last stop was a fault (a refusal, a lost server) rather than a stop.
void THeadlessRunner::close() {
    m_out << "closing" << Qt::endl;
    const bool failed = m_options.start && (!m_wentOnAir || m_endedByFault);
    guarded([this] { m_form->FormDestroy(); });
    QCoreApplication::exit(failed ? 1 : 0);
}

} // namespace kz
