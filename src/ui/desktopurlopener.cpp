#include "ui/desktopurlopener.h"

#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace kz {

bool TDesktopUrlOpener::openUrl(const QString& url) {
    const QString xdgOpen = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (xdgOpen.isEmpty()) return QDesktopServices::openUrl(QUrl(url, QUrl::StrictMode));
    // Started and forgotten, xdg-open's "no application for this" would go unseen: its exit
    // status is watched. A handler that stays in the foreground keeps it running; that is fine.
    auto* process = new QProcess(this);
    connect(process, &QProcess::finished, this, [this, process, url](int code, QProcess::ExitStatus status) {
        process->deleteLater();
        if ((code != 0 || status != QProcess::NormalExit) && failedLater) failedLater(url);
    });
    process->setProgram(xdgOpen);
    process->setArguments({url});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    process->start();
    if (process->waitForStarted(2000)) return true;
    process->deleteLater();
    return QDesktopServices::openUrl(QUrl(url, QUrl::StrictMode));
}

} // namespace kz
