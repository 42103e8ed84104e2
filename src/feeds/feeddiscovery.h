#pragma once
// Feed discovery of `OpenRSS`: whether an address is a feed by its name, whether a downloaded text
// is a feed, and which feed a web page announces in its head.
//
// Threads: pure functions, any thread.
#include <QByteArray>
#include <QString>
#include <optional>

namespace kz {

// The address's last segment ends in ".rss", ".xml" or ".rdf" (any case): subscribed unseen.
bool HasFeedExtension(const QString& address);

// The text carries one of the three markers ("<rdf:RDF", "<rss version=\"2.0\"",
// "<rss xmlns:atom"), or its root element is a feed's (RSS of any version, RDF, Atom).
bool LooksLikeFeed(const QByteArray& body);

// The absolute address of the first feed link in the page's head, or nothing. Only a link tag
// with rel "alternate" and type application/rss+xml or application/atom+xml, both in double quotes,
// counts; a script tag or the end of the head ends the search. A head the tokenizer cannot read
// throws its TKazaguruError.
std::optional<QString> FindFeedLink(const QString& pageText, const QString& pageAddress);

} // namespace kz
