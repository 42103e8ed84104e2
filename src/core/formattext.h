#pragma once
// Filling a format text from a language file with integers, as "%d時間%.2d分%.2d秒" is filled with
// hours, minutes and seconds. Understood: %d and %u with the "-" and "0" flags, a width and a
// precision (minimum digits), %x/%X in hexadecimal, an argument index ("%1:d"), and "%%". Anything
// else is copied as it stands, and a placeholder beyond the given values shows nothing, so a broken
// language file never breaks the display.
#include <QString>
#include <initializer_list>

namespace kz {

QString FormatIntegers(const QString& format, std::initializer_list<long long> values);

} // namespace kz
