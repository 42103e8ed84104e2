#pragma once
// The address routines of feed discovery, on the text of an address as the DJ typed it or as a
// page wrote it.
//
// Threads: pure functions, any thread.
#include <QString>

namespace kz {

// The part after the last "/" or ":".
QString URLLastSegment(const QString& address);
// The part up to and including the last "/" or ":".
QString URLBase(const QString& address);
// Between a leading "http://" (exactly, lower case) and the next "/"; empty for other addresses.
QString URLHost(const QString& address);
// "<br>" to CR LF, then "&lt;", "&gt;", "&quot;", "&amp;", "&nbsp;", each without regard to case.
QString UnescapeHTML(const QString& text);

// The absolute address of a feed link found on the page `pageAddress`. An http page keeps the
// classic rules: an "http://" link as it is, "/x" after "http://" + host, anything else after the
// page's URLBase. An https page resolves by the standard rules (so "https://" links stay as they
// are and "/x" stays on the page's host), and so does an http page's "https://" link; empty when
// that resolution yields no web address.
QString ResolveFeedLink(const QString& href, const QString& pageAddress);

// The address as a request sends it: an ASCII address as it is; one with other characters with
// its path and query in percent-encoded UTF-8 and its host in punycode, as browsers send them.
QByteArray FeedRequestUrl(const QString& address);

} // namespace kz
