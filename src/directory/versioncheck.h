#pragma once
// The check for a newer version: the version file on the author's site holds the number of the
// newest published version. It runs once at start (unless the DJ turned that off) and when the DJ
// asks from the menu (`C1`). A newer version offers the download page; the DJ's answer decides
// whether the start-up check runs again next time. Without a version-file address in the settings
// nothing is ever requested.
//
// Threads: the handlers and the outcome on the main thread; the request on the job's thread
// (`KThdComp4`), with its input fixed before the start and its result read after the end.
#include "core/httpjob.h"

#include <QString>
#include <functional>
#include <optional>

namespace kz {

class IDialogs;
class TControlModel;
class TMessages;

// The language key of the text shown when a check the DJ asked for could not be made.
inline constexpr const char* kMsgVersionCheckFailed = "MSG_VERCHECK_FAILED";
// Where the download page lies on the author's site, beside the version file.
inline constexpr const char* kDownloadPagePath = "/?software.php#kazaguru2";
// A version file is one short number; anything longer is not one.
inline constexpr qint64 kMaxVersionFileBytes = 256;

// A published version number: digits, at most one point, digits ("1.30"), surrounding blanks and
// line breaks ignored, read in the C locale whatever the desktop's. Nothing for any other text.
struct TVersionNumber {
    QString text; // as published, trimmed: safe to show
    double value = 0;
};
std::optional<TVersionNumber> ParseVersionText(const QString& text);

// The download page on the same site as the version file ("scheme://host[:port]" + the page), or
// empty when the address has no host.
QString DownloadPageFor(const QString& versionFileUrl);

class TVersionCheck {
public:
    TVersionCheck(TControlModel& model, const TMessages& messages, IDialogs& dialogs);
    ~TVersionCheck();

    // ---- seams ----
    // The version-file address from the settings; empty: no check at all.
    std::function<QString()> VersionFileURL;
    // Hands the download page to the desktop's browser.
    std::function<bool(const QString&)> OpenUrl;
    // The program's own version.
    QString ProgramVersion = QStringLiteral("1.25");

    // ---- handlers ----
    // The start-up step: a test version ("b" in its number) never checks at start; otherwise the
    // check runs unless the DJ turned it off. Also greys out `C1` when no address is configured.
    void StartupCheck();
    // `C1`: the check the DJ asked for; it always ends with a message.
    // C1: the menu item that checks for updates (names table in docs/ARCHITECTURE.md)
    void C1Click();

    // True when the DJ asked for the check from the menu.
    bool VersionCheckAsked = false;
    // KThdComp4: the version check (names table in docs/ARCHITECTURE.md)
    THttpJob KThdComp4{TJobPriority::Normal};

private:
    void KThdComp4Execute(THttpJob& job);
    void finished();

    TControlModel& m_model;
    const TMessages& m_messages;
    IDialogs& m_dialogs;
    // The job's input and output: written before the start, read after the end.
    struct Job {
        QString url;
        bool reached = false; // a complete 2xx answer within the size bound
        QString body;
    } m_job;
};

} // namespace kz
