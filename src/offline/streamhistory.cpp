/*
 * Keeps a bounded queue of received byte blocks and the positions of readers in it. Blocks are
 * numbered from m_first, the number of the oldest kept block, so positions stay valid as blocks
 * leave the front. write adds a copy and, at capacity, drops the oldest block along with any
 * reader still in it; each read, skip, attach and detach frees the blocks every reader has passed,
 * while with no readers blocks stay until trimTo. Readers share their Position with the history,
 * whose dropped flag tells a reader it has fallen off.
 */
#include "offline/streamhistory.h"

#include <QList>

#include <algorithm>
#include <cstring>

namespace kz {

TStreamHistory::TStreamHistory(int capacity) : m_capacity(std::max(capacity, 1)) {}

void TStreamHistory::write(const char* data, qint64 n) {
    if (!data || n <= 0) return;
    QByteArray copy(data, n); // allocated before taking the lock: readers are not held up by it
    Lock guard(m_lock);
    // The oldest goes before the new block, so the count never exceeds capacity.
    if (std::ssize(m_blocks) >= m_capacity) dropOldest();
    m_blocks.push_back(std::move(copy));
}

std::unique_ptr<TStreamHistory::Reader> TStreamHistory::attach(int maxBlocksBack) {
    auto position = std::make_shared<Position>();
    Lock guard(m_lock);
    // Starts maxBlocksBack blocks before the end but not before the oldest block kept; 0 sees only
    // new blocks.
    position->block = std::max(m_first, endBlock() - std::max(maxBlocksBack, 0));
    m_readers.push_back(position);
    // Blocks kept while there were no readers may go now: with 30 kept and maxBlocksBack 5, all
    // but the last 5 are freed.
    releaseRead();
    return std::unique_ptr<Reader>(new Reader(*this, std::move(position)));
}

int TStreamHistory::count() const {
    Lock guard(m_lock);
    return static_cast<int>(m_blocks.size());
}

int TStreamHistory::readers() const {
    Lock guard(m_lock);
    return static_cast<int>(m_readers.size());
}

void TStreamHistory::trimTo(int maxBlocks) {
    Lock guard(m_lock);
    qint64 needed = endBlock();
    for (const auto& r : m_readers)
        needed = std::min(needed, r->block);
    // Never drops a block that a reader has not yet passed.
    while (std::ssize(m_blocks) > std::max(maxBlocks, 0) && m_first < needed) {
        m_blocks.pop_front();
        ++m_first;
    }
}

void TStreamHistory::clear() {
    Lock guard(m_lock);
    for (const auto& r : m_readers)
        r->dropped = true;
    m_readers.clear();
    // Numbering continues, so a later attach cannot land on an old number.
    m_first = endBlock();
    m_blocks.clear();
}

void TStreamHistory::dropOldest() {
    if (m_blocks.empty()) return;
    // A reader still in the oldest block is a whole history behind: it goes, the others stay.
    m_readers.remove_if([this](const std::shared_ptr<Position>& r) {
        if (r->block != m_first) return false;
        r->dropped = true;
        return true;
    });
    m_blocks.pop_front();
    ++m_first;
    // The reader that held blocks back may just have been dropped.
    releaseRead();
}

void TStreamHistory::releaseRead() {
    if (m_readers.empty()) return; // kept for the next listener until trimmed
    qint64 needed = endBlock();
    for (const auto& r : m_readers)
        needed = std::min(needed, r->block);
    while (m_first < needed && !m_blocks.empty()) {
        m_blocks.pop_front();
        ++m_first;
    }
}

void TStreamHistory::detach(const std::shared_ptr<Position>& position) {
    Lock guard(m_lock);
    m_readers.remove(position);
    releaseRead();
}

// ---- Reader -------------------------------------------------------------------------------------

TStreamHistory::Reader::~Reader() {
    m_history.detach(m_position);
}

QByteArray TStreamHistory::Reader::peek(qsizetype maxBytes) const {
    struct Piece {
        QByteArray block; // shared with the history, not copied
        qsizetype from, size;
    };
    QList<Piece> pieces;
    {
        Lock guard(m_history.m_lock);
        const Position& p = *m_position;
        // A dropped reader sees no bytes.
        if (p.dropped) return {};
        qsizetype taken = 0;
        for (qint64 b = p.block; b < m_history.endBlock() && taken < maxBytes; ++b) {
            const QByteArray& block = m_history.m_blocks[size_t(b - m_history.m_first)];
            // Only the first block starts mid-way: offset 100 in a 4096-byte block with maxBytes
            // 5000 takes 3996 bytes, then 1004 from the next.
            const qsizetype from = b == p.block ? p.offset : 0;
            const qsizetype size = std::min(block.size() - from, maxBytes - taken);
            pieces.append({block, from, size});
            taken += size;
        }
    }
    // Copied after the lock is released; the held blocks share their data and stay valid even if
    // the history drops them meanwhile.
    QByteArray ahead;
    for (const Piece& piece : pieces)
        ahead.append(piece.block.constData() + piece.from, piece.size);
    return ahead;
}

qint64 TStreamHistory::Reader::skip(qint64 n) {
    return advance(nullptr, n);
}

qint64 TStreamHistory::Reader::read(char* dest, qint64 n) {
    return dest ? advance(dest, n) : 0;
}

qint64 TStreamHistory::Reader::advance(char* dest, qint64 n) {
    Lock guard(m_history.m_lock);
    Position& p = *m_position;
    qint64 done = 0;
    while (n > 0 && !p.dropped && p.block < m_history.endBlock()) {
        const QByteArray& block = m_history.m_blocks[size_t(p.block - m_history.m_first)];
        const qint64 take = std::min<qint64>(n, block.size() - p.offset);
        if (dest) std::memcpy(dest + done, block.constData() + p.offset, size_t(take));
        p.offset += take;
        n -= take;
        done += take;
        // A finished block moves the reader to the next block at offset 0.
        if (p.offset == block.size()) {
            ++p.block;
            p.offset = 0;
        }
    }
    // Frees blocks every reader has now passed.
    m_history.releaseRead();
    return done;
}

int TStreamHistory::Reader::backlog() const {
    Lock guard(m_history.m_lock);
    // Counts blocks not yet finished, the one being read included.
    return m_position->dropped ? 0 : static_cast<int>(m_history.endBlock() - m_position->block);
}

} // namespace kz
