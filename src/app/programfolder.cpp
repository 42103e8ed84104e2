#include "app/programfolder.h"

#include "core/savefile.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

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
         {"Empty.ini", "Genre.ini", "Genre-en.ini", "Servers.ini", "MountDictionary.ini", "Destinations.ini"})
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
        // The usual cause is a file where a folder should be: say which.
        QString blocker = QDir::cleanPath(folder);
        while (!blocker.isEmpty() && blocker != u'/' && !QFileInfo::exists(blocker))
            blocker = QFileInfo(blocker).path();
        if (error && QFileInfo(blocker).isFile())
            *error = QStringLiteral("Cannot create the program folder %1: %2 is a file, not a folder")
                         .arg(folder, blocker);
        else if (error)
            *error = QStringLiteral("Cannot create the program folder %1").arg(folder);
        return {};
    }
    // The shipped data lies beside a portable program, or in ../share/kazaguru of an installed one.
    const QString shipped = QFileInfo::exists(executableFolder + QStringLiteral("/Empty.ini"))
                                ? withSlash(executableFolder)
                                : withSlash(executableFolder + QStringLiteral("/../share/kazaguru"));
    if (isNew && QFileInfo(shipped).isDir() && shipped != folder)
        seedFrom(shipped, folder);
    else if (QFileInfo(shipped).isDir() && shipped != folder) {
        for (const char* name : kFeedTemplates) {
            const QString target = folder + QLatin1String(name);
            if (QFileInfo::exists(target) || !QFileInfo::exists(shipped + QLatin1String(name))) continue;
            QDir().mkpath(QFileInfo(target).path());
            QFile::copy(shipped + QLatin1String(name), target);
        }
        // A folder that began with a setting.ini written by hand was never seeded; without a
        // language file every message of the program would be empty. One the DJ removed while
        // another stays is not brought back.
        const QStringList languages{QStringLiteral("*.lng")};
        if (QDir(folder).entryList(languages, QDir::Files).isEmpty())
            for (const QString& name : QDir(shipped).entryList(languages, QDir::Files))
                QFile::copy(shipped + name, folder + name);
    }
    return folder;
}

} // namespace kz

namespace kz {
namespace {

// The process's start in clock ticks after boot (field 22 of /proc/PID/stat); 0 when it is gone.
quint64 processStartTime(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return 0;
    const QByteArray text = stat.read(4096);
    // The command name (field 2) may hold blanks and parentheses: the fields after it are counted
    // from its last ')'.
    const qsizetype end = text.lastIndexOf(')');
    if (end < 0) return 0;
    const QList<QByteArray> fields = text.mid(end + 2).split(' ');
    return fields.size() > 19 ? fields[19].toULongLong() : 0;
}

struct THolder {
    qint64 pid = 0;
    quint64 startTime = 0;
};

THolder readHolder(int fd) {
    char buffer[64] = {};
    const ssize_t n = ::pread(fd, buffer, sizeof buffer - 1, 0);
    const QList<QByteArray> fields = QByteArray(buffer, n > 0 ? n : 0).trimmed().split(' ');
    THolder holder;
    holder.pid = fields.value(0).toLongLong();
    holder.startTime = fields.value(1).toULongLong();
    return holder;
}

bool writeHolder(int fd) {
    const qint64 pid = ::getpid();
    const QByteArray text = QByteArray::number(pid) + ' ' + QByteArray::number(processStartTime(pid)) + '\n';
    return ::ftruncate(fd, 0) == 0 && ::pwrite(fd, text.constData(), size_t(text.size()), 0) == text.size();
}

QString heldBy(const QString& folder, qint64 pid) {
    return QStringLiteral("the program folder %1 is in use by another Kazaguru program (PID %2); "
                          "close that one first, or give this one another folder with --home")
        .arg(folder, pid > 0 ? QString::number(pid) : QStringLiteral("unknown"));
}

} // namespace

TProgramFolderLock::~TProgramFolderLock() {
    if (m_fd < 0) return;
    // Emptied, not removed: a program waiting on the old file would otherwise lock a file that is
    // no longer the folder's.
    [[maybe_unused]] const int truncated = ::ftruncate(m_fd, 0);
    ::close(m_fd);
}

bool TProgramFolderLock::lock(const QString& folder, QString* error) {
    if (m_fd >= 0) return true;
    const QByteArray path = QFile::encodeName(folder + QLatin1String(kFileName));
    bool writable = true;
    int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0 && (errno == EACCES || errno == EROFS)) {
        writable = false;
        fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0 && (errno == ENOENT || errno == EACCES)) return true;
    }
    if (fd < 0) {
        if (error)
            *error = QStringLiteral("cannot lock the program folder %1: %2")
                         .arg(folder, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int code = errno;
        if (code == EWOULDBLOCK) {
            // The holder writes its PID right after it locks: a moment for a program just starting.
            THolder holder = readHolder(fd);
            for (int i = 0; i < 20 && holder.pid <= 0; ++i) {
                QThread::msleep(25);
                holder = readHolder(fd);
            }
            ::close(fd);
            if (error) *error = heldBy(folder, holder.pid);
            return false;
        }
        // A file system without flock: the PID decides, with its start time against a reused PID.
        const THolder holder = readHolder(fd);
        if (holder.pid > 0 && holder.pid != ::getpid() && holder.startTime != 0 &&
            processStartTime(holder.pid) == holder.startTime) {
            ::close(fd);
            if (error) *error = heldBy(folder, holder.pid);
            return false;
        }
    }
    if (writable) writeHolder(fd);
    m_fd = fd;
    return true;
}

QStringList RemoveInterruptedSaves(const QString& folder) {
    return RemoveSaveLeftovers(folder, {QStringLiteral("setting.ini"), QStringLiteral("presets.ini"),
                                        QStringLiteral("RSSData/index.ini"), QStringLiteral("playlist.m3u8"),
                                        QStringLiteral("sound.ini"), QStringLiteral("playbackmixer.ini")});
}

} // namespace kz
