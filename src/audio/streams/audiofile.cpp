/*
 * Case-blind tag lookup, and a factory that sends local .mid or .midi paths to the MIDI renderer
 * and all else to the FFmpeg decoder.
 */
#include "audio/streams/audiofile.h"

#include "audio/streams/decodestream.h"
#include "audio/streams/midistream.h"

namespace kz {

QString TAudioFile::tag(const QString& name) const {
    const QMap<QString, QString> all = tags();
    for (auto it = all.cbegin(); it != all.cend(); ++it)
        if (it.key().compare(name, Qt::CaseInsensitive) == 0) return it.value();
    return {};
}

std::unique_ptr<TAudioFile> openAudioFile(const QString& path, TAudioError* error,
                                          std::optional<TAudioFormat> format) {
    const QString lower = path.toLower();
    // The URL test comes first, so a URL ending in ".mid" still goes through FFmpeg.
    if (!TDecodeStream::isUrl(path) &&
        (lower.endsWith(QLatin1String(".mid")) || lower.endsWith(QLatin1String(".midi"))))
        return TMidiStream::open(path, error, {}, format.value_or(TAudioFormat{}));
    TDecodeStream::Options options;
    options.format = format;
    return TDecodeStream::open(path, error, options);
}

} // namespace kz
