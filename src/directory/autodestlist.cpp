/*
 * Maps each directory-list record to its srv, prt and CLN strings for the congestion scan.
 */
#include "directory/autodestlist.h"

#include "directory/directorylist.h"

namespace kz {

std::vector<TListedBroadcast> ReadListedBroadcasts(const QString& text) {
    std::vector<TListedBroadcast> broadcasts;
    // Keys match without case; a missing key gives an empty string.
    for (const TDirectoryRecord& record : ParseDirectoryList(text))
        broadcasts.push_back({record.value(u"srv"), record.value(u"prt"), record.value(u"CLN")});
    return broadcasts;
}

} // namespace kz
