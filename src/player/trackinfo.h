#pragma once
// What the playlist and the player know of a music file.
#include <QString>

namespace kz {

struct TTrackInfo {
    QString Title;
    QString Artist;
    QString Length; // "mm:ss", more minute digits when needed ("100:00")
    QString FileName;
    QString Ext; // lower case, with its dot (".mp3")
    int Seconds = 0;
};

// "%.02d:%.02d" of whole minutes and seconds.
QString FormatLength(qint64 seconds);

// The track's tags, length and names, read from the file (never fails: see ReadTags).
TTrackInfo ReadTrackInfo(const QString& path);

} // namespace kz
