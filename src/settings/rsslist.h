#pragma once
// The subscribed feeds (`RSSList`): records that keep their identity while the list around them
// changes, under one lock. The feed fetcher holds a record, not a row number, so the DJ may
// delete or move feeds while a request runs; a record taken out of the list is simply skipped.
//
// Threads: every member may be called from any thread; each takes the list's lock. Fields of a
// record are read and written only through `read` and `update` (or inside `locked`), never by
// holding on to a TRSSData reference outside the lock.
#include <QString>

#include <memory>
#include <mutex>
#include <vector>

namespace kz {

// One subscribed feed, as "index.ini" keeps it, plus what one run learns about it.
struct TRSSData {
    QString Title = QStringLiteral("None");
    QString LastModified;
    QString RSSURL;
    QString RSSHash;
    // Full path of the cached copy (feed folder + name); "index.ini" stores the bare name.
    QString FileName;
    qint64 LastRequest = 0; // seconds since 1970-01-01 00:00, local time
    bool NewFlag = false;
    bool LiveMode = false;
    // The entity tag of the last full answer, sent back as If-None-Match ("index.ini" key ETag).
    QString ETag;
    // Why the last request brought nothing new; empty after a good answer. Not stored.
    QString LastError;

    bool operator==(const TRSSData&) const = default;
};

using TRSSRecord = std::shared_ptr<TRSSData>;

class TRSSList {
public:
    TRSSList() = default;
    TRSSList(const TRSSList& other) : m_items(other.copyRecords()) {}
    TRSSList& operator=(const TRSSList& other);

    // ---- rows ----
    std::size_t size() const;
    bool empty() const { return size() == 0; }
    // A copy of row i's values (a default record for a row that does not exist).
    TRSSData operator[](std::size_t i) const;
    TRSSRecord record(int row) const;            // nullptr outside the list
    int indexOf(const TRSSRecord& record) const; // -1 when it was removed
    std::vector<TRSSRecord> records() const;     // the rows as they are now
    void push_back(const TRSSData& data) { append(std::make_shared<TRSSData>(data)); }
    void append(TRSSRecord record);
    bool remove(const TRSSRecord& record);
    // Moves row `from` to row `to`; false when either is outside the list.
    bool move(int from, int to);
    void clear();
    // Replaces every row with new records of these values.
    void assign(const std::vector<TRSSData>& values);
    std::vector<TRSSData> values() const;

    // ---- fields ----
    TRSSData read(const TRSSRecord& record) const;
    // Runs f(TRSSData&) under the lock; false (and f not run) when the record left the list.
    template <typename F> bool update(const TRSSRecord& record, F&& f) {
        std::lock_guard lock(m_lock);
        if (!containsLocked(record)) return false;
        f(*record);
        return true;
    }
    // Runs f(std::vector<TRSSRecord>&) under the lock, for changes of several rows at once.
    template <typename F> auto locked(F&& f) {
        std::lock_guard lock(m_lock);
        return f(m_items);
    }

    bool operator==(const TRSSList& other) const { return values() == other.values(); }

private:
    bool containsLocked(const TRSSRecord& record) const;
    std::vector<TRSSRecord> copyRecords() const;

    mutable std::mutex m_lock; // the feed-list lock
    std::vector<TRSSRecord> m_items;
};

} // namespace kz
