/*
 * Reads a source's header block: TOfflineHeaderReader splits bytes into lines as they arrive,
 * carrying a partial line across feed calls and counting bytes and lines against the limits; after
 * the empty line the remaining bytes go to rest. ParseOfflineSourceHeader then takes the content
 * type from the collected lines and maps it to a stream kind.
 */
#include "offline/sourceheader.h"

#include <cstring>

namespace kz {

int OfflineStreamKind(const QByteArray& contentType) {
    const QByteArray lower = contentType.toLower();
    int kind = okOther;
    if (lower.contains("aac")) kind = okAac;
    if (lower.contains("ogg")) kind = okOgg;
    if (lower.contains("mpeg")) kind = okMpeg;
    return kind;
}

TOfflineSourceHeader ParseOfflineSourceHeader(const QList<QByteArray>& lines) {
    TOfflineSourceHeader header;
    for (const QByteArray& line : lines) {
        const qsizetype colon = line.indexOf(':');
        if (colon < 0) continue;
        if (line.left(colon).compare("content-type", Qt::CaseInsensitive) != 0) continue;
        // The value keeps its leading space: "Content-Type: audio/mpeg" gives " audio/mpeg", which
        // the substring tests still match.
        header.ContentType = line.mid(colon + 1);
        break;
    }
    header.StreamKind = OfflineStreamKind(header.ContentType);
    return header;
}

TOfflineHeaderReader::Status TOfflineHeaderReader::feed(const char* data, qsizetype n) {
    if (!data || n <= 0 || m_status == Status::TooLarge) return m_status;
    if (m_status == Status::Complete) {
        m_rest.append(data, n);
        return m_status;
    }
    const char* p = data;
    const char* const end = data + n;
    while (p < end) {
        const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
        const qsizetype piece = (lf ? lf + 1 : end) - p;
        // Checked before anything is kept, with the line end counted: the 65537th byte makes the
        // reader TooLarge even in mid-line.
        if (m_consumed + piece > kMaxHeaderBytes) {
            m_status = Status::TooLarge;
            m_partial.clear();
            return m_status;
        }
        m_consumed += piece;
        if (!lf) {
            m_partial.append(p, piece);
            return m_status;
        }
        m_partial.append(p, lf - p);
        p = lf + 1;
        // Only a CR right before the LF goes, so "\r\n" alone is the empty line too.
        if (m_partial.endsWith('\r')) m_partial.chop(1);
        if (m_partial.isEmpty()) {
            m_status = Status::Complete;
            // Bytes after the empty line in this same chunk are the start of the stream.
            m_rest.append(p, end - p);
            return m_status;
        }
        // Checked before appending: 100 lines are kept and a 101st non-empty line makes the reader
        // TooLarge.
        if (m_lines.size() >= kMaxLines) {
            m_status = Status::TooLarge;
            m_partial.clear();
            return m_status;
        }
        m_lines.append(m_partial);
        m_partial.clear();
    }
    return m_status;
}

QByteArray TOfflineHeaderReader::takeRest() {
    QByteArray rest;
    // Leaves rest empty; bytes fed later fill it again.
    rest.swap(m_rest);
    return rest;
}

} // namespace kz
