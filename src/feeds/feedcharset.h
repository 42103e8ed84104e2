#pragma once
// The text of a feed or a web page from its bytes. The charset comes from, in this order: a
// byte-order mark, the HTTP Content-Type's charset, the XML declaration's encoding; without any,
// UTF-8. Bytes that are not valid UTF-8 where UTF-8 was assumed or declared are read as Shift_JIS
// (CP932) when they are valid CP932 (Japanese sites that declare nothing, or the wrong thing).
// Any other charset iconv knows is read with it; a name it does not know counts as undeclared.
// Bytes that are not valid in the chosen charset become U+FFFD.
//
// Threads: pure functions, any thread.
#include <QByteArray>
#include <QString>

namespace kz {

// The charset parameter of a Content-Type value, lower case and unquoted; empty when absent.
QByteArray ContentTypeCharset(const QByteArray& contentType);

// The text as the rules above read it.
QString DecodeFeedText(const QByteArray& bytes, const QByteArray& contentType = {});

} // namespace kz
