/*
 * Reads and writes playlist files, choosing M3U, M3U8 or PLS by the file's extension alone.
 * Reading checks the file, takes at most 16 MiB of it, decodes and splits the text into lines,
 * then hands them to the M3U or PLS parser, which resolves each entry against the playlist's
 * folder. Writing first checks every path, then renders the text for the format, encodes it, and
 * saves it in one atomic step. No state is shared between calls.
 */
#include "player/playlistfile.h"

#include "core/codepage.h"
#include "core/savefile.h"
#include "core/textfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>

namespace kz {
namespace {

// 16 << 20 is 16777216 bytes; the error message shifts it back by 20 to print 16.
constexpr qint64 kMaxPlaylistBytes = 16 << 20;
constexpr int kMaxEntries = 100000;

// Returns false so that bool callers can write "return fail(...)"; a null error pointer only drops
// the message.
bool fail(QString* error, const QString& message) {
    if (error) *error = message;
    return false;
}

// "scheme://..." with a scheme of letters, digits, "+", "-" and "." after a letter.
bool isUrl(const QString& entry) {
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*://"));
    return scheme.match(entry).hasMatch();
}

// An entry as the player opens it; empty when nothing is left of it.
QString resolveEntry(const QString& raw, const QDir& folder) {
    QString entry = raw.trimmed();
    if (entry.isEmpty()) return {};
    if (entry.startsWith(QLatin1String("file://"), Qt::CaseInsensitive))
        return QDir::cleanPath(QUrl(entry).toLocalFile());
    if (isUrl(entry)) return entry;
    // "sub\a.mp3" becomes "sub/a.mp3", but a mixed "a/b\c" keeps its backslash.
    if (entry.contains(QLatin1Char('\\')) && !entry.contains(QLatin1Char('/')))
        entry.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // absoluteFilePath leaves an absolute entry as it is and joins a relative one to the folder;
    // cleanPath then folds "..", so folder "/m" with "../x.mp3" gives "/x.mp3".
    return QDir::cleanPath(folder.absoluteFilePath(entry));
}

QStringList splitLines(const QString& text) {
    // "\r\n" is tried first at each position, so a CR LF pair counts as one break and leaves no
    // empty line between.
    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\r|\n"));
    return text.split(lineEnd);
}

std::optional<QStringList> readM3u(const QStringList& lines, const QDir& folder, QString* error) {
    QStringList paths;
    for (const QString& line : lines) {
        const QString trimmed = line.trimmed();
        // Lines starting with "#" include #EXTM3U and #EXTINF, so titles and lengths are not read
        // back; only paths come back.
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('#'))) continue;
        const QString resolved = resolveEntry(trimmed, folder);
        if (resolved.isEmpty()) continue;
        // The check comes before the append, so exactly kMaxEntries entries pass. One more fails
        // the whole read instead of cutting the list short.
        if (paths.size() >= kMaxEntries) {
            fail(error, QStringLiteral("The playlist has more than %1 entries.").arg(kMaxEntries));
            return std::nullopt;
        }
        paths << resolved;
    }
    return paths;
}

// FileN= entries of the [playlist] section (or of a file without sections) in N order; keys compare
// without case. Of two entries with the same N the first counts.
std::optional<QStringList> readPls(const QStringList& lines, const QDir& folder, QString* error) {
    // QMap keeps its keys sorted, so File3 written before File1 still comes back second.
    QMap<qint64, QString> files;
    bool inPlaylist = true; // keys before any section are taken too
    for (const QString& line : lines) {
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(QLatin1Char('['))) {
            // Any other section header stops collection until a "[playlist]" header appears again.
            inPlaylist = trimmed.compare(QLatin1String("[playlist]"), Qt::CaseInsensitive) == 0;
            continue;
        }
        // This prefix also matches keys such as "FileName="; the number parse below rejects them.
        if (!inPlaylist || !trimmed.startsWith(QLatin1String("file"), Qt::CaseInsensitive)) continue;
        const qsizetype eq = trimmed.indexOf(QLatin1Char('='));
        if (eq < 0) continue;
        bool ok = false;
        // This is the text between "file" and "="; "File12 = x" gives "12".
        const qint64 n = trimmed.mid(4, eq - 4).trimmed().toLongLong(&ok);
        if (!ok || n < 0 || files.contains(n)) continue;
        const QString resolved = resolveEntry(trimmed.mid(eq + 1), folder);
        if (resolved.isEmpty()) continue;
        if (files.size() >= kMaxEntries) {
            fail(error, QStringLiteral("The playlist has more than %1 entries.").arg(kMaxEntries));
            return std::nullopt;
        }
        files.insert(n, resolved);
    }
    return files.values();
}

