// The now-playing announcement parser: whatever text another program sends, the parser either
// refuses it or yields a title and an artist that are single fields of the text before its first NUL.
#include "corpusrunner.h"
#include "metadata/messenger.h"

#include <QString>

#include <cstdlib>

namespace {

void check(const QString& text) {
    const auto track = kz::ParseMessengerText(text);
    if (!track) return;
    const QString separator = QStringLiteral("\\0");
    const QString before = text.left(text.indexOf(QChar(u'\0')));
    for (const QString& field : {track->title, track->artist})
        if (field.contains(separator) || field.contains(QChar(u'\0')) || !before.contains(field))
            std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    // As it comes over the control channel (UTF-8) and as a window message carried it (UTF-16LE).
    check(QString::fromUtf8(bytes));
    check(QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2));
    return 0;
}
