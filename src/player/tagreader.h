#pragma once
// Title, artist and length of a sound file for the internal player's playlist: the tags through
// TagLib (ID3v2, ID3v1 and APE in MP3, Xiph comments in Ogg Vorbis, Opus and FLAC, MP4 items, ASF,
// RIFF INFO and ID3v2 in WAVE), the length from the decoder the player itself uses (so MIDI gets
// one too), and the file name when there is no title.
//
// Threads: ReadTags on any thread, also on several at once (the TagLib part runs one at a time).
#include <QString>

namespace kz {

struct TTagRecord {
    QString Title;
    QString Artist;  // several artists joined with ", "
    int Seconds = 0; // whole seconds; 0 when unknown
};

// Never throws. A file that cannot be read, and one without a title, gives the file name without
// folder and extension as title. Values are taken as the tags hold them (no URL decoding). URLs are
// not opened: the name in the address stands as title.
TTagRecord ReadTags(const QString& path);

} // namespace kz