// "Artist - Title", or what there is of it; the file name when there is neither.
QString displayName(const TPlaylistEntry& entry) {
    // Artist "A" with no title gives "A"; artist "A" and title "T" give "A - T".
    QString text = entry.artist.isEmpty() || entry.title.isEmpty()
                       ? entry.artist + entry.title
                       : entry.artist + QStringLiteral(" - ") + entry.title;
    // For "/m/song.live.mp3" this gives "song.live".
    if (text.isEmpty()) text = QFileInfo(entry.path).completeBaseName();
    // A line break would start a line of its own in the file.
    text.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

QString renderM3u(const QList<TPlaylistEntry>& entries, const QString& lineEnd) {
    QString text = QStringLiteral("#EXTM3U") + lineEnd;
    for (const TPlaylistEntry& e : entries) {
        // Any negative length, such as -5, is written as -1 (unknown).
        text += QStringLiteral("#EXTINF:") + QString::number(std::max(e.seconds, -1)) + QLatin1Char(',') +
                displayName(e) + lineEnd;
        text += e.path + lineEnd;
    }
    return text;
}

QString renderPls(const QList<TPlaylistEntry>& entries) {
    QString text = QStringLiteral("[playlist]\n");
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const TPlaylistEntry& e = entries[i];
        // Entries are numbered from 1, so index 0 becomes File1.
        const QString n = QString::number(i + 1);
        text += QStringLiteral("File") + n + QLatin1Char('=') + e.path + QLatin1Char('\n');
        text += QStringLiteral("Title") + n + QLatin1Char('=') + displayName(e) + QLatin1Char('\n');
        text += QStringLiteral("Length") + n + QLatin1Char('=') + QString::number(std::max(e.seconds, -1)) +
                QLatin1Char('\n');
    }
    text += QStringLiteral("NumberOfEntries=%1\nVersion=2\n").arg(entries.size());
    return text;
}

} // namespace

std::optional<TPlaylistFormat> PlaylistFormatOf(const QString& path) {
    // The suffix is lowercased, so ".M3U" matches; "list.m3u.bak" has the suffix "bak" and gives
    // nullopt.
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("m3u")) return TPlaylistFormat::M3U;
    if (suffix == QLatin1String("m3u8")) return TPlaylistFormat::M3U8;
    if (suffix == QLatin1String("pls")) return TPlaylistFormat::PLS;
    return std::nullopt;
}

std::optional<QStringList> ReadPlaylist(const QString& path, QString* error) {
    const auto format = PlaylistFormatOf(path);
    if (!format) {
        fail(error, QStringLiteral("%1 is no playlist (.m3u, .m3u8 or .pls).").arg(path));
        return std::nullopt;
    }
    const QFileInfo info(path);
    QFile file(path);
    if (!info.exists() || !info.isFile() || !file.open(QIODevice::ReadOnly)) {
        // The reason named is the first check that failed, in the same order as the test above.
        const QString why = !info.exists()   ? QStringLiteral("there is no such file")
                            : !info.isFile() ? QStringLiteral("it is no plain file")
                                             : file.errorString();
        fail(error, QStringLiteral("Cannot read the playlist %1: %2").arg(path, why));
        return std::nullopt;
    }
    // Read one byte more than allowed, so a file that grew since the check is caught too.
    const QByteArray bytes = file.read(kMaxPlaylistBytes + 1);
    // At most kMaxPlaylistBytes + 1 bytes arrive, so a file of exactly 16 MiB is still accepted.
    if (bytes.size() > kMaxPlaylistBytes) {
        fail(error,
             QStringLiteral("The playlist %1 is larger than %2 MiB.").arg(path).arg(kMaxPlaylistBytes >> 20));
        return std::nullopt;
    }
    const QStringList lines = splitLines(decodeTextFile(bytes));
    // Relative entries resolve against this folder: "/m/list.m3u" with "a.mp3" gives "/m/a.mp3".
    const QDir folder = info.absoluteDir();
    // M3U and M3U8 share one parser; only the decoding of the bytes could differ.
    return *format == TPlaylistFormat::PLS ? readPls(lines, folder, error) : readM3u(lines, folder, error);
}

bool WritePlaylist(const QString& path, const QList<TPlaylistEntry>& entries, QString* error) {
    const auto format = PlaylistFormatOf(path);
    if (!format) return fail(error, QStringLiteral("%1 is no playlist (.m3u, .m3u8 or .pls).").arg(path));
    // Every path is checked before anything is rendered, so a refusal writes nothing and the old
    // file stays.
    for (const TPlaylistEntry& e : entries) {
        if (e.path.contains(QLatin1Char('\n')) || e.path.contains(QLatin1Char('\r')))
            return fail(error,
                        QStringLiteral("A path with a line break cannot go into a playlist: %1").arg(e.path));
        // A character that CP932 cannot hold does not survive the round trip through toAnsi and
        // fromAnsi. Titles are not checked this way.
        if (*format == TPlaylistFormat::M3U && fromAnsi(toAnsi(e.path)) != e.path)
            return fail(
                error,
                QStringLiteral("%1 cannot be written in an M3U playlist (CP932); save as M3U8.").arg(e.path));
    }
    QByteArray bytes;
    switch (*format) {
    case TPlaylistFormat::M3U:
        bytes = toAnsi(renderM3u(entries, QStringLiteral("\r\n")));
        break;
    case TPlaylistFormat::M3U8:
        bytes = renderM3u(entries, QStringLiteral("\n")).toUtf8();
        break;
    case TPlaylistFormat::PLS:
        bytes = renderPls(entries).toUtf8();
        break;
    }
    // The initializer scopes reason to this statement alone.
    if (QString reason; !SaveFileAtomically(path, bytes, &reason))
        return fail(error, QStringLiteral("Cannot write the playlist %1: %2").arg(path, reason));
    return true;
}

} // namespace kz
