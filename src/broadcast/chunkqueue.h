#pragma once
// A bounded queue of encoded chunks between the threads that encode and the main thread that
// sends: the producer never waits. A chunk that does not fit is dropped whole (an encoder hands
// over whole frames, or whole Ogg pages), and the drops from the first refused chunk to the next
// one that fits make one episode, told once. After an episode, and for a consumer that starts
// again (a new connection), a stream that needs its header first (Ogg) gets the header pages in
// front of the next chunk, so a decoder can begin there.
//
// Threads: push from any producer thread (or the main thread); everything else on the consumer's
// thread (the main thread). All state is guarded by m_lock, held only for moves of chunk handles.
#include <QByteArray>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

namespace kz {

class TChunkQueue {
public:
    explicit TChunkQueue(qint64 maxBytes = kDefaultMaxBytes);

    // Bytes allowed to wait; a few seconds of a fast stream.
    static constexpr qint64 kDefaultMaxBytes = 256 * 1024;

    // Producer: queues the chunk, or drops it whole when it does not fit or nobody takes chunks.
    // Never waits beyond the lock. True when queued.
    bool push(const char* data, qint64 length);

    // Consumer: the oldest chunk, or nothing.
    std::optional<QByteArray> pop();
    // Consumer: starts taking chunks (a connection is ready for them) or stops (the connection is
    // gone: what waits is thrown away and further chunks are not kept).
    void setAccepting(bool accepting);
    // Consumer: the stream's header (Ogg's first pages), put in front of the first chunk after an
    // episode of drops and after setAccepting(true). Empty: the stream needs none.
    void setRestartHeader(const QByteArray& header);
    void setMaxBytes(qint64 maxBytes);

    qint64 queuedBytes() const;
    // Chunks and bytes dropped because they did not fit, and the number of drop episodes begun.
    qint64 droppedChunks() const;
    qint64 droppedBytes() const;
    int64_t dropEpisodes() const;

private:
    mutable std::mutex m_lock;
    std::deque<QByteArray> m_chunks;
    qint64 m_queuedBytes = 0;
    qint64 m_maxBytes;
    bool m_accepting = false;
    bool m_dropping = false;    // the last chunk offered was dropped
    bool m_headerFirst = false; // the next chunk queued needs the header in front
    QByteArray m_header;
    qint64 m_droppedChunks = 0;
    qint64 m_droppedBytes = 0;
    int64_t m_episodes = 0;
};

} // namespace kz
