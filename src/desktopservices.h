#pragma once
// The desktop around the program on Linux: media players on the session bus, other programs'
// window titles, and the control channel over which other programs drive this one. Created by
// main for the program's run, with or without a window.
//
// Threads: main thread only.
#include "app/remotecommands.h"
#include "platform/controlchannel.h"
#include "platform/mprisplayers.h"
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
    TMprisPlayers m_players;
    TX11Windows m_windows;
    std::unique_ptr<TRemoteCommands> m_commands;
    std::unique_ptr<TControlServer> m_server;
};

} // namespace kz
