// Audience: Timer8 (60 s) has TListenerStats read the directory list (or the server's own
// figures); the figures land in Listeners for the status and the remote control. The congestion
// dialog reads the same list. Timer10 (1 s) keeps TListenURL's listening address; its tweet links
// to the directory page that TListenerStats found. TVersionCheck reads the version file. Nothing
// is asked of a site whose address the DJ has not set; addresses open on the desktop.
#include "app/form1.h"

#include "core/errorpath.h"
#include "core/httpclient.h"

namespace kz {

void TForm1::wireAudience() {
    ListenerStats.ListURL = [this] { return Model.DirectoryListURL; };
    ListenerStats.OpenURL = [this](const QString& url) { OpenUrl(url); };
    AutoDestDlg.ListURL = [this] { return Model.DirectoryListURL; };
    connect(&Timer8, &QTimer::timeout, this, [this] { guarded([this] { ListenerStats.Timer8Timer(); }); });
    ListenUrl.TweetIntentPrefix = [this] { return Model.TweetIntentURL; };
    ListenUrl.TweetDirectoryURL = [this] { return ListenerStats.DirectoryPageURL; };
    VersionCheck.VersionFileURL = [this] { return Model.VersionFileURL; };
    // Without a browser the DJ is told, not left waiting.
    ListenUrl.OpenUrl = VersionCheck.OpenUrl = [this](const QString& url) {
        if (m_urlOpener && m_urlOpener->openUrl(url)) return true;
        ShowError(NoBrowserText(url));
        return false;
    };
    connect(&Timer10, &QTimer::timeout, this, [this] { guarded([this] { ListenUrl.Timer10Timer(); }); });
    ListenUrl.OfflineMonitorURL = [this] { return FormOffline ? FormOffline->streamUrl() : QString(); };
    // Off air nobody listens: old figures would say otherwise.
    connect(&Broadcaster, &TBroadcaster::stopped, this, [this] {
        Listeners = {};
        ListenerStats.ClearFigures();
    });
    connect(&ListenerStats, &TListenerStats::figuresChanged, this, [this] {
        const auto& s = ListenerStats.Figures;
        Listeners = {s.current, s.total, s.max, s.listed};
    });
}

} // namespace kz
