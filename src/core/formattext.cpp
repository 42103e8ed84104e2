/*
 * Walks the format once, copying plain characters and expanding each integer placeholder in place.
 * A running index `next` picks the argument when a placeholder names none; an explicit index also
 * moves that running index on for the placeholders after it.
 */
#include "core/formattext.h"

#include <vector>

namespace kz {

QString FormatIntegers(const QString& format, std::initializer_list<long long> values) {
    const std::vector<long long> args(values);
    QString out;
    size_t next = 0;
    const qsizetype n = format.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = format[i];
        if (c != u'%') {
            out += c;
            continue;
        }
        if (i + 1 < n && format[i + 1] == u'%') {
            out += u'%';
            ++i;
            continue;
        }
        // Parse % [index :] [-] [0] [width] [. precision] type
        qsizetype j = i + 1;
        auto readNumber = [&](int& value) {
            bool any = false;
            value = 0;
            // Reading stops once the value reaches 1000, so int cannot overflow: "%99999d" reads
            // 9999, finds '9' where the type belongs, and is copied unchanged.
            while (j < n && format[j].isDigit() && value < 1000) {
                value = value * 10 + format[j].digitValue();
                ++j;
                any = true;
            }
            return any;
        };
        int index = -1;
        {
            const qsizetype save = j;
            int value;
            // Digits count as an index only when a colon follows: "%2:d" takes values[2], while in
            // "%5d" the digits are reread as the width.
            if (readNumber(value) && j < n && format[j] == u':') {
                index = value;
                ++j;
            } else {
                j = save;
            }
        }
        bool left = false, zero = false;
        while (j < n && (format[j] == u'-' || format[j] == u'0')) {
            (format[j] == u'-' ? left : zero) = true;
            ++j;
        }
        int width = 0, precision = -1;
        readNumber(width);
        if (j < n && format[j] == u'.') {
            ++j;
            readNumber(precision);
        }
        // A placeholder cut off by the end of the format is copied verbatim.
        if (j >= n) {
            out += format.mid(i);
            break;
        }
        const QChar type = format[j].toLower();
        if (type != u'd' && type != u'u' && type != u'x') {
            out += format.mid(i, j - i + 1);
            i = j;
            continue;
        }
        const size_t argIndex = index >= 0 ? static_cast<size_t>(index) : next;
        // With "%1:d %d" and values 10, 20, 30 the output is "20 30".
        next = argIndex + 1;
        i = j;
        // The placeholder is consumed and nothing is output for it.
        if (argIndex >= args.size()) continue;
        const long long v = args[argIndex];
        // Hex shows the 64-bit two's complement of a negative value; decimal uses the magnitude,
        // so precision pads only the digits: -5 with "%.3d" gives "-005".
        QString digits = type == u'x' ? QString::number(static_cast<unsigned long long>(v), 16)
                                      : QString::number(v < 0 ? -v : v);
        if (format[j] == u'X') digits = digits.toUpper();
        if (precision > digits.size()) digits = QString(precision - digits.size(), u'0') + digits;
        const QString sign = (v < 0 && type != u'x') ? QStringLiteral("-") : QString();
        QString field = sign + digits;
        if (field.size() < width) {
            const qsizetype pad = width - field.size();
            if (left)
                field += QString(pad, u' ');
            else if (zero && precision < 0)
                field = sign + QString(pad, u'0') + digits;
            else
                field = QString(pad, u' ') + field;
        }
        out += field;
    }
    return out;
}

} // namespace kz
