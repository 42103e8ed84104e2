/*
 * Implements the feed list. Every member takes m_lock for its whole body and works on one vector
 * of shared records. Copying a list and `assign` build new records, so two lists never share a
 * record. `records` and `record` hand out the shared pointers themselves, so a holder keeps its
 * record after a removal only detaches it from the list. `indexOf`, `remove` and `update` find a
 * record by pointer identity, not by its field values.
 */
#include "settings/rsslist.h"

#include <algorithm>

namespace kz {

TRSSList& TRSSList::operator=(const TRSSList& other) {
    if (this != &other) {
        // The copy is taken under the other list's lock, which is released before this list's lock
        // is taken. No thread ever holds both locks, so two lists assigned to each other at once
        // cannot lock each other out.
        std::vector<TRSSRecord> copied = other.copyRecords();
        std::lock_guard lock(m_lock);
        m_items = std::move(copied);
    }
    return *this;
}

// A copy holds records of its own: changing one list never reaches into the other.
std::vector<TRSSRecord> TRSSList::copyRecords() const {
    std::lock_guard lock(m_lock);
    std::vector<TRSSRecord> copied;
    copied.reserve(m_items.size());
    for (const TRSSRecord& r : m_items)
        copied.push_back(std::make_shared<TRSSData>(*r));
    return copied;
}

std::size_t TRSSList::size() const {
    std::lock_guard lock(m_lock);
    return m_items.size();
}

TRSSData TRSSList::operator[](std::size_t i) const {
    std::lock_guard lock(m_lock);
    // A row outside the list gives a default TRSSData, with Title "None", instead of failing.
    return i < m_items.size() ? *m_items[i] : TRSSData{};
}

TRSSRecord TRSSList::record(int row) const {
    std::lock_guard lock(m_lock);
    // The sign is checked before the cast, so -1 gives nullptr and is not turned into a huge
    // unsigned index.
    return row >= 0 && std::size_t(row) < m_items.size() ? m_items[std::size_t(row)] : nullptr;
}

int TRSSList::indexOf(const TRSSRecord& record) const {
    std::lock_guard lock(m_lock);
    // Compares pointers: two records with equal fields are still different rows.
    const auto it = std::find(m_items.begin(), m_items.end(), record);
    return it == m_items.end() ? -1 : int(it - m_items.begin());
}

std::vector<TRSSRecord> TRSSList::records() const {
    std::lock_guard lock(m_lock);
    return m_items;
}

void TRSSList::append(TRSSRecord record) {
    std::lock_guard lock(m_lock);
    m_items.push_back(std::move(record));
}

bool TRSSList::remove(const TRSSRecord& record) {
    std::lock_guard lock(m_lock);
    const auto it = std::find(m_items.begin(), m_items.end(), record);
    if (it == m_items.end()) return false;
    m_items.erase(it);
    return true;
}

// Example with rows A B C D and move(0, 2): the erase leaves B C D, and the insert at 2 gives B C
// A D. So `to` is the moved row's final index, and `to` equal to count-1 inserts at the end.
bool TRSSList::move(int from, int to) {
    std::lock_guard lock(m_lock);
    const int count = int(m_items.size());
    if (from < 0 || to < 0 || from >= count || to >= count) return false;
    TRSSRecord moved = m_items[std::size_t(from)];
    m_items.erase(m_items.begin() + from);
    m_items.insert(m_items.begin() + to, std::move(moved));
    return true;
}

void TRSSList::clear() {
    std::lock_guard lock(m_lock);
    m_items.clear();
}

void TRSSList::assign(const std::vector<TRSSData>& values) {
    // The new records are built before the lock is taken. Old records still held elsewhere drop
    // out of the list, so `update` on them returns false.
    std::vector<TRSSRecord> fresh;
    fresh.reserve(values.size());
    for (const TRSSData& v : values)
        fresh.push_back(std::make_shared<TRSSData>(v));
    std::lock_guard lock(m_lock);
    m_items = std::move(fresh);
}

std::vector<TRSSData> TRSSList::values() const {
    std::lock_guard lock(m_lock);
    std::vector<TRSSData> result;
    result.reserve(m_items.size());
    for (const TRSSRecord& r : m_items)
        result.push_back(*r);
    return result;
}

TRSSData TRSSList::read(const TRSSRecord& record) const {
    std::lock_guard lock(m_lock);
    return record ? *record : TRSSData{};
}

// The caller holds m_lock. A null record never counts as contained.
bool TRSSList::containsLocked(const TRSSRecord& record) const {
    return record && std::find(m_items.begin(), m_items.end(), record) != m_items.end();
}

} // namespace kz
