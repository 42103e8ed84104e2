#pragma once
// The directory list of the ねとらじ service ("/stats/list.v2.dat"): records of key=value lines,
// separated by an empty line, in CP932. The parsers are pure functions of the bytes, so they can
// be tested and fuzzed without a server.
//
// Threads: pure functions and values, for any thread.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringView>
#include <optional>

namespace kz {

// Bytes of a list that are read at most; a longer answer is not a list the program can use.
inline constexpr qint64 kMaxDirectoryListBytes = 8 << 20;

// One broadcast of the list: its fields in file order.
class TDirectoryRecord {
public:
    void add(const QString& key, const QString& value) { m_fields.append({key, value}); }
    // The value of the first field with that key (compared without case), or empty when missing.
    QString value(QStringView key) const;
    const QList<QPair<QString, QString>>& fields() const { return m_fields; }

private:
    QList<QPair<QString, QString>> m_fields;
};

// The records of a list in file order. Lines may end in LF, CR LF or CR; empty lines separate
// records (several in a row count as one). A field's value is everything after its first "=";
// a line without "=" is a key with the empty value.
QList<TDirectoryRecord> ParseDirectoryList(const QString& text);
// The same for the list as it came over the wire (CP932).
QList<TDirectoryRecord> ParseDirectoryList(const QByteArray& bytes);

// A count or a port as the list writes it: decimal digits, blanks around them allowed, leading
// zeros too ("08000" is 8000). Anything else (a sign, letters, an empty value, more than nine
// digits) reads as 0.
int ReadDirectoryNumber(QStringView text);

// What the list says about the own broadcast.
struct TDirectoryEntry {
    QString pageUrl; // SURL: the broadcast's page on the service
    int current = 0; // CLN
    int total = 0;   // CLNS
    int max = 0;     // MAX
};

// The own broadcast: the record whose srv equals `server` exactly (letter case counts), whose prt
// reads as `port` and whose mnt equals `mount` exactly. When several match, the last one in the
// file. Nothing when none matches.
std::optional<TDirectoryEntry> FindOwnBroadcast(const QList<TDirectoryRecord>& records, const QString& server,
                                                int port, const QString& mount);

} // namespace kz
