#include "directory/versioncheck.h"

#include "core/codepage.h"
#include "core/dialogs.h"
#include "core/urlopener.h"
#include "settings/controlmodel.h"
#include "settings/messages.h"

#include <QLocale>
#include <QRegularExpression>
#include <QUrl>

namespace kz {

std::optional<TVersionNumber> ParseVersionText(const QString& text) {
    // Digits only: no sign, exponent, "inf" or thousands separator can slip through.
    static const QRegularExpression number(QStringLiteral("^[0-9]{1,6}(\\.[0-9]{1,6})?$"));
    const QString trimmed = text.trimmed();
    if (!number.match(trimmed).hasMatch()) return std::nullopt;
    bool ok = false;
    const double value = QLocale::c().toDouble(trimmed, &ok);
    if (!ok) return std::nullopt;
    return TVersionNumber{trimmed, value};
}

QString DownloadPageFor(const QString& versionFileUrl) {
    const QUrl url(versionFileUrl, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return {};
    return url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo)
               .toString() +
           QString::fromLatin1(kDownloadPagePath);
}

TVersionCheck::TVersionCheck(TControlModel& model, const TMessages& messages, IDialogs& dialogs)
    : m_model(model), m_messages(messages), m_dialogs(dialogs) {
    KThdComp4.setWork([this](THttpJob& job) { KThdComp4Execute(job); });
    KThdComp4.setOnDone([this] { finished(); });
}

// A check still running at shutdown is abandoned: it ends within a moment and shows nothing.
TVersionCheck::~TVersionCheck() {
    KThdComp4.cancelAndWait();
}

void TVersionCheck::StartupCheck() {
    const QString url = VersionFileURL ? VersionFileURL() : QString();
    m_model.Form1.C1.setEnabled(!url.isEmpty());
    if (ProgramVersion.contains(u'b')) m_model.SkipVersionCheck = true;
    VersionCheckAsked = false;
    if (m_model.SkipVersionCheck || url.isEmpty()) return;
    m_job = {url, false, {}};
    KThdComp4.start();
}

void TVersionCheck::C1Click() {
    const QString url = VersionFileURL ? VersionFileURL() : QString();
    if (url.isEmpty()) return; // nothing to ask; the menu item is greyed out anyway
    VersionCheckAsked = true;
    if (!KThdComp4.running()) m_job = {url, false, {}};
    KThdComp4.start(); // refused with the component's error while a check runs
}

void TVersionCheck::KThdComp4Execute(THttpJob& job) {
    THttpRequest request;
    request.url = toAnsi(m_job.url);
    request.maxBodyBytes = kMaxVersionFileBytes;
    const THttpResult result = job.fetch(request);
    m_job.reached = result.whole();
    if (m_job.reached) m_job.body = fromAnsi(result.response.body);
}

void TVersionCheck::finished() {
    const std::optional<TVersionNumber> published =
        m_job.reached ? ParseVersionText(m_job.body) : std::nullopt;
    const std::optional<TVersionNumber> own = ParseVersionText(ProgramVersion);
    if (!published) {
        // Unreachable, an error page or no number: only a DJ who asked hears of it.
        if (VersionCheckAsked) m_dialogs.showMessage(m_messages.text(kMsgVersionCheckFailed));
        return;
    }
    if (published->value <= (own ? own->value : 0)) {
        if (VersionCheckAsked) m_dialogs.showMessage(m_messages.text("MSG_NOTNEW"));
        return;
    }
    const QString text = m_messages.text("MSG_NEWSOFT").arg(published->text) + QStringLiteral("\r\n") +
                         m_messages.text("MSG_NEWSOFT2");
    // Yes opens the download page; either answer has the next start check again (the start's
    // check stays off only where setting.ini says so).
    if (m_dialogs.askYesNo(text, m_messages.text("MSG_NOTIFY"), DialogIcon::Information)) {
        if (const QString page = DownloadPageFor(m_job.url); OpenUrl && IsOpenableUrl(page, QString()))
            OpenUrl(page);
    }
    m_model.SkipVersionCheck = false;
}

} // namespace kz
