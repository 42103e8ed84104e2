#pragma once
#include <QString>
#include <QStringList>

namespace kz {

// The program folder: `home` when given; else the executable's folder when it holds "Empty.ini"
// (a portable install); else $KAZAGURU_HOME; else $XDG_DATA_HOME/kazaguru (~/.local/share/kazaguru),
// created and seeded from the shipped data on first use (once: only a folder that did not exist
// or was empty is seeded, and only with shipped files, never another folder's settings). Returns the folder
// with a trailing "/", or empty with `error` set.
QString ResolveProgramFolder(const QString& home, const QString& executableFolder, QString* error);

} // namespace kz

namespace kz {

// One program per program folder: two on the same folder would each save their own settings over
// the other's. The lock is a file "kazaguru.lock" in the folder, held with flock(2) for the
// program's life (the system lets go of it when the program ends, however it ends) and holding
// the holder's PID and process start time for the refusal to name, and for file systems without
// flock to tell a live holder from a dead one whose PID was given to another process.
//
// Threads: main thread only.
class TProgramFolderLock {
public:
    TProgramFolderLock() = default;
    ~TProgramFolderLock(); // lets go, leaving an empty file behind
    TProgramFolderLock(const TProgramFolderLock&) = delete;
    TProgramFolderLock& operator=(const TProgramFolderLock&) = delete;

    // Takes the folder (ending with "/"). False with *error naming the holder's PID when another
    // program has it. A folder where the lock file cannot be made (read-only) is not locked, and
    // that is no error: nothing can be saved there either.
    bool lock(const QString& folder, QString* error);
    bool locked() const { return m_fd >= 0; }

    static constexpr const char* kFileName = "kazaguru.lock";

private:
    int m_fd = -1;
};

// Removes the temporary files that saves interrupted by a crash or a power cut left in the folder
// (only those of the files the program saves there). Call once the folder is locked. Returns the
// names removed.
QStringList RemoveInterruptedSaves(const QString& folder);

} // namespace kz
