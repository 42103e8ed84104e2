#include "app/programfolder.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QStandardPaths>

namespace kz {
namespace {

QString withSlash(QString path) {
    path = QDir::cleanPath(QDir(path).absolutePath());
    return path.endsWith(u'/') ? path : path + u'/';
}

// Copies the shipped files that the folder does not have yet; never overwrites the DJ's files.
void seedFrom(const QString& shipped, const QString& target) {
    QDirIterator it(shipped, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        if (QFileInfo(source).isExecutable()) continue; // the programs themselves are not data
        const QString destination = target + QDir(shipped).relativeFilePath(source);
        if (QFileInfo::exists(destination)) continue;
        QDir().mkpath(QFileInfo(destination).path());
        QFile::copy(source, destination);
    }
}

} // namespace

QString ResolveProgramFolder(const QString& home, const QString& executableFolder, QString* error) {
    QString folder;
    if (!home.isEmpty()) folder = home;
    else if (QFileInfo::exists(executableFolder + QStringLiteral("/Empty.ini"))) return withSlash(executableFolder);
    else if (const QString env = qEnvironmentVariable("KAZAGURU_HOME"); !env.isEmpty()) folder = env;
    else folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/kazaguru");

    folder = withSlash(folder);
    if (!QDir().mkpath(folder)) {
        if (error) *error = QStringLiteral("Cannot create the program folder %1").arg(folder);
        return {};
    }
    // The shipped data lies beside a portable program, or in ../share/kazaguru of an installed one.
    const QString shipped = QFileInfo::exists(executableFolder + QStringLiteral("/Empty.ini"))
                                ? withSlash(executableFolder)
                                : withSlash(executableFolder + QStringLiteral("/../share/kazaguru"));
    if (QFileInfo(shipped).isDir() && shipped != folder) seedFrom(shipped, folder);
    return folder;
}

} // namespace kz
