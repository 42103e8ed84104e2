#include "metadata/nowplaying.h"

#include "broadcast/broadcaster.h"
#include "core/dialogs.h"
#include "core/httpclient.h"
#include "metadata/messenger.h"
#include "metadata/metadatasender.h"
#include "metadata/titletext.h"
#include "settings/controlmodel.h"
#include "settings/messages.h"

#include <QFile>
#include <QFileInfo>

namespace kz {
namespace {

QString joined(const TPlayerTrack& track) {
    return JoinArtistTitle(track.artist, track.title);
}

// [Meta] Players as the list the platform takes.
QStringList playerParts(const QString& setting) {
    QStringList parts;
    for (const QString& part : setting.split(u',', Qt::SkipEmptyParts))
        if (!part.trimmed().isEmpty()) parts << part.trimmed();
    return parts;
}

} // namespace

TNowPlaying::TNowPlaying(TControlModel& model, const TMessages& messages, IDialogs& dialogs,
                         const TBroadcaster& broadcaster, TMetadataSender& sender, QObject* parent)
    : QObject(parent), m_model(model), m_messages(messages), m_dialogs(dialogs), m_broadcaster(broadcaster),
      m_sender(sender), m_now([] { return QDateTime::currentDateTime(); }) {
    KThdComp3.setExecute([this](TKThdComp& job) { m_fetched = FetchCustomUrl(m_fetchUrl, job.stopFlag()); });
    KThdComp3.setOnTerminate([this] { customUrlFetched(); });
}

TNowPlaying::~TNowPlaying() = default;

void TNowPlaying::setPlatform(IMediaPlayers* players, IWindowTitles* windows) {
    m_players = players;
    m_windows = windows;
    if (m_players)
        m_players->setAnnouncementHandler([this](const TPlayerTrack& track) {
            MessengerTitle = track.title;
            MessengerArtist = track.artist;
        });
}

void TNowPlaying::Timer3Timer() {
    if (m_players) {
        const QStringList parts = playerParts(m_model.Form1.EditMetaPlayers.text());
        if (parts != m_playerParts) m_players->setPlayerFilter(m_playerParts = parts);
    }
    const QString text = GetMetaInfo();
    if (m_model.Form1.SelectMetaSource.itemIndex() == msManual) return;
    apply(text);
}

void TNowPlaying::apply(const QString& text) {
    TMainForm& f = m_model.Form1;
    if (text == f.EditMetaData.text()) return;
    f.EditMetaData.setText(text);
    if (!f.ButtonSendMetaAuto.down()) return;
    if (!text.isEmpty()) {
        m_sender.SendMeta();
        return;
    }
    // The source reads nothing (the player quit or stopped, the window or file went): listeners
    // see the programme rather than a song that has ended or a blank. The DJ can still send an
    // empty title with the send button.
    const QString programme = ProgrammeTitle();
    if (!programme.isEmpty()) m_sender.SendSong(programme);
}

QString TNowPlaying::ProgrammeTitle() const {
    const TMainForm& f = m_model.Form1;
    if (!f.EditTitle.text().trimmed().isEmpty()) return f.EditTitle.text().trimmed();
    // Without a title the stream is known by its mount point.
    QString mount = f.EditMount.text().trimmed();
    while (mount.startsWith(u'/'))
        mount.remove(0, 1);
    return mount;
}

void TNowPlaying::SelectMetaSourceClick() {
    if (m_model.Form1.SelectMetaSource.itemIndex() == msMessenger)
        m_dialogs.showMessage(m_messages.text("MSG_USES_MESSENGER"));
}

void TNowPlaying::Button1Click() {
    TEdit& file = m_model.CustomMetaDataDlg.EditFile;
    const QString folder = file.text().isEmpty() ? QString() : QFileInfo(file.text()).absolutePath();
    if (const auto chosen =
            m_dialogs.chooseFile(QString(), folder, QStringLiteral("All Files(*.*)|*.*"), false))
        file.setText(*chosen);
}

bool TNowPlaying::MessengerMessage(const QString& text) {
    const auto track = ParseMessengerText(text);
    if (!track) return false;
    MessengerTitle = track->title;
    MessengerArtist = track->artist;
    return true;
}

QString TNowPlaying::GetMetaInfo() {
    if (m_broadcaster.SocketErrorSeen) return {};
    return NormalizeTitle(rawReading());
}

QString TNowPlaying::rawReading() {
    try {
        switch (m_model.Form1.SelectMetaSource.itemIndex()) {
        case msInternal:
            if (InternalTrack)
                if (const auto track = InternalTrack()) return joined(*track);
            return {};
        case msMessenger:
            return MessengerTitle.isEmpty() ? QString() : joined({MessengerTitle, MessengerArtist});
        case msWindowTitle:
            return windowTitle(m_model.Form1.EditMetaWindowClass.text());
        case msPlayer:
            if (m_players)
                if (const auto track = m_players->currentTrack()) return joined(*track);
            return {};
        case msCustom:
            return customReading();
        default:
            return {};
        }
    } catch (const std::exception&) {
        return {};
    }
}

QString TNowPlaying::customReading() {
    if (CustomDialogShown) return {};
    const TCustomMetaDataDlgForm& dlg = m_model.CustomMetaDataDlg;
    if (dlg.RadioURL.checked()) {
        // The field changes only when a fetch has ended; one fetch starts on the first tick of
        // each half-minute slot of the local clock.
        const qint64 slot = m_now().toSecsSinceEpoch() / 30;
        if (slot != m_lastUrlSlot && !KThdComp3.running()) {
            m_lastUrlSlot = slot;
            m_fetchUrl = dlg.EditURL.text();
            KThdComp3.start();
        }
        return m_model.Form1.EditMetaData.text();
    }
    if (dlg.RadioFile.checked()) return ReadCustomFile(dlg.EditFile.text());
    if (dlg.RadioWindowClass.checked()) return windowTitle(dlg.EditWindowClass.text());
    return {};
}

QString TNowPlaying::windowTitle(const QString& className) const {
    if (!m_windows || className.trimmed().isEmpty()) return {};
    return m_windows->titleOfClass(className.trimmed()).value_or(QString());
}

std::optional<QString> TNowPlaying::FetchCustomUrl(const QString& url, const std::atomic<bool>* abort) {
    THttpRequest request;
    request.url = url.trimmed().toUtf8();
    request.abort = abort;
    request.maxBodyBytes = kMaxCustomFileBytes;
    const THttpResponse response = HttpRequest(request);
    // An error page or a cut body is no title.
    if (!response.ok() || response.truncated) return std::nullopt;
    return DecodeTitleBytes(response.body);
}

void TNowPlaying::customUrlFetched() {
    // A failed fetch leaves the field and the title on air as they are.
    if (!m_fetched) return;
    CustomURLText = *m_fetched;
    const TCustomMetaDataDlgForm& dlg = m_model.CustomMetaDataDlg;
    // The DJ may have moved on while the fetch ran.
    if (m_model.Form1.SelectMetaSource.itemIndex() != msCustom || !dlg.RadioURL.checked() ||
        CustomDialogShown || m_broadcaster.SocketErrorSeen)
        return;
    apply(CustomURLText);
}

QString TNowPlaying::ReadCustomFile(const QString& path) {
    const QFileInfo info(path);
    // A FIFO or a device would block the window or never end.
    if (path.isEmpty() || !info.isFile()) return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return DecodeTitleBytes(file.read(kMaxCustomFileBytes));
}

} // namespace kz
