#pragma once
// The desktop around the program on Linux: media players on the session bus, other programs'
// window titles, and the control channel over which other programs drive this one. Created by
// main for the program's run, with or without a window.
//
// Threads: main thread only.
#include "app/remotecommands.h"
#include "platform/controlchannel.h"
#include "platform/mprisplayers.h"
#include "platform/mprisserver.h"
#include "platform/x11windows.h"

#include <memory>

namespace kz {

class TForm1;

class TDesktopServices {
public:
    TDesktopServices();
    ~TDesktopServices();
    // Connects the now-playing sources and starts listening for remote commands. When another
    // program owns the control socket this one runs without remote control and says so.
    void attach(TForm1& form);

private:
    // The internal player as media keys and playerctl see it.
    void publishPlayer(TForm1& form);

    TMprisPlayers m_players;
    std::unique_ptr<TMprisServer> m_mpris;
    int m_opened = 0; // tracks opened so far: each its own track id
    TX11Windows m_windows;
    std::unique_ptr<TRemoteCommands> m_commands;
    std::unique_ptr<TControlServer> m_server;
};

} // namespace kz
