#pragma once
// Playlist files of the internal player: M3U (CP932, as older players on Japanese systems wrote
// them), M3U8 (UTF-8) and PLS, read into the entries' paths and written from the playlist.
//
// Threads: pure functions over files, any thread.
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace kz {

enum class TPlaylistFormat { M3U, M3U8, PLS };

// The format by the file's extension (".m3u", ".m3u8", ".pls", any case); nullopt for others.
std::optional<TPlaylistFormat> PlaylistFormatOf(const QString& path);

// The entries' paths in their order: relative ones made absolute against the playlist's folder, a
// Windows path ("\" and no "/") with its backslashes turned, file:// URLs turned into paths, other
// URLs (http, https, ...) kept as they are. The text is read like the program's text files (a
// byte-order mark, UTF-8, else CP932) whatever the extension says. Refused (nullopt, *error set):
// an unknown extension, a file that cannot be read, one over 16 MiB or with over 100000 entries.
std::optional<QStringList> ReadPlaylist(const QString& path, QString* error);

struct TPlaylistEntry {
    QString path;
    QString artist;
    QString title;
    int seconds = -1; // -1: unknown
};

// Writes the playlist atomically (the old file stays until the new one is complete): "#EXTM3U" and
// "#EXTINF:seconds,Artist - Title" before each path for M3U and M3U8, [playlist] with FileN, TitleN,
// LengthN, NumberOfEntries and Version=2 for PLS. M3U is CP932 with CR LF line ends; a path that
// CP932 cannot hold is refused (titles get "?" for such characters). M3U8 and PLS are UTF-8. A path
// with a line break is refused. False with *error on failure.
bool WritePlaylist(const QString& path, const QList<TPlaylistEntry>& entries, QString* error);

} // namespace kz
