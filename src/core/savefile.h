#pragma once
// Files the program keeps between runs are replaced in one step: the new content goes into a
// temporary file beside the old one, reaches the disk, and is renamed over it. A crash or a power
// loss leaves either the old file or the new one, never a cut one; at worst a temporary file stays
// behind, which the next start removes (RemoveSaveLeftovers, once the folder is the program's own).
//
// Threads: any; two threads must not save the same path at once.
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace kz {

// Writes bytes to path as described above. The file keeps the old one's permissions; a new one
// gets 0666 less the umask. With a mode (0600 for files that may hold passwords) the file gets
// that mode whatever the old one had, from the moment the temporary file exists. False with
// *reason (the system's words) when anything failed; the old file is then untouched and no
// temporary file remains.
bool SaveFileAtomically(const QString& path, const QByteArray& bytes, QString* reason = nullptr,
                        int mode = -1);

// Whether fileName (a bare name) is the temporary file of an interrupted save of one of `saved`
// (bare names): "NAME.kzsave-XXXXXX" as written above, or "NAME.XXXXXX" as the program's saves of
// earlier versions named it (six letters with both cases in them, so that a DJ's own
// "setting.ini.backup" is never taken for one).
bool IsSaveLeftover(const QString& fileName, const QStringList& saved);

// Removes the leftovers of `saved` (paths relative to folder, "RSSData/index.ini" included) and
// returns the names removed. Call only while no other program can be saving into folder.
QStringList RemoveSaveLeftovers(const QString& folder, const QStringList& saved);

} // namespace kz
