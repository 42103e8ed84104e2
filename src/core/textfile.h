#pragma once
// Decoding of the program's text files: UTF-8 (with or without a byte-order mark), UTF-16 with a
// byte-order mark, and files from older installs in CP932 when the bytes are not valid UTF-8.
#include <QByteArray>
#include <QString>

namespace kz {

QString decodeTextFile(const QByteArray& bytes);

} // namespace kz
