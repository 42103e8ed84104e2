#pragma once
// The desktop's volume program (pavucontrol), started detached on one of its tabs. It is looked up
// on PATH and started with a fixed argument list: nothing the program reads from outside goes into
// the command.
//
// Threads: main thread.
namespace kz {

enum class TVolumeTab {
    PlaybackStreams = 1,
    OutputDevices = 3,
    InputDevices = 4,
};

// False when the program is not installed or could not be started.
bool StartVolumeProgram(TVolumeTab tab);

} // namespace kz
