/*
 * Feeds the session-bus media players and the window titles into the form's now-playing feature
 * and starts a control server that passes each request to the remote commands, turning their reply
 * into success or failure. Events the form raises are pushed out through the server. If no socket
 * path is found or listening fails, the form shows the error and the server is dropped for the
 * rest of the run.
 */
#include "desktopservices.h"

#include "app/form1.h"

namespace kz {

// The internal player will answer on the bus under this name; it is the own player, never a source.
TDesktopServices::TDesktopServices() : m_players(QDBusConnection::sessionBus(), QStringLiteral("org.mpris.MediaPlayer2.kazaguru")) {}

TDesktopServices::~TDesktopServices() = default;

void TDesktopServices::attach(TForm1& form) {
    form.NowPlaying.setPlatform(&m_players, &m_windows);
    m_commands = std::make_unique<TRemoteCommands>(form);
    m_server = std::make_unique<TControlServer>([this](const TControlRequest& request) {
        const TRemoteReply reply = m_commands->run(request.command, request.argument);
        return reply.ok ? TControlReply::success(reply.text) : TControlReply::failure(reply.text);
    });
    QObject::connect(&form, &TForm1::remoteEvent, m_server.get(),
                     [this](const QString& text) { m_server->raiseEvent(text); });
    QString error;
    const QString path = ControlSocketPath(true, &error);
    if (path.isEmpty() || !m_server->listen(path, &error)) {
        form.ShowError(QStringLiteral("remote control is off for this run: %1").arg(error));
        m_server.reset();
    }
}

} // namespace kz
