#pragma once
// The lines the remote control's `notify` listeners get: "EVENT key=value key=value ...". A value
// stays bare when it is a non-empty run of characters other than space, tab, '"', '\' , '=' and
// control characters; any other value goes in double quotes with \" \\ \n \r \t escaped. Text is
// UTF-8 as it is (no escapes for letters beyond ASCII).
//
// Threads: pure functions, any thread.
#include <QList>
#include <QString>

#include <utility>

namespace kz {

using TEventFields = QList<std::pair<QString, QString>>;

// The value as it stands in an event line.
QString EventValue(const QString& value);
// "EVENT" alone, or "EVENT key=value ..." in the fields' order.
QString EventLine(const QString& event, const TEventFields& fields = {});

} // namespace kz
