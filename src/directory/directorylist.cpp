#include "directory/directorylist.h"

#include "core/codepage.h"

namespace kz {

QString TDirectoryRecord::value(QStringView key) const {
    for (const auto& [k, v] : m_fields)
        if (QStringView(k).compare(key, Qt::CaseInsensitive) == 0) return v;
    return {};
}

QList<TDirectoryRecord> ParseDirectoryList(const QString& text) {
    QList<TDirectoryRecord> records;
    TDirectoryRecord current;
    bool open = false;
    const auto close = [&] {
        if (open) records.append(std::move(current));
        current = {};
        open = false;
    };
    qsizetype start = 0;
    const qsizetype size = text.size();
    while (start <= size) {
        // A line ends at LF, CR LF or a lone CR: lists written on other systems keep their CRs,
        // which must not end up in a mount or a count.
        qsizetype end = start;
        while (end < size && text[end] != u'\n' && text[end] != u'\r')
            ++end;
        const QStringView line = QStringView(text).mid(start, end - start);
        if (line.isEmpty()) {
            close();
        } else {
            const qsizetype equals = line.indexOf(u'=');
            if (equals < 0)
                current.add(line.toString(), QString());
            else
                current.add(line.left(equals).toString(), line.mid(equals + 1).toString());
            open = true;
        }
        if (end < size && text[end] == u'\r' && end + 1 < size && text[end + 1] == u'\n') ++end;
        start = end + 1;
    }
    close();
    return records;
}

QList<TDirectoryRecord> ParseDirectoryList(const QByteArray& bytes) {
    return ParseDirectoryList(fromAnsi(bytes));
}

int ReadDirectoryNumber(QStringView text) {
    const QStringView digits = text.trimmed();
    if (digits.isEmpty()) return 0;
    qsizetype first = 0;
    while (first < digits.size() - 1 && digits[first] == u'0')
        ++first;                             // leading zeros do not count
    if (digits.size() - first > 9) return 0; // no overflow of an int
    int value = 0;
    for (const QChar c : digits) {
        if (c < u'0' || c > u'9') return 0;
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

std::optional<TDirectoryEntry> FindOwnBroadcast(const QList<TDirectoryRecord>& records, const QString& server,
                                                int port, const QString& mount) {
    std::optional<TDirectoryEntry> own;
    for (const TDirectoryRecord& r : records) {
        if (r.value(u"srv") != server || ReadDirectoryNumber(r.value(u"prt")) != port ||
            r.value(u"mnt") != mount)
            continue;
        // The later record wins, as it did when every match was shown in turn.
        own = TDirectoryEntry{r.value(u"SURL"), ReadDirectoryNumber(r.value(u"CLN")),
                              ReadDirectoryNumber(r.value(u"CLNS")), ReadDirectoryNumber(r.value(u"MAX"))};
    }
    return own;
}

} // namespace kz
