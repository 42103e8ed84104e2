#include "directory/autodest.h"

#include "core/codepage.h"
#include "core/dialogs.h"
#include "core/errors.h"
#include "core/splitfields.h"
#include "core/textfile.h"
#include "directory/autodestlist.h"
#include "directory/directorylist.h"
#include "settings/controlmodel.h"
#include "settings/messages.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace kz {
namespace {

// An integer as the lists write it; 0 when the text is not one.
int toIntOrZero(const QString& text) {
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? value : 0;
}

} // namespace

uint32_t CongestionColor(qint64 total) {
    // The later test wins, as the rows were always coloured.
    uint32_t color = kJamWhite;
    if (total == 0) color = kJamAqua;
    if (total > 1500) color = kJamYellow;
    if (total > 1800) color = kJamRed;
    return color;
}

std::vector<TDestinationLine> ParseDestinations(const QString& text) {
    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\n|\r"));
    std::vector<TDestinationLine> destinations;
    for (const QString& raw : text.split(lineEnd)) {
        // Blanks around a line (and the CR of another system's line ends) are not part of it.
        const QString line = raw.trimmed();
        // Comments explain the shipped template; "# host:port" must not become a server.
        if (line.startsWith(u'#') || line.startsWith(u';')) continue;
        const QStringList fields = SplitFields(QStringLiteral(":"), line);
        if (fields.size() < 2) continue;
        if (int(destinations.size()) == kMaxAutoDestinations) break;
        destinations.push_back({line, {fields[0], toIntOrZero(fields[1])}});
    }
    return destinations;
}

std::vector<TDestinationLine> LoadDestinations(const QString& path) {
    QFile file(path);
    // A FIFO or a device would block the program's start.
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly) ||
        file.size() > kMaxDestinationsFileBytes)
        return {};
    return ParseDestinations(decodeTextFile(file.read(kMaxDestinationsFileBytes)));
}

TAutoDestDlg::TAutoDestDlg(TAutoDestDlgForm& form, TMainForm& mainForm, const TMessages& messages,
                           IDialogs& dialogs, QObject* parent)
    : QObject(parent), m_form(form), m_main(mainForm), m_messages(messages), m_dialogs(dialogs) {
    KThdComp1.setWork([this](THttpJob& job) { KThdComp1Execute(job); });
    KThdComp1.setOnDone([this] { scanEnded(); });
}

TAutoDestDlg::~TAutoDestDlg() {
    // A scan still running ends here; its findings have nowhere to go.
    KThdComp1.cancelAndWait();
}

void TAutoDestDlg::FormCreate(const QString& programFolder) {
    // The job reads the lookup: no scan may run while it is replaced, and its findings name lines
    // of the old list.
    KThdComp1.cancelAndWait();
    m_job.findings.clear();
    m_destinations = LoadDestinations(programFolder + QStringLiteral("Destinations.ini"));
    m_lineIndex.clear();
    // Of two equal lines only the first collects listeners.
    for (int i = 0; i < rowCount(); ++i) {
        const QString key = m_destinations[size_t(i)].line.toCaseFolded();
        if (!m_lineIndex.contains(key)) m_lineIndex.insert(key, i);
    }
    SelectedRow = -1;
    emit listChanged();
}

void TAutoDestDlg::startScan() {
    // Refused before anything changes: the running scan keeps its totals and goes on.
    if (KThdComp1.running()) throw TKazaguruError(ThreadAlreadyRunningText());
    const QString url = ListURL ? ListURL().trimmed() : QString();
    m_form.LabelNoDirectory.setCaption(m_messages.text(kNoDirectoryMessage));
    // The check needs both the list and the servers to look for in it.
    m_form.LabelNoDirectory.setVisible(url.isEmpty() || m_destinations.empty());
    m_hasDirectory = !url.isEmpty();
    if (m_hasDirectory) {
        for (TDestinationLine& d : m_destinations) {
            d.info.total = 0;
            d.info.count = 0;
        }
        m_job.url = url;
        m_job.findings.clear();
        KThdComp1.start();
    }
    emit listChanged();
}

void TAutoDestDlg::KThdComp1Execute(THttpJob& job) {
    THttpRequest request;
    request.url = toAnsi(m_job.url);
    request.maxBodyBytes = kMaxDirectoryListBytes;
    const THttpResult result = job.fetch(request);
    // An error page or a cut-off list counts nobody: every row stays at 0.
    if (!result.whole()) return;
    const QString text = fromAnsi(result.response.body);
    for (const TListedBroadcast& broadcast : ReadListedBroadcasts(text)) {
        if (job.cancelled()) return;
        // Server and port as the record writes them: "08000" is not the line's "8000".
        const auto it = m_lineIndex.constFind((broadcast.srv + u':' + broadcast.prt).toCaseFolded());
        if (it == m_lineIndex.cend()) continue;
        // A count that is no number, or a negative one, adds nothing.
        m_job.findings.emplace_back(*it, std::max(0, toIntOrZero(broadcast.cln)));
    }
}

void TAutoDestDlg::KThdComp1Synchronize(int line, int listeners) {
    if (line < 0 || line >= rowCount()) return;
    TDestInfo& info = m_destinations[size_t(line)].info;
    info.total += listeners;
    info.count += 1;
}

void TAutoDestDlg::scanEnded() {
    for (const auto& [line, listeners] : m_job.findings)
        KThdComp1Synchronize(line, listeners);
    m_job.findings.clear();
    SelectedRow = -1;
    emit listChanged();
}

TAutoDestRow TAutoDestDlg::ListView1Data(int index) const {
    if (index < 0 || index >= rowCount()) return {};
    const TDestInfo& info = m_destinations[size_t(index)].info;
    TAutoDestRow row;
    row.server = info.server;
    row.port = QString::number(info.port);
    if (m_hasDirectory) {
        row.total = QString::number(info.total);
        row.color = CongestionColor(info.total);
    }
    row.marked = info.server == m_main.EditServer.text() && info.port == m_main.SpinPort.value();
    return row;
}

void TAutoDestDlg::BitBtn2Click() {
    if (SelectedRow < 0 || SelectedRow >= rowCount()) return;
    const TDestInfo& info = m_destinations[size_t(SelectedRow)].info;
    m_main.EditServer.setText(info.server);
    m_main.SpinPort.setValue(info.port);
    emit listChanged(); // the marker moves to the chosen row
    m_dialogs.showMessage(m_messages.text("MSG_AUTODEST_FILLED"));
}

} // namespace kz
