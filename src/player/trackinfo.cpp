/*
 * Builds the playlist's TTrackInfo from ReadTags: it copies the title, artist and seconds, formats
 * the length and keeps the path and its extension.
 */
#include "player/trackinfo.h"

#include "player/tagreader.h"

#include <QFileInfo>

namespace kz {

// Negative input counts as zero. Minutes never wrap into hours, so 3725 seconds gives "62:05".
QString FormatLength(qint64 seconds) {
    seconds = std::max<qint64>(0, seconds);
    return QStringLiteral("%1:%2")
        .arg(seconds / 60, 2, 10, QChar(u'0'))
        .arg(seconds % 60, 2, 10, QChar(u'0'));
}

TTrackInfo ReadTrackInfo(const QString& path) {
    const TTagRecord tags = ReadTags(path);
    TTrackInfo info;
    info.Title = tags.Title;
    info.Artist = tags.Artist;
    info.Seconds = tags.Seconds;
    info.Length = FormatLength(tags.Seconds);
    info.FileName = path;
    const QString suffix = QFileInfo(path).suffix().toLower();
    // A name without a suffix gets an empty Ext, not a lone dot.
    info.Ext = suffix.isEmpty() ? QString() : u'.' + suffix;
    return info;
}

} // namespace kz
