/*
 * Parses trimmed text as a double and throws TKazaguruError when it does not parse or is infinite
 * or NaN.
 */
#include "core/strtofloat.h"

#include "core/errors.h"

#include <cmath>

namespace kz {

double StrToFloat(const QString& text) {
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value))
        throw TKazaguruError(QStringLiteral("'%1' is not a valid floating point value").arg(text));
    return value;
}

} // namespace kz
