#include "settings/listfiles.h"

#include "core/textfile.h"

#include <QFile>
#include <QRegularExpression>

namespace kz {

std::optional<QStringList> ReadListFile(const QString& path) {
    QFile file(path);
    // A list is a few hundred short lines; anything far larger is not a list file.
    constexpr qint64 kMaxSize = 4 * 1024 * 1024;
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxSize) return std::nullopt;
    const QString text = decodeTextFile(file.readAll());
    QStringList entries;
    for (const QString& line : text.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")))) {
        const QString entry = line.trimmed();
        if (!entry.isEmpty()) entries << entry;
    }
    return entries;
}

} // namespace kz
