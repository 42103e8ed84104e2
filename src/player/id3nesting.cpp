/*
 * Measures how deeply an ID3v2.3/2.4 tag nests CHAP and CTOC frames, and fetches the raw tag bytes
 * from the start of a file or from a WAV file's "id3 " chunk. Id3ChapterDepth walks frames with an
 * explicit stack of levels instead of recursion. Each chapter or table of contents whose frames
 * follow its own fields pushes those frames as a level one deeper. LeadingId3Tag supplies the
 * bytes that Id3ChapterDepth measures.
 */
#include "player/id3nesting.h"

#include <QFile>
#include <QString>

#include <vector>

namespace kz {
namespace {

constexpr int kHeaderBytes = 10;

// Seven bits per byte, so bytes 00 00 02 01 give (2 << 7) | 1 = 257.
quint32 synchsafe(const char* p) {
    return (quint32(uchar(p[0]) & 0x7f) << 21) | (quint32(uchar(p[1]) & 0x7f) << 14) |
           (quint32(uchar(p[2]) & 0x7f) << 7) | (quint32(uchar(p[3]) & 0x7f));
}

quint32 bigEndian(const char* p) {
    return (quint32(uchar(p[0])) << 24) | (quint32(uchar(p[1])) << 16) | (quint32(uchar(p[2])) << 8) |
           quint32(uchar(p[3]));
}

// RIFF chunk sizes are little-endian, unlike ID3's big-endian v2.3 sizes.
quint32 littleEndian(const char* p) {
    return (quint32(uchar(p[3])) << 24) | (quint32(uchar(p[2])) << 16) | (quint32(uchar(p[1])) << 8) |
           quint32(uchar(p[0]));
}

// The first byte after the NUL-terminated text at `at`, or -1 when it does not end before `end`.
qint64 afterText(const QByteArray& data, qint64 at, qint64 end) {
    const qsizetype nul = data.indexOf('\0', at);
    return nul < 0 || nul >= end ? -1 : nul + 1;
}

} // namespace

int Id3ChapterDepth(const QByteArray& tag, int limit) {
    if (tag.size() < kHeaderBytes || !tag.startsWith("ID3")) return 0;
    const int version = uchar(tag[3]);
    if (version != 3 && version != 4) return 0; // 2.2 has no chapters
    qint64 start = kHeaderBytes;
    if (uchar(tag[5]) & 0x40) { // an extended header
        if (tag.size() < start + 4) return 0;
        // A v2.3 extended header's size leaves out its own four size bytes, hence the +4; a v2.4
        // size counts them.
        const quint32 size =
            version == 4 ? synchsafe(tag.constData() + start) : bigEndian(tag.constData() + start) + 4;
        start += size;
    }
    // Bytes 6..9 hold the tag size after the 10-byte header; the end is cut to the bytes actually
    // present.
    const qint64 end = std::min<qint64>(tag.size(), kHeaderBytes + qint64(synchsafe(tag.constData() + 6)));

    // The frames of one level, from `at` to `end`, at `depth`; a chapter's frames are a level below.
    struct Level {
        qint64 at;
        qint64 end;
        int depth;
    };
    std::vector<Level> pending{{start, end, 0}};
    int deepest = 0;
    while (!pending.empty()) {
        Level level = pending.back();
        pending.pop_back();
        while (level.at + kHeaderBytes <= level.end) {
            const char* frame = tag.constData() + level.at;
            if (frame[0] == '\0') break; // padding
            const qint64 size = version == 4 ? synchsafe(frame + 4) : bigEndian(frame + 4);
            const qint64 body = level.at + kHeaderBytes;
            // A zero size or a frame running past its level ends that level; its remaining frames
            // are not read.
            if (size <= 0 || body + size > level.end) break;
            const QByteArray id(frame, 4);
            qint64 inner = -1;
            if (id == "CHAP") {
                const qint64 afterId = afterText(tag, body, body + size);
                // After the element ID come 16 bytes of start time, end time, start offset and end
                // offset.
                if (afterId >= 0) inner = afterId + 16; // start and end times and offsets
            } else if (id == "CTOC") {
                qint64 at = afterText(tag, body, body + size);
                // A flags byte, then the entry count, then that many NUL-terminated child IDs; any
                // child frames follow.
                if (at >= 0 && at + 2 <= body + size) {
                    const int entries = uchar(tag[at + 1]);
                    at += 2;
                    for (int i = 0; i < entries && at >= 0; ++i)
                        at = afterText(tag, at, body + size);
                    inner = at;
                }
            }
            if (inner >= 0 && inner < body + size) {
                const int depth = level.depth + 1;
                deepest = std::max(deepest, depth);
                // Stops as soon as the limit is passed, so an absurdly deep tag costs no more
                // work.
                if (deepest > limit) return limit + 1;
                pending.push_back({inner, body + size, depth});
            }
            level.at = body + size;
        }
    }
    return deepest;
}

QByteArray LeadingId3Tag(const QString& path, qint64 maxBytes) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray head = file.read(12);
    if (head.startsWith("ID3") && head.size() >= kHeaderBytes) {
        file.seek(0);
        return file.read(std::min<qint64>(maxBytes, kHeaderBytes + qint64(synchsafe(head.constData() + 6))));
    }
    if (head.size() < 12 || !head.startsWith("RIFF") || head.mid(8, 4) != "WAVE") return {};
    // The chunks of a WAV file, each an id, a little-endian size and the data (padded to even).
    qint64 at = 12;
    // At most 1024 chunks are visited, and a failed seek also ends the walk.
    for (int chunk = 0; chunk < 1024 && file.seek(at); ++chunk) {
        const QByteArray chunkHeader = file.read(8);
        if (chunkHeader.size() < 8) break;
        const qint64 size = littleEndian(chunkHeader.constData() + 4);
        if (chunkHeader.startsWith("id3 ") || chunkHeader.startsWith("ID3 "))
            return file.read(std::min(maxBytes, size));
        // Odd-sized chunks carry a pad byte: a 5-byte chunk at 12 puts the next one at 26.
        at += 8 + size + (size & 1);
    }
    return {};
}

} // namespace kz
