#pragma once
// Text conversions for everything that leaves or enters the program as bytes: handshake headers,
// query strings, directory lists, legacy files. The "ANSI" code page is always CP932 (Shift_JIS),
// never the locale, so a Japanese title reaches the server the same way on every machine.
#include <QByteArray>
#include <QString>

namespace kz {

inline constexpr const char* kAnsiCodePage = "CP932";
inline constexpr char kReplacementChar = '?';

// Unicode to CP932; a character CP932 cannot hold becomes "?".
QByteArray toAnsi(const QString& text);
// CP932 to Unicode; a byte sequence that is not CP932 becomes "?".
QString fromAnsi(const QByteArray& bytes);
// 7-bit ASCII; every other character becomes "?".
QByteArray toAscii7(const QString& text);
// One byte per character (Latin-1); a character above U+00FF becomes "?".
QByteArray toLatin1Bytes(const QString& text);

} // namespace kz
