/*
 * Lookups over the constant kStreamFormats rows: a format by its name, the list of names, the
 * route a title takes, and a format setting found by its control, with its clamp.
 */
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

TTitleRoute TitleRoute(TEncoderKind kind, std::optional<bool> inStreamTitle) {
    const TStreamFormat& format = StreamFormat(kind);
    // Non-Ogg formats always use the server request. An Ogg format follows an explicit choice, or
    // its row's route when the choice is unset, e.g. Opus unset gives InStream.
    if (!format.ogg) return TTitleRoute::ServerRequest;
    if (!inStreamTitle) return format.titleRoute;
    return *inStreamTitle ? TTitleRoute::InStream : TTitleRoute::ServerRequest;
}

int ClampFormatSetting(const TFormatSetting& setting, int value) {
    return std::clamp(value, setting.minimum, setting.maximum);
}

// Scans every format's settings; the pointer refers into the constant arrays.
const TFormatSetting* FormatSettingOfControl(const char* control) {
    if (!control) return nullptr;
    for (const TStreamFormat& f : kStreamFormats)
        for (const TFormatSetting& s : f.settings)
            if (qstrcmp(s.control, control) == 0) return &s;
    return nullptr;
}

} // namespace kz
