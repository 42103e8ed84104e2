/*
 * Replaces a file in one step by writing a randomly named file beside it, forcing that file to
 * disk, renaming it over the target and then syncing the folder so the rename also lasts.
 * Temporary names are the target's name plus ".kzsave-" and six letters, which is the pattern
 * IsSaveLeftover recognises. RemoveSaveLeftovers groups the saved paths by subfolder and deletes
 * matching regular files in each one. Every failure reports the system's message through the
 * optional reason pointer.
 */
#include "core/savefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kz {
namespace {

const QLatin1String kTempMark(".kzsave-");
constexpr int kRandomLetters = 6;

QString systemError(int code) {
    return QString::fromLocal8Bit(std::strerror(code));
}

// sizeof counts the closing NUL, so bounded(52) picks among the 52 letters only.
QString randomLetters() {
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    QString text;
    for (int i = 0; i < kRandomLetters; ++i)
        text += QLatin1Char(kLetters[QRandomGenerator::global()->bounded(int(sizeof kLetters) - 1)]);
    return text;
}

// Keeps writing after a short write and retries on EINTR; a write of zero bytes sets errno to EIO
// so the caller always reads a real error code.
bool writeAll(int fd, const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        done += n;
    }
    return true;
}

} // namespace

bool SaveFileAtomically(const QString& path, const QByteArray& bytes, QString* reason, int mode) {
    const auto fail = [&](int code) {
        if (reason) *reason = systemError(code);
        return false;
    };
    // A link is followed, so that a settings file linked from elsewhere stays where it lives.
    const QFileInfo info(path);
    // A dangling link does not exist, so the path itself is used and the rename replaces the link
    // with a regular file.
    const QString real = info.isSymLink() && info.exists() ? info.canonicalFilePath() : path;
    const QByteArray target = QFile::encodeName(real);
    QByteArray temp;
    int fd = -1;
    // O_EXCL turns a name clash into EEXIST and the loop tries another name, up to 16 times.
    // O_NOFOLLOW refuses a link planted under the temporary name. Any other error ends the save at
    // once.
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temp = QFile::encodeName(real + kTempMark + randomLetters());
        fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                    mode >= 0 ? mode_t(mode) : 0666);
        if (fd < 0 && errno != EEXIST) return fail(errno);
    }
    if (fd < 0) return fail(EEXIST);
    struct stat old {};
    // open() applies the umask to the mode, so fchmod sets an explicit mode exactly. Without one,
    // the old file's bits are copied (07777 keeps setuid, setgid and sticky); when there is no old
    // file, stat fails and the umask-reduced 0666 stays.
    const bool modeSet =
        mode >= 0 ? ::fchmod(fd, mode_t(mode)) == 0
                  : ::stat(target.constData(), &old) != 0 || ::fchmod(fd, old.st_mode & 07777) == 0;
    const bool ok = modeSet && writeAll(fd, bytes) && ::fsync(fd) == 0;
    // errno is read before close() can overwrite it; a close failure counts only when everything
    // before it succeeded, so the first error is the one reported.
    int code = ok ? 0 : errno;
    if (::close(fd) != 0 && ok) code = errno;
    if (code != 0) {
        ::unlink(temp.constData());
        return fail(code);
    }
    if (::rename(temp.constData(), target.constData()) != 0) {
        // errno is saved first because unlink may change it.
        const int renameCode = errno;
        ::unlink(temp.constData());
        return fail(renameCode);
    }
    // The rename itself reaches the disk with the folder.
    const int folder = ::open(QFile::encodeName(QFileInfo(real).absolutePath()).constData(),
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A failed folder sync is not reported: the new file is already in place under its name.
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    if (reason) reason->clear();
    return true;
}

bool IsSaveLeftover(const QString& fileName, const QStringList& saved) {
    // The six letters after the dot must include at least one lower-case and one upper-case
    // letter, as the two lookaheads require. For example "setting.ini.aBcDeF" matches, while
    // "setting.ini.backup" has no upper-case letter and does not.
    static const QRegularExpression kOurs(QStringLiteral("^\\.kzsave-[A-Za-z]{6}$"));
    static const QRegularExpression kEarlier(
        QStringLiteral("^\\.(?=[A-Za-z]*[a-z])(?=[A-Za-z]*[A-Z])[A-Za-z]{6}$"));
    for (const QString& name : saved) {
        // A name only as long as the saved one is the saved file itself, not a leftover.
        if (!fileName.startsWith(name) || fileName.size() == name.size()) continue;
        const QString tail = fileName.mid(name.size());
        if (kOurs.match(tail).hasMatch() || kEarlier.match(tail).hasMatch()) return true;
    }
    return false;
}

QStringList RemoveSaveLeftovers(const QString& folder, const QStringList& saved) {
    QStringList removed;
    QStringList folders;
    for (const QString& path : saved) {
        // "RSSData/index.ini" gives the folder "RSSData" and "settings.ini" gives ".", so each
        // file's name is compared only inside its own folder.
        const QString sub = QFileInfo(path).path();
        if (!folders.contains(sub)) folders << sub;
    }
    for (const QString& sub : folders) {
        QStringList names;
        for (const QString& path : saved)
            if (QFileInfo(path).path() == sub) names << QFileInfo(path).fileName();
        const QDir dir(QDir(folder).filePath(sub));
        // Regular files only: a leftover is never a folder or a link to somewhere else.
        for (const QFileInfo& entry : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
            if (entry.isSymLink() || !IsSaveLeftover(entry.fileName(), names)) continue;
            // A file that cannot be removed is skipped silently and is not listed.
            if (QFile::remove(entry.filePath()))
                removed << (sub == QLatin1String(".") ? entry.fileName() : sub + u'/' + entry.fileName());
        }
    }
    return removed;
}

} // namespace kz
