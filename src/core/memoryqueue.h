#pragma once
// A byte queue made of the blocks that were written, each read from its start to its end. The
// converters pass audio between threads through it. (The offline monitor, which serves several
// readers, keeps its stream in offline/streamhistory.h instead: every read here consumes.)
//
// Thread rules: every member may be called from any thread. Each operation runs under m_lock (a
// std::mutex) and is atomic with respect to the others, with one exception: read() lets go of
// m_lock for its one wait on an empty queue, so that a writer can fill the queue meanwhile. With
// more than one reader, the bytes of one read are contiguous only up to that wait.
#include <QByteArray>
#include <QtGlobal>
#include <deque>
#include <mutex>

namespace kz {

// TMemoryQueue: the filter converters' input queue (names table in docs/ARCHITECTURE.md)
class TMemoryQueue {
public:
    static constexpr int kDefaultReadWaitMs = 100;

    TMemoryQueue() = default;
    TMemoryQueue(const TMemoryQueue&) = delete;
    TMemoryQueue& operator=(const TMemoryQueue&) = delete;

    // How long a read waits, once, when it finds the queue empty; 0 or less: it never waits.
    void setReadWait(int ms);
    int readWait() const;
    // The most blocks the queue holds; 0 means unlimited.
    void setCapacity(int blocks);
    int capacity() const;
    // What a write to a full queue does besides storing nothing: drop the oldest block, or not.
    void setDropWhenFull(bool drop);
    bool dropWhenFull() const;

    // Appends a copy of the n bytes as one block. n <= 0 is ignored. On a full queue the block is
    // not stored; with drop when full the oldest block goes as well, so the next write fits.
    void write(const char* data, qint64 n);
    // Copies up to n bytes into dest, across block boundaries, freeing each block it exhausts.
    // Returns the bytes delivered. When the queue runs empty before n bytes, it sleeps the read
    // wait once per call and then delivers what has arrived meanwhile.
    qint64 read(char* dest, qint64 n);

    qint64 unreadBytes() const;
    int count() const; // blocks held, the partly read head block included
    // Drops the oldest blocks until at most maxBlocks are left (keeps a lagging reader near live).
    void trimTo(int maxBlocks);
    void clear();

private:
    struct Block {
        QByteArray bytes;
        qint64 readPos = 0;
    };
    void dropOldest(); // m_lock held

    mutable std::mutex m_lock; // guards every member below
    std::deque<Block> m_blocks;
    qint64 m_unread = 0; // sum over m_blocks of size minus read position
    int m_readWaitMs = kDefaultReadWaitMs;
    int m_capacity = 0;
    bool m_dropWhenFull = true;
};

} // namespace kz
