// The ini file shared by setting.ini, the list and preset files, index.ini and the language files.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace kz {

// An ini file held whole in memory: read at once, changed in place, written back in one piece.
//
// Format:
// - "[Section]" lines and "Key=Value" lines. A line whose text (blanks trimmed) begins with "[" is a
//   section line; the name runs to the first "]" or, when "]" is missing, to the line end. Text after
//   "]" is ignored, and "[]" names the section "".
// - Section and key names compare without regard to case (Unicode case folding). Blanks (characters
//   up to U+0020, so not the ideographic space) around names, around "=" and at line ends do not
//   count. A value is the rest of the line after the first "=", trimmed; no quoting, no escapes.
// - Lines before the first section, lines beginning with ";", lines without "=" and lines with an
//   empty key name hold no key.
// - Duplicates: the first key of a name wins on reading and a write replaces it. Several blocks with
//   the same section name make up one section (keys looked up across them in file order).
//
// Preservation: every line keeps its text and its own line ending (LF, CR LF or CR), so a file that is
// read, changed and written back differs only in the lines the change touched. A changed key keeps
// everything up to and including "=" and the blanks after it. A new key goes right after the last
// non-blank line of its section (the last block, when there are several), a new section at the end
// of the file. New lines take the line ending of the file's first line break; CR LF for a file that
// has none (the files are shared with Windows installs).
//
// Encoding: UTF-8; a UTF-8 byte-order mark is dropped; a UTF-16 LE or BE byte-order mark makes the
// file read as UTF-16; a file without one that is not valid UTF-8 is read as CP932 (Shift_JIS) with
// iconv, undecodable bytes becoming U+FFFD. Written files are always UTF-8 without a byte-order mark.
//
// Bounds: input larger than kMaxFileBytes or with more than kMaxLines lines is refused with an error
// text and reads as empty; save() refuses to write what it would refuse to read, so a file written
// by this class always reads back identically (values are trimmed on reading; line breaks in names
// and values are written as blanks, so a value cannot break the file into lines).
//
// Not for concurrent use: one thread at a time; const members alone may run in parallel.
// True for bytes that no text editor and no version of this program wrote: NUL bytes or other
// control characters (a UTF-16 file, with its byte-order mark, is text).
bool LooksDamaged(const QByteArray& bytes);

class TIniFile {
public:
    static constexpr qint64 kMaxFileBytes = 16 * 1024 * 1024;
    static constexpr qsizetype kMaxLines = 100'000;

    TIniFile();
    TIniFile(const TIniFile& other);
    TIniFile(TIniFile&& other) noexcept;
    TIniFile& operator=(const TIniFile& other);
    TIniFile& operator=(TIniFile&& other) noexcept;
    ~TIniFile();

    // Parses file contents. Input beyond the bounds yields an empty file and, through error, the reason.
    static TIniFile fromBytes(const QByteArray& bytes, QString* error = nullptr);
    // Reads a file. A missing file reads as empty with no error; a file that cannot be read or is
    // out of bounds reads as empty and error gets a plain English sentence naming the file.
    static TIniFile load(const QString& path, QString* error = nullptr);

    QByteArray toBytes() const;
    // Writes a temporary file in the same folder and renames it over path, so path holds either the
    // old or the new contents. The existing file's permissions are kept, or with a mode replaced
    // by it (SaveFileAtomically).
    bool save(const QString& path, QString* error = nullptr, int mode = -1) const;

    QString readString(const QString& section, const QString& key, const QString& defaultValue = {}) const;
    // Decimal with optional sign; anything else (hex, trailing text, overflow, empty) gives the default.
    int readInteger(const QString& section, const QString& key, int defaultValue) const;
    // Read as an integer with default 1 or 0; any non-zero value is true.
    bool readBool(const QString& section, const QString& key, bool defaultValue) const;

    // A write is ignored when the file could not hold it: a section name with "]", a key that is
    // empty, contains "=" or begins with ";" or "[". The program's own names never are.
    void writeString(const QString& section, const QString& key, const QString& value);
    void writeInteger(const QString& section, const QString& key, int value);
    void writeBool(const QString& section, const QString& key, bool value);

    bool sectionExists(const QString& section) const;
    bool valueExists(const QString& section, const QString& key) const;
    // Names as first spelled in the file, in file order, each once.
    QStringList sections() const;
    QStringList keys(const QString& section) const;

    // The lines of a section after its section line, in file order, for readers that take a section
    // as a list (the language files: line 0 is a window caption, then Name=Text1;Text2 lines). Each
    // line is trimmed of its line ending and of blanks at both ends; lines left empty are dropped so
    // that a blank line cannot stand in for the caption; comment lines are kept (the caller decides).
    QStringList sectionLines(const QString& section) const;

    // Removes every block of the section, its comment lines included.
    void eraseSection(const QString& section);
    // Removes every line of the key in the section, duplicates included.
    void deleteKey(const QString& section, const QString& key);

private:
    enum class Eol : quint8 { None, Lf, CrLf, Cr };
    struct Line {
        QString text; // without line ending
        Eol eol = Eol::None;
    };
    // A section line and the lines up to the next one. A block without a section line holds the
    // lines before the first section, or nothing once eraseSection has emptied it.
    struct Block {
        std::vector<Line> lines;
        bool hasHeader = false;
    };
    struct KeyRef {
        Block* block = nullptr;
        qsizetype line = 0;
    };
    struct Section {
        QString name;                // spelling of the first section line
        std::vector<Block*> blocks;  // file order
        QHash<QString, KeyRef> keys; // folded name -> first occurrence
    };

    static TIniFile parse(const QByteArray& bytes, QString* reason);
    void rebuildIndex();
    void indexBlock(Section& section, Block* block);
    void reindexSection(Section& section);
    const Section* findSection(const QString& section) const;
    const Line* findKey(const QString& section, const QString& key) const;
    Line* lastLine();
    qsizetype lineCount() const;

    // Blocks are heap objects so that the index can point at them across moves and erasures.
    std::vector<std::unique_ptr<Block>> m_blocks;
    qsizetype m_emptyBlocks = 0;        // blocks emptied by eraseSection, not yet removed
    QHash<QString, Section> m_sections; // folded name -> section
    Eol m_newLineEol = Eol::CrLf;
};

} // namespace kz
