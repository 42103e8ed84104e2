#pragma once
// Plain list files ("Genre.ini", "Servers.ini", "MountDictionary.ini"): one entry per line, no sections.
#include <QString>
#include <QStringList>
#include <optional>

namespace kz {

// The non-empty lines of the file, in order; nullopt when the file does not exist or cannot be read.
std::optional<QStringList> ReadListFile(const QString& path);

} // namespace kz
