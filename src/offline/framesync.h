#pragma once
// Where a listener who joins a running stream can start: the first MPEG audio frame, the first AAC
// ADTS frame or the first Ogg page in some received bytes, and the start plan the offline monitor
// follows for a new listener. Pure functions over bytes; no sockets, no state.
//
// A sync pattern alone is a weak sign (0xFF bytes are common in compressed audio), so an MPEG or
// ADTS candidate counts only when its header is plausible and the next frame's header follows at
// the length the first one states; an Ogg page counts only when its checksum is right.
#include <QByteArrayView>
#include <QtGlobal>

namespace kz {

struct TFrameSync {
    enum class Result {
        Found,    // a confirmed frame starts at `at`
        NeedMore, // nothing confirmed before `at`; from `at` on, more bytes would tell
        NotFound, // no frame starts in the bytes searched, whatever follows them
    };
    Result result = Result::NotFound;
    qsizetype at = -1;    // Found, NeedMore: the (candidate) frame's first byte
    qsizetype length = 0; // Found: the frame's length in bytes, header included
};

// MPEG-1, -2 and -2.5 audio, layers I to III: 11 sync bits, a version and layer that are not
// reserved, a bitrate index other than 0 (free format) and 15, a sample-rate index other than 3, an
// emphasis other than 2; the next header has the same version, layer and sample rate.
TFrameSync FindMpegAudioFrame(QByteArrayView data, qsizetype from = 0);
// AAC in ADTS framing: 12 sync bits, layer 0, a sampling-frequency index up to 12 and a frame length
// that holds at least the header; the next header has the same MPEG version, profile and sampling
// frequency.
TFrameSync FindAdtsFrame(QByteArrayView data, qsizetype from = 0);
// An Ogg page: "OggS", version 0, no unknown header flags, the whole page present and its CRC right.
TFrameSync FindOggPage(QByteArrayView data, qsizetype from = 0);

// For a confirmed Ogg page: does it open a logical stream (the beginning-of-stream flag), and is it
// one of the stream header's pages (opening the stream, or granule position 0)?
bool OggPageBeginsStream(QByteArrayView page);
bool OggPageIsStreamHeader(QByteArrayView page);

// How a listener joining at some point of the stream begins: skip `skip` of the bytes ahead of it,
// send the captured Ogg stream header first when `sendOggHeader`. `settled` is false while the
// bytes ahead end before the start could be confirmed; the plan is then the best for what is there.
struct TListenerStart {
    qsizetype skip = 0;
    bool sendOggHeader = false;
    bool settled = true;
};

// The start for a stream of the given kind (okMpeg, okOgg, okAac, okOther):
// - MPEG and AAC: the first confirmed frame; bytes with no frame in them are relayed as they are.
// - Ogg: a page that opens the stream is served from there, with no captured header (the stream's
//   own header follows). Any other page boundary gets the captured header first (when there is
//   one) and starts at the first page after the stream's header pages. Bytes with no page in them
//   get the header and are relayed as they are.
// - Other kinds start where they are.
TListenerStart PlanListenerStart(int streamKind, QByteArrayView ahead, bool haveOggHeader);

} // namespace kz
