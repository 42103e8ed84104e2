/*
 * Decodes the bytes by their leading byte-order mark (UTF-8, UTF-16 LE or BE). Without a mark they
 * are read as UTF-8, and fromAnsi is used if the decoder reports an error. Any further U+FEFF
 * characters at the start of the decoded text are then stripped.
 */
#include "core/textfile.h"

#include "core/codepage.h"

#include <QStringDecoder>

namespace kz {

namespace {
QString decodeWithoutMarks(const QByteArray& bytes) {
    if (bytes.startsWith("\xEF\xBB\xBF")) return QString::fromUtf8(bytes.mid(3));
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        QStringDecoder decoder(bytes.startsWith("\xFF\xFE") ? QStringConverter::Utf16LE
                                                            : QStringConverter::Utf16BE);
        return decoder.decode(bytes.mid(2));
    }
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = utf8.decode(bytes);
    // One invalid sequence anywhere sends the whole file to fromAnsi, not just the bad part.
    if (!utf8.hasError()) return text;
    return fromAnsi(bytes);
}
} // namespace

QString decodeTextFile(const QByteArray& bytes) {
    QString text = decodeWithoutMarks(bytes);
    // Further marks (files saved through several editors) are not content.
    qsizetype marks = 0;
    while (marks < text.size() && text[marks] == QChar(0xFEFF))
        ++marks;
    return text.remove(0, marks);
}

} // namespace kz
