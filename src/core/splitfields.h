#pragma once
#include <QString>
#include <QStringList>

namespace kz {

// The fields of `text` between occurrences of `separator`, in order, empty fields kept:
// n occurrences give n + 1 fields. An empty separator gives the whole text as one field.
QStringList SplitFields(const QString& separator, const QString& text);

} // namespace kz
