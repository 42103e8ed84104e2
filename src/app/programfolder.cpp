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

// The feed page's templates: a folder seeded before they shipped gets them at its next start.
const char* const kFeedTemplates[] = {"RSSData/header.html", "RSSData/item.html"};

// The files the program ships: a portable program's folder also holds the DJ's own files
// (settings, presets, feeds, the playlist, recordings), which another folder must never inherit.
bool isShippedData(const QString& relativePath) {
    if (relativePath.startsWith(QLatin1String("help/"))) return !relativePath.endsWith(QLatin1String(".dat"));
    // Of the feed folder only the templates: the subscriptions and caches are the DJ's own.
    for (const char* name : kFeedTemplates)
        if (relativePath == QLatin1String(name)) return true;
    if (relativePath.contains(u'/')) return false;
    if (relativePath.endsWith(QLatin1String(".lng"), Qt::CaseInsensitive)) return true;
    for (const char* name :
         {"Empty.ini", "Genre.ini", "Servers.ini", "MountDictionary.ini", "Destinations.ini"})
        if (relativePath == QLatin1String(name)) return true;
    return false;
}

// Fills a new folder with the shipped files.
void seedFrom(const QString& shipped, const QString& target) {
    QDirIterator it(shipped, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        const QString relative = QDir(shipped).relativeFilePath(source);
        if (!isShippedData(relative)) continue;
        const QString destination = target + relative;
        if (QFileInfo::exists(destination)) continue;
        QDir().mkpath(QFileInfo(destination).path());
        QFile::copy(source, destination);
    }
}

} // namespace

QString ResolveProgramFolder(const QString& home, const QString& executableFolder, QString* error) {
    QString folder;
    if (!home.isEmpty())
        folder = home;
    else if (QFileInfo::exists(executableFolder + QStringLiteral("/Empty.ini")))
        return withSlash(executableFolder);
    else if (const QString env = qEnvironmentVariable("KAZAGURU_HOME"); !env.isEmpty())
        folder = env;
    else
        folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                 QStringLiteral("/kazaguru");

    folder = withSlash(folder);
    // Seeded once, when the folder comes into being (or is there but empty): what the DJ deleted
    // later stays deleted.
    const QDir existing(folder);
    const bool isNew =
        !existing.exists() || existing.isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    if (!QDir().mkpath(folder)) {
        if (error) *error = QStringLiteral("Cannot create the program folder %1").arg(folder);
        return {};
    }
    // The shipped data lies beside a portable program, or in ../share/kazaguru of an installed one.
    const QString shipped = QFileInfo::exists(executableFolder + QStringLiteral("/Empty.ini"))
                                ? withSlash(executableFolder)
                                : withSlash(executableFolder + QStringLiteral("/../share/kazaguru"));
    if (isNew && QFileInfo(shipped).isDir() && shipped != folder)
        seedFrom(shipped, folder);
    else if (QFileInfo(shipped).isDir() && shipped != folder)
        for (const char* name : kFeedTemplates) {
            const QString target = folder + QLatin1String(name);
            if (QFileInfo::exists(target) || !QFileInfo::exists(shipped + QLatin1String(name))) continue;
            QDir().mkpath(QFileInfo(target).path());
            QFile::copy(shipped + QLatin1String(name), target);
        }
    return folder;
}

} // namespace kz
