#pragma once
// The directory list as the congestion scan reads it: for each broadcast, where it is sent to
// (server and port, as written in the list) and how many listen now.
//
// The records as ParseDirectoryList (directorylist.h) reads them.
//
// Threads: any; pure functions.
#include <QString>
#include <vector>

namespace kz {

struct TListedBroadcast {
    QString srv; // server host name
    QString prt; // port, as written ("08000" stays "08000")
    QString cln; // current listeners, as written
};

// The non-empty records of `text`, in file order.
std::vector<TListedBroadcast> ReadListedBroadcasts(const QString& text);

} // namespace kz
