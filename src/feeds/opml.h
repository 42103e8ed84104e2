#pragma once
// The subscriptions as an OPML outline, to carry them to and from other feed readers.
//
// Threads: pure functions, any thread.
#include "settings/rsslist.h"

#include <QByteArray>
#include <QStringList>
#include <vector>

namespace kz {

// An OPML file larger than this, or nested deeper, is not read; of more feeds the first are read.
inline constexpr qint64 kMaxOpmlBytes = 4 << 20;
inline constexpr int kMaxOpmlFeeds = 1000;
inline constexpr int kMaxOpmlDepth = 256;

// OPML 2.0, one outline of type "rss" per feed: its title and address.
QByteArray WriteOPML(const std::vector<TRSSData>& feeds);

// The http and https feed addresses (xmlUrl) of every outline, nested ones too, in file order,
// each once. A file that is not OPML, or nested deeper than kMaxOpmlDepth, gives nothing and
// `error` says why.
QStringList ReadOPML(const QByteArray& bytes, QString* error);

} // namespace kz
