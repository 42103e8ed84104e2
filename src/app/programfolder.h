#pragma once
#include <QString>

namespace kz {

// The program folder: `home` when given; else the executable's folder when it holds "Empty.ini"
// (a portable install); else $KAZAGURU_HOME; else $XDG_DATA_HOME/kazaguru (~/.local/share/kazaguru),
// created and seeded from the shipped data on first use (once: only a folder that did not exist
// or was empty is seeded, and only with shipped files, never another folder's settings). Returns the folder
// with a trailing "/", or empty with `error` set.
QString ResolveProgramFolder(const QString& home, const QString& executableFolder, QString* error);

} // namespace kz
