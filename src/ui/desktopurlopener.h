#pragma once
// Hands an address to the desktop: xdg-open, watched, so that a desktop without a handler for it
// (xdg-open ends in failure) is reported rather than lost; Qt's own desktop services where there
// is no xdg-open.
//
// Threads: main thread only.
#include "core/urlopener.h"

#include <QObject>
#include <functional>

namespace kz {

class TDesktopUrlOpener final : public QObject, public IUrlOpener {
public:
    // False when nothing could be started for the address.
    bool openUrl(const QString& url) override;
    // Called on the main thread when xdg-open, started for `url`, ends in failure.
    std::function<void(const QString& url)> failedLater;
};

} // namespace kz
