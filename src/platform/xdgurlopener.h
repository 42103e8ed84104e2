#pragma once
// Opens addresses with the desktop's handler through xdg-open, after IsOpenableUrl allowed them.
// The address goes to xdg-open as its only argument, never through a shell.
//
// Threads: the main thread (it starts a process).
#include "core/urlopener.h"

namespace kz {

class TXdgUrlOpener final : public IUrlOpener {
public:
    // helpFolder: the only folder whose files may be opened.
    explicit TXdgUrlOpener(QString helpFolder) : m_helpFolder(std::move(helpFolder)) {}
    // False when the address is refused or xdg-open cannot be started; the handler runs detached.
    bool openUrl(const QString& url) override;

private:
    QString m_helpFolder;
};

} // namespace kz
