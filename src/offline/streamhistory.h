#pragma once
// TStreamHistory: the blocks of stream the offline monitor received, kept once and shared by every
// listener. Each listener reads through its own TStreamHistory::Reader from its own position, so
// every listener gets the whole stream and none takes bytes from another.
//
// Bounds: the history holds at most `capacity` blocks. A block stays while a reader still has to
// read it; with no reader, blocks stay until the owner trims them or the capacity is reached. A
// write into a full history drops the oldest block: readers that had not finished it have a backlog
// of the whole history and are dropped with it, alone; every other reader goes on undisturbed.
//
// Threads: write on the source listener's thread; count, trimTo, readers and clear on any thread
// (the main thread's timers); attach on a web client's thread, and each Reader belongs to the thread
// that attached it, except dropped()/droppedFlag(), which any thread may read. m_lock guards the
// blocks and every reader's position. The blocks are implicitly shared QByteArrays: under m_lock a
// reader copies at most one chunk of bytes, or takes shared handles to blocks and copies outside it.
#include <QByteArray>
#include <QtGlobal>

#include <atomic>
#include <deque>
#include <list>
#include <memory>
#include <mutex>

namespace kz {

class TStreamHistory {
    struct Position {
        qint64 block = 0;  // sequence number of the block being read
        qint64 offset = 0; // bytes of that block already read
        std::atomic<bool> dropped{false};
    };

public:
    class Reader {
    public:
        ~Reader(); // detaches; the history frees what only this reader still needed
        Reader(const Reader&) = delete;
        Reader& operator=(const Reader&) = delete;

        // Up to maxBytes of the stream ahead of the reader, without moving it.
        QByteArray peek(qsizetype maxBytes) const;
        // Moves the reader forward by up to n bytes; returns how far it went.
        qint64 skip(qint64 n);
        // Copies up to n bytes from the reader's position into dest and moves on; never waits.
        // Returns 0 when nothing is ahead (or the reader was dropped).
        qint64 read(char* dest, qint64 n);
        // Blocks ahead of the reader, the one it is partly through included.
        int backlog() const;
        bool dropped() const { return m_position->dropped.load(); }
        const std::atomic<bool>& droppedFlag() const { return m_position->dropped; }

    private:
        friend class TStreamHistory;
        Reader(TStreamHistory& history, std::shared_ptr<Position> position)
            : m_history(history), m_position(std::move(position)) {}
        qint64 advance(char* dest, qint64 n); // copies into dest unless it is null
        TStreamHistory& m_history;
        std::shared_ptr<Position> m_position;
    };

    explicit TStreamHistory(int capacity);
    TStreamHistory(const TStreamHistory&) = delete;
    TStreamHistory& operator=(const TStreamHistory&) = delete;

    // Appends a copy of the n bytes as one block; n <= 0 is ignored.
    void write(const char* data, qint64 n);
    // A new reader at the start of a block: the oldest held, but at most maxBlocksBack blocks
    // before the newest end of the stream (an empty history: at the next block written).
    std::unique_ptr<Reader> attach(int maxBlocksBack);

    int count() const; // blocks held
    int readers() const;
    // Drops the oldest blocks until at most maxBlocks are left, but none that a reader still needs.
    void trimTo(int maxBlocks);
    // Frees every block; readers are dropped.
    void clear();

private:
    using Lock = std::lock_guard<std::mutex>;
    qint64 endBlock() const { return m_first + qint64(m_blocks.size()); } // m_lock held
    void dropOldest();                                                    // m_lock held
    void releaseRead();                                                   // m_lock held
    void detach(const std::shared_ptr<Position>& position);

    const int m_capacity;
    mutable std::mutex m_lock; // guards every member below and the readers' positions
    std::deque<QByteArray> m_blocks;
    qint64 m_first = 0; // sequence number of m_blocks.front()
    std::list<std::shared_ptr<Position>> m_readers;
};

} // namespace kz
