#pragma once
// Congestion detection ("混雑検出"): the destinations of "Destinations.ini" (one host:port per
// line), how many listen on each according to the directory list, a colour per row by that total,
// and "自動入力", which copies the selected row into the main window's server and port.
//
// Threads: main thread only, except the scan job (`KThdComp1`). The job gets its input (the list's
// address and the lookup of the destination lines, which never changes after loading) before it
// starts and leaves its findings for the main thread, which adds them to the totals when the job
// has ended. Totals are zeroed on the main thread before the job starts.
#include "core/httpjob.h"
#include "settings/autodestform.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <functional>
#include <vector>

namespace kz {

class IDialogs;
class TMainForm;
class TMessages;

// The message shown instead of a scan while no directory list is configured.
inline constexpr const char* kNoDirectoryMessage = "MSG_NO_DIRECTORY_LIST";

// Row colours (0xRRGGBB), by the total listeners of a destination.
inline constexpr uint32_t kJamAqua = 0x00FFFF;   // 0: completely free (or down)
inline constexpr uint32_t kJamWhite = 0xFFFFFF;  // up to 1500
inline constexpr uint32_t kJamYellow = 0xFFFF00; // 1501 to 1800
inline constexpr uint32_t kJamRed = 0xFF0000;    // above 1800
uint32_t CongestionColor(qint64 total);

// Destinations are a short fixed list; a file beyond these bounds is not a destination list.
inline constexpr qint64 kMaxDestinationsFileBytes = 256 * 1024;
inline constexpr int kMaxAutoDestinations = 1000;

struct TDestInfo {
    QString server;
    int port = 0;
    qint64 total = 0; // current listeners found on this destination at the last scan
    int count = 0;    // broadcasts found on it at the last scan
};

// One line of "Destinations.ini" with what it names.
struct TDestinationLine {
    QString line; // as written, without surrounding blanks: the directory's records are matched to it
    TDestInfo info;
};

// The destinations of the file's text, in order: each line is split at every ":"; a line with
// fewer than two fields is dropped, field 0 is the server, field 1 the port (0 when it is not an
// integer), further fields stay in the line unused. At most kMaxAutoDestinations.
std::vector<TDestinationLine> ParseDestinations(const QString& text);
// The file at `path` (UTF-8, or CP932 from older installs); empty when it is missing, unreadable
// or larger than kMaxDestinationsFileBytes.
std::vector<TDestinationLine> LoadDestinations(const QString& path);

// One row of the list view, as the window draws it.
struct TAutoDestRow {
    QString server;
    QString port;
    QString total;       // empty while no directory list is configured
    uint32_t color = 0;  // 0: no colour (no directory list configured)
    bool marked = false; // the main window's server and port
};

// TAutoDestDlg: congestion detection, UI-free (names table in docs/ARCHITECTURE.md)
class TAutoDestDlg : public QObject {
    Q_OBJECT
public:
    TAutoDestDlg(TAutoDestDlgForm& form, TMainForm& mainForm, const TMessages& messages, IDialogs& dialogs,
                 QObject* parent = nullptr);
    ~TAutoDestDlg() override;

    // The full address of the directory list; empty (or unset) when none is configured.
    std::function<QString()> ListURL;

    // ---- handlers ----
    // Loads "Destinations.ini" of the program folder (once, at program start).
    void FormCreate(const QString& programFolder);
    // Every showing starts a scan.
    void FormShow() { startScan(); }
    // "再スキャン".
    // Button1: the rescan button (names table in docs/ARCHITECTURE.md)
    void Button1Click() { startScan(); }
    // "自動入力": the selected row's server and port into the main window.
    void BitBtn2Click();

    // ---- the list ----
    int rowCount() const { return int(m_destinations.size()); }
    // ListView1: the destinations list (names table in docs/ARCHITECTURE.md)
    TAutoDestRow ListView1Data(int index) const;
    const std::vector<TDestinationLine>& destinations() const { return m_destinations; }
    // The selected row; -1: none. The window keeps it; a finished scan clears it.
    int SelectedRow = -1;
    // A scan was started against a configured directory list (the rows then carry colours).
    bool hasDirectory() const { return m_hasDirectory; }

    // KThdComp1: the congestion scan (names table in docs/ARCHITECTURE.md)
    THttpJob KThdComp1{TJobPriority::Normal};

signals:
    // The rows, the marker or the selection changed: the window draws the list again.
    void listChanged();

private:
    void startScan();
    void KThdComp1Execute(THttpJob& job);
    // Adds one finding of the scan to its destination (main thread).
    void KThdComp1Synchronize(int line, int listeners);
    void scanEnded();

    TAutoDestDlgForm& m_form;
    TMainForm& m_main;
    const TMessages& m_messages;
    IDialogs& m_dialogs;
    std::vector<TDestinationLine> m_destinations;
    // Case-folded line → index of its first occurrence; read by the job, written only at FormCreate.
    QHash<QString, int> m_lineIndex;
    bool m_hasDirectory = false;
    // The job's input and output: written before the start, read after the end.
    struct Job {
        QString url;
        std::vector<std::pair<int, int>> findings; // (line index, current listeners)
    } m_job;
};

} // namespace kz
