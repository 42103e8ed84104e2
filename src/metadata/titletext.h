#pragma once
// One line of now-playing text, the same for every source: what a file, a URL, a window or a
// player hands over becomes a title a listener's player can show.
#include <QByteArray>
#include <QString>

namespace kz {

// The servers cut a title beyond this many characters; we cut first, at a character boundary.
inline constexpr int kMaxTitleChars = 255;

// Surrounding blanks and line breaks dropped, inner line breaks (CR LF, LF, CR) as " / ", control
// and byte-order-mark characters removed, at most kMaxTitleChars characters.
QString NormalizeTitle(const QString& text);
// Bytes from a file or a URL: a byte-order mark, else valid UTF-8, else Shift_JIS; then normalised.
QString DecodeTitleBytes(const QByteArray& bytes);
// "Artist - Title", or the one that is not empty (untagged files, web radio).
QString JoinArtistTitle(const QString& artist, const QString& title);

} // namespace kz
