#pragma once
// TOggChainState: what the three Ogg encoders (Vorbis, Opus, FLAC) keep alike beside their
// library: the tags beginChain hands over until the encoding thread begins the new stream with
// them, the current stream's header pages for listeners who join late, and a serial number for
// each new logical stream. OggStreamComments makes a new stream's comment list from its tags.
//
// Threads: every member from any thread. One lock of its own guards it all and is held only to
// copy in or out, never while a library encodes or the output event runs: beginChain and
// streamHeader() never wait for a block. An encoder may call it with its own lock held (its own
// lock first; this one calls nothing else while held).
#include "broadcast/encodingsettings.h"

#include <QByteArray>
#include <QtGlobal>
#include <mutex>
#include <optional>
#include <random>
#include <vector>

namespace kz {

class TOggChainState {
public:
    // Serial numbers are drawn from lowestSerial to highestSerial, both included.
    explicit TOggChainState(quint32 lowestSerial = 1, quint32 highestSerial = 0x7FFFFFFF);
    TOggChainState(const TOggChainState&) = delete;
    TOggChainState& operator=(const TOggChainState&) = delete;

    // A new run (Prepare): waiting tags were meant for a stream that has ended, and so was its
    // header.
    void reset();

    // beginChain: replaces tags that have not been taken yet.
    void setPendingTags(const TStreamTags& tags);
    // The waiting tags, once; nothing when none wait.
    std::optional<TStreamTags> takePendingTags();
    // The run ends (Finish): no sound is left to carry waiting tags.
    void dropPendingTags();

    void setHeader(const QByteArray& header);
    QByteArray header() const;

    // A serial unlike the one drawn before it, so that a player tells a new stream, chained or
    // restarted, from the last.
    quint32 drawSerial();

private:
    mutable std::mutex m_lock;
    std::optional<TStreamTags> m_pendingTags;         // guarded by m_lock
    QByteArray m_header;                              // guarded by m_lock
    std::mt19937 m_random;                            // guarded by m_lock
    std::uniform_int_distribution<quint32> m_serials; // guarded by m_lock
    std::optional<quint32> m_lastSerial;              // guarded by m_lock
};

struct TOggComment {
    const char* name;
    QByteArray value; // UTF-8
};

// Where the ENCODER comment goes: Vorbis streams have always carried it first.
enum class TEncoderCommentPlace { First, Last };

// TITLE and ARTIST when they are not empty, and ENCODER=`encoder`, first or last.
std::vector<TOggComment> OggStreamComments(const TStreamTags& tags, const char* encoder,
                                           TEncoderCommentPlace place = TEncoderCommentPlace::Last);

} // namespace kz
