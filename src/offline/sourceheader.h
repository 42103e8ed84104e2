#pragma once
// The header block that opens a source connection to the offline monitor (and the request head of
// a web client): lines up to the empty line, read within bounds, and the content type and stream
// kind the monitor takes from them. Pure functions and a plain value class; no sockets.
#include <QByteArray>
#include <QList>

namespace kz {

// What the monitor knows of a stream from its content type. The numbers are the window's own.
enum TOfflineStreamKind : int { okMpeg = 0, okOgg = 1, okAac = 2, okOther = 3 };

struct TOfflineSourceHeader {
    QByteArray ContentType; // the value as received, not trimmed; empty when no line names it
    int StreamKind = okOther;
};

// The stream kind of a content type, tested in lower case: "aac", then "ogg", then "mpeg"; a later
// test that matches wins, so "audio/mpeg-ogg" is MPEG.
int OfflineStreamKind(const QByteArray& contentType);

// The content type is the value of the first line whose name (the text before the first ":") is
// "content-type" in any case; the value is everything after that ":". The request line of the
// ねとらじ-type handshake and a SHOUTcast password line are kept among the lines but name nothing.
TOfflineSourceHeader ParseOfflineSourceHeader(const QList<QByteArray>& lines);

// Splits incoming bytes into header lines until the empty line. Lines end with LF; a CR before it
// is dropped. A peer that never ends its header is cut off at kMaxHeaderBytes or kMaxLines, so a
// broken or hostile source cannot make the monitor hold unbounded memory.
class TOfflineHeaderReader {
public:
    static constexpr qsizetype kMaxHeaderBytes = 64 * 1024; // line ends included
    static constexpr int kMaxLines = 100;                   // the empty line not counted

    enum class Status { NeedMore, Complete, TooLarge };

    // Takes the next bytes of the connection. After Complete, further bytes go to rest(); after
    // TooLarge they are ignored.
    Status feed(const char* data, qsizetype n);
    Status feed(const QByteArray& bytes) { return feed(bytes.constData(), bytes.size()); }

    Status status() const { return m_status; }
    const QList<QByteArray>& lines() const { return m_lines; }
    // Bytes that followed the empty line: the first bytes of the stream.
    const QByteArray& rest() const { return m_rest; }
    QByteArray takeRest();

private:
    Status m_status = Status::NeedMore;
    QList<QByteArray> m_lines;
    QByteArray m_partial;     // the line being read, without its end
    qsizetype m_consumed = 0; // header bytes taken so far, line ends included
    QByteArray m_rest;
};

} // namespace kz
