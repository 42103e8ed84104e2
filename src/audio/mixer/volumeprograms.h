#pragma once
// The desktop's volume program, started detached on one of its tabs where it has tabs. The
// candidates are tried in kVolumePrograms' order, each looked up on PATH and started with a fixed
// argument list (no shell): nothing the program reads from outside goes into the command.
//
// Threads: main thread.
#include <QString>
#include <QStringList>

namespace kz {

enum class TVolumeTab {
    PlaybackStreams = 1,
    OutputDevices = 3,
    InputDevices = 4,
};

// The candidates by their executable names, in the order they are tried (for the error text).
extern const char* const kVolumePrograms[5];

// The executable and the arguments of the first candidate found on PATH; false when none is.
bool FindVolumeProgram(TVolumeTab tab, QString* program, QStringList* arguments);
// False when no candidate is installed or the one found could not be started.
bool StartVolumeProgram(TVolumeTab tab);

} // namespace kz
