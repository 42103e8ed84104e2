/*
 * Checks an address with IsOpenableUrl, then starts xdg-open on it detached.
 */
#include "platform/xdgurlopener.h"

#include <QProcess>

namespace kz {

bool TXdgUrlOpener::openUrl(const QString& url) {
    if (!IsOpenableUrl(url, m_helpFolder)) return false;
    return QProcess::startDetached(QStringLiteral("xdg-open"), {url});
}

} // namespace kz
