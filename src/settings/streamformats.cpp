#include "settings/streamformats.h"

#include <QStringList>
#include <algorithm>

namespace kz {

std::optional<TEncoderKind> StreamFormatFromName(const QString& name) {
    const QString n = name.trimmed().toLower();
    for (const TStreamFormat& f : kStreamFormats)
        if (n == QLatin1String(f.name)) return f.kind;
    return std::nullopt;
}

QString StreamFormatNames() {
    QStringList names;
    for (const TStreamFormat& f : kStreamFormats)
        names << QString::fromLatin1(f.name);
    return names.join(QStringLiteral(", "));
}

int ClampFormatSetting(const TFormatSetting& setting, int value) {
    return std::clamp(value, setting.minimum, setting.maximum);
}

} // namespace kz
