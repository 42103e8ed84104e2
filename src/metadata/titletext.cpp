/*
 * Flattens any title text to one line. Line breaks are unified, tabs become blanks, and control
 * characters and BOMs are dropped. Empty lines are skipped, and the rest are joined with " / " and
 * cut to kMaxTitleChars characters.
 */
#include "metadata/titletext.h"

#include "core/textfile.h"

#include <QStringList>

namespace kz {

QString NormalizeTitle(const QString& text) {
    QString unified = text;
    unified.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    QStringList lines;
    for (const QString& raw : unified.split(u'\n')) {
        QString line;
        line.reserve(raw.size());
        for (const QChar c : raw) {
            if (c == u'\t') {
                line.append(u' ');
            } else if (c.category() != QChar::Other_Control && c != QChar(0xFEFF)) {
                line.append(c);
            }
        }
        line = line.trimmed();
        if (!line.isEmpty()) lines << line;
    }
    QString title = lines.join(QStringLiteral(" / "));
    // Count characters, not UTF-16 units, and never split a surrogate pair.
    qsizetype units = 0;
    // A complete surrogate pair counts as one character and advances two units, so truncate keeps
    // both halves.
    for (int chars = 0; units < title.size() && chars < kMaxTitleChars; ++chars)
        units += (title[units].isHighSurrogate() && units + 1 < title.size()) ? 2 : 1;
    title.truncate(units);
    // Trimmed again because the cut can leave a blank at the end.
    return title.trimmed();
}

QString DecodeTitleBytes(const QByteArray& bytes) {
    return NormalizeTitle(decodeTextFile(bytes));
}

QString JoinArtistTitle(const QString& artist, const QString& title) {
    const QString a = artist.trimmed();
    const QString t = title.trimmed();
    // With artist "A" and an empty title the result is "A"; with both it is "A - T".
    if (a.isEmpty()) return t;
    if (t.isEmpty()) return a;
    return a + QStringLiteral(" - ") + t;
}

} // namespace kz
