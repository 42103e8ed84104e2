#pragma once
// Handing addresses to the desktop (a browser for a station's page, the help pages): the interface
// the forms call, and the check of what may be handed over at all. The platform layer implements
// the opener.
//
// Threads: IsOpenableUrl is a pure function for any thread; an opener belongs to the main thread.
#include <QString>

namespace kz {

class IUrlOpener {
public:
    virtual ~IUrlOpener() = default;
    // False when the address was refused or nothing could be started for it.
    virtual bool openUrl(const QString& url) = 0;
};

// True for the addresses the program may hand to the desktop: http and https with a host, and
// existing files inside helpFolder (as a path or a file: URL; ".." and symlinks may not lead out).
// Everything else is refused: other files and schemes (javascript:, data:, smb:, ...), an empty
// host, a leading '-' or space that a launcher could take for an option, control characters.
bool IsOpenableUrl(const QString& url, const QString& helpFolder);

} // namespace kz
