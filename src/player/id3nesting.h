#pragma once
// How deep an ID3v2 tag nests its chapter frames. CHAP and CTOC frames carry frames of their own,
// and TagLib reads those by calling itself once per level: a few hundred kilobytes of chapters
// inside chapters exhaust the stack. The tag reader measures the nesting first, without
// recursion, and leaves a tag that nests too deep to nobody.
//
// Threads: pure functions, any thread.
#include <QByteArray>

namespace kz {

// Deeper chapter nesting than any real file has (chapters hold titles and pictures, tables of
// contents hold chapters).
inline constexpr int kMaxId3ChapterDepth = 16;

// The deepest nesting of CHAP/CTOC frames in `tag` (a whole ID3v2 tag from its "ID3" header on),
// counted up to limit + 1. 0 for a tag without chapters, for a tag that is no ID3v2.3/2.4 tag, and
// wherever the frames stop making sense (what TagLib would not read either).
int Id3ChapterDepth(const QByteArray& tag, int limit = kMaxId3ChapterDepth);

// The ID3v2 tag a file starts with, or the one in a WAV file's "id3 " chunk; at most maxBytes.
// Empty when there is none.
QByteArray LeadingId3Tag(const QString& path, qint64 maxBytes);

} // namespace kz
