#include "app/desktopservices.h"

#include "app/form1.h"

#include <QUrl>

namespace kz {

namespace {
const QString kPlayerName = QStringLiteral("kazaguru");
} // namespace

// The internal player answers on the bus under its own name; it is never a now-playing source.
TDesktopServices::TDesktopServices()
    : m_players(QDBusConnection::sessionBus(), QStringLiteral("org.mpris.MediaPlayer2.") + kPlayerName) {}

TDesktopServices::~TDesktopServices() = default;

void TDesktopServices::attach(TForm1& form) {
    form.NowPlaying.setPlatform(&m_players, &m_windows);
    m_commands = std::make_unique<TRemoteCommands>(form);
    m_server = std::make_unique<TControlServer>([this](const TControlRequest& request) {
        const TRemoteReply reply = m_commands->run(request.command, request.argument);
        return TControlReply{reply.ok, reply.text, reply.usage};
    });
    QObject::connect(&form, &TForm1::remoteEvent, m_server.get(),
                     [this](const QString& text) { m_server->raiseEvent(text); });
    // The player on the bus: without a bus, or with another program's player of our name, the
    // program runs without it (nothing to tell the DJ: media keys simply reach the other one).
    m_mpris = std::make_unique<TMprisServer>(QDBusConnection::sessionBus(), kPlayerName);
    TInternalPlayer& player = form.Player;
    // Play from a fresh start plays the selected entry, else the first; one that cannot be played
    // is said on the error display (the bus call has no room for it).
    const auto play = [&form] {
        QString error;
        if (!form.Player.playAny(&error)) form.ShowError(error);
    };
    m_mpris->onPlay = play;
    m_mpris->onPause = [&player] { player.InternalStop(); };
    m_mpris->onPlayPause = [&player, play] { player.isPlaying() ? player.InternalStop() : play(); };
    m_mpris->onStop = [&player] {
        player.InternalStop();
        player.seekSeconds(0);
    };
    m_mpris->onNext = [&player] { player.ToolIntlNextClick(); };
    m_mpris->onPrevious = [&player] { player.ToolIntlPrevClick(); };
    m_mpris->onSeek = [&player](qint64 offsetUs) {
        player.seekSeconds(player.positionSeconds() + offsetUs / 1e6);
    };
    m_mpris->onSetPosition = [&player](const QString&, qint64 us) { player.seekSeconds(us / 1e6); };
    m_mpris->positionUs = [&player] { return qint64(player.positionSeconds() * 1e6); };
    m_mpris->canRaise = [&form] { return bool(form.RaiseWindow); };
    m_mpris->onRaise = [&form] { form.RaiseWindow(); };
    QObject::connect(&player, &TInternalPlayer::trackOpened, m_mpris.get(), [this] { ++m_opened; });
    QObject::connect(&player, &TInternalPlayer::stateChanged, m_mpris.get(),
                     [this, &form] { publishPlayer(form); });
    // A list that fills makes Play possible before anything was opened.
    QObject::connect(&player, &TInternalPlayer::playListChanged, m_mpris.get(),
                     [this, &form] { publishPlayer(form); });
    QString error;
    if (!m_mpris->start(&error))
        m_mpris.reset();
    else
        publishPlayer(form);

    const QString path = ControlSocketPath(true, &error);
    if (path.isEmpty() || !m_server->listen(path, &error)) {
        form.ShowError(QStringLiteral("remote control is off for this run: %1").arg(error));
        m_server.reset();
    }
}

void TDesktopServices::publishPlayer(TForm1& form) {
    if (!m_mpris) return;
    const TInternalPlayer& player = form.Player;
    TMprisState state;
    state.status = player.isPlaying() ? QStringLiteral("Playing")
                   : player.isOpen()  ? QStringLiteral("Paused")
                                      : QStringLiteral("Stopped");
    if (player.isOpen() && player.CurrentTrackInfo) {
        const TTrackInfo& t = *player.CurrentTrackInfo;
        state.trackId = QStringLiteral("/org/kazaguru/track/%1").arg(m_opened);
        state.title = t.Title;
        state.artist = t.Artist;
        state.url = QUrl::fromLocalFile(t.FileName).toString();
        state.lengthUs = qint64(std::max(0.0, player.lengthSeconds()) * 1e6);
    }
    const int n = int(player.PlayList().size());
    state.canGoNext = player.CurrentTrack + 1 < n && player.CurrentTrack + 1 >= 0;
    state.canGoPrevious = player.CurrentTrack - 1 >= 0 && player.CurrentTrack - 1 < n;
    state.canPlay = player.isOpen() || n > 0;
    state.canPause = player.isOpen();
    m_mpris->setState(state);
}

} // namespace kz
