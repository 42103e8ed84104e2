#pragma once
// A decimal number typed by the DJ ("2.5", " 0.25 "), or the conversion error the entries show
// for anything else ("'abc' is not a valid floating point value", a TKazaguruError).
#include <QString>

namespace kz {

double StrToFloat(const QString& text);

} // namespace kz
