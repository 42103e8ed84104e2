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

// The absolute address of the first feed link of the page, or nothing: a <link> whose rel holds
// "alternate" and whose type is application/rss+xml or application/atom+xml, in any case and
// quoting. Relative links resolve against the page's <base href>, else the page's address. The
// page is read by libxml2's HTML parser, which recovers from any markup (script and style text,
// stray ">", unclosed tags) and bounds its own depth; at most kMaxDiscoveryBytes of it are read.
// Never throws for a page's content.
std::optional<QString> FindFeedLink(const QString& pageText, const QString& pageAddress);

} // namespace kz
