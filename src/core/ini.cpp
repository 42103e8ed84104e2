/*
 * Keeps an ini text as its own lines, each with the line end it was read with, grouped into blocks
 * that each begin at a header line; the first block holds whatever comes before any header.
 * toBytes writes those lines back in order, so comments, spacing and unknown lines survive and
 * only edited values change. A case-folded index maps each section name to all blocks with that
 * name and each key to the first line defining it. parse and copying build the index with
 * rebuildIndex, writeString updates it in place, and deleteKey rebuilds one section's part.
 * Reading and saving refuse texts past kMaxFileBytes or kMaxLines.
 */
#include "core/ini.h"

#include "core/codepage.h"
#include "core/savefile.h"
#include "core/textfile.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <optional>

namespace kz {

namespace {

// Blanks as the classic ini reader trims them: control characters and the space. The ideographic
// space U+3000 is text, so Japanese values may begin or end with it.
bool isBlank(QChar c) {
    // Everything at or below U+0020 counts, so tab, CR, LF and NUL are trimmed just like the
    // space.
    return c.unicode() <= 0x20;
}

// Returns a view into s, valid only as long as s's data; a string of blanks gives an empty view.
QStringView trimBlanks(QStringView s) {
    qsizetype begin = 0;
    qsizetype end = s.size();
    while (begin < end && isBlank(s[begin]))
        ++begin;
    while (end > begin && isBlank(s[end - 1]))
        --end;
    return s.sliced(begin, end - begin);
}

// The form every index lookup uses: " Main " and "main" fold to the same key.
QString fold(QStringView name) {
    return trimBlanks(name).toString().toCaseFolded();
}

struct LineInfo {
    enum Kind { Blank, Comment, Header, Key, Other } kind = Blank;
    QStringView name;
    QStringView value;
};

// name and value are views into text, so they must not outlive the line they came from. Only a
// line whose first non-blank character is ';' is a comment.
LineInfo classify(QStringView text) {
    const QStringView t = trimBlanks(text);
    if (t.isEmpty()) return {LineInfo::Blank, {}, {}};
    if (t.front() == u';') return {LineInfo::Comment, {}, {}};
    if (t.front() == u'[') {
        const qsizetype close = t.indexOf(u']');
        // A header without ']' takes the rest of the line as its name, so "[abc" names "abc";
        // anything after ']' is ignored.
        const QStringView name = close < 0 ? t.sliced(1) : t.sliced(1, close - 1);
        return {LineInfo::Header, trimBlanks(name), {}};
    }
    // t begins with a non-blank, so a "=" past the first character leaves a non-empty name.
    const qsizetype eq = t.indexOf(u'=');
    // No '=' at all, or '=' as the first character (an empty name), makes the line Other; "a = b"
    // gives name "a" and value "b".
    if (eq <= 0) return {LineInfo::Other, {}, {}};
    return {LineInfo::Key, trimBlanks(t.first(eq)), trimBlanks(t.sliced(eq + 1))};
}

// Accepts an optional sign followed by decimal digits only; empty text, "12a", "0x10" or blanks
// between digits give nullopt, so readInteger falls back to its default.
std::optional<int> parseDecimal(QStringView text) {
    const QStringView t = trimBlanks(text);
    qsizetype i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == u'+' || t[i] == u'-')) {
        negative = t[i] == u'-';
        ++i;
    }
    if (i == t.size()) return std::nullopt;
    // The limit is INT_MAX + 1 so that "-2147483648" parses: its magnitude passes here and
    // negation gives INT_MIN, while "2147483648" is refused at the final check. Testing after each
    // digit keeps value far from qint64 overflow.
    constexpr qint64 kLimit = qint64(std::numeric_limits<int>::max()) + 1;
    qint64 value = 0;
    for (; i < t.size(); ++i) {
        const char16_t c = t[i].unicode();
        if (c < u'0' || c > u'9') return std::nullopt;
        value = value * 10 + (c - u'0');
        if (value > kLimit) return std::nullopt;
    }
    if (negative) value = -value;
    if (value > std::numeric_limits<int>::max()) return std::nullopt;
    return int(value);
}

// Names and values are single lines in the file.
QString oneLine(QString s) {
    s.replace(u'\r', u' ');
    s.replace(u'\n', u' ');
    return s;
}

// Line breaks become spaces before trimming, so "a\n" becomes "a".
QString cleanName(const QString& name) {
    return trimBlanks(oneLine(name)).toString();
}

} // namespace

TIniFile::TIniFile() = default;
TIniFile::TIniFile(TIniFile&& other) noexcept = default;
TIniFile& TIniFile::operator=(TIniFile&& other) noexcept = default;
TIniFile::~TIniFile() = default;

// Blocks emptied by eraseSection (no header, no lines) are not copied. The index is rebuilt rather
// than copied because other's index points at other's blocks.
TIniFile::TIniFile(const TIniFile& other) : m_newLineEol(other.m_newLineEol) {
    m_blocks.reserve(other.m_blocks.size());
    for (const auto& block : other.m_blocks)
        if (block->hasHeader || !block->lines.empty()) m_blocks.push_back(std::make_unique<Block>(*block));
    rebuildIndex();
}

TIniFile& TIniFile::operator=(const TIniFile& other) {
    if (this != &other) {
        // Copy first, then move: if the copy throws, *this is left as it was.
        TIniFile copy(other);
        *this = std::move(copy);
    }
    return *this;
}

// reason must not be null; it is written only when a bound is hit, and then the empty ini is
// returned.
TIniFile TIniFile::parse(const QByteArray& bytes, QString* reason) {
    TIniFile ini;
    if (bytes.size() > kMaxFileBytes) {
        *reason = QStringLiteral("it is larger than %1 MiB").arg(kMaxFileBytes / (1024 * 1024));
        return ini;
    }
    const QString text = decodeTextFile(bytes);

    std::vector<Line> lines;
    bool tooMany = false;
    // The line after the kMaxLines-th sets tooMany instead of being stored, which also ends the
    // split loop.
    auto addLine = [&](qsizetype begin, qsizetype end, Eol eol) {
        if (qsizetype(lines.size()) == kMaxLines) {
            tooMany = true;
            return;
        }
        lines.push_back({text.sliced(begin, end - begin), eol});
    };
    qsizetype begin = 0;
    // Lines split at LF, CRLF or a lone CR, each keeping its own ending: "a\r\nb" gives "a" with
    // CrLf and "b" with None.
    for (qsizetype i = 0; i < text.size() && !tooMany; ++i) {
        const char16_t c = text[i].unicode();
        if (c == u'\n') {
            addLine(begin, i, Eol::Lf);
        } else if (c == u'\r') {
            const bool crLf = i + 1 < text.size() && text[i + 1] == u'\n';
            addLine(begin, i, crLf ? Eol::CrLf : Eol::Cr);
            if (crLf) ++i;
        } else {
            // Skips the begin update, so begin moves only past a line end.
            continue;
        }
        begin = i + 1;
    }
    // Text after the last line end becomes a final line with no ending; a text that ends in a line
    // end adds no empty line.
    if (!tooMany && begin < text.size()) addLine(begin, text.size(), Eol::None);
    if (tooMany) {
        *reason = QStringLiteral("it has more than %1 lines").arg(kMaxLines);
        return ini;
    }

    // Lines the program adds use the file's first line ending; a file with none keeps
    // m_newLineEol's default.
    for (const Line& line : lines) {
        if (line.eol != Eol::None) {
            ini.m_newLineEol = line.eol;
            break;
        }
    }
    ini.m_blocks.push_back(std::make_unique<Block>());
    for (Line& line : lines) {
        if (classify(line.text).kind == LineInfo::Header) {
            ini.m_blocks.push_back(std::make_unique<Block>());
            ini.m_blocks.back()->hasHeader = true;
        }
        ini.m_blocks.back()->lines.push_back(std::move(line));
    }
    ini.rebuildIndex();
    return ini;
}

TIniFile TIniFile::fromBytes(const QByteArray& bytes, QString* error) {
    QString reason;
    TIniFile ini = parse(bytes, &reason);
    // error is cleared on success, so a caller can test it without clearing it first.
    if (error)
        *error = reason.isEmpty() ? QString() : QStringLiteral("The ini text was not read: %1.").arg(reason);
    return ini;
}

TIniFile TIniFile::load(const QString& path, QString* error) {
    auto fail = [&](const QString& text) {
        if (error) *error = text;
        return TIniFile();
    };
    auto refuse = [&](const QString& reason) {
        return fail(QStringLiteral("\"%1\" was not read: %2.").arg(path, reason));
    };
    if (error) error->clear();
    const QFileInfo info(path);
    // A missing file yields an empty ini and a cleared error, unlike every other failure here.
    if (!info.exists()) return TIniFile();
    if (!info.isFile()) return refuse(QStringLiteral("it is not a regular file"));
    if (info.size() > kMaxFileBytes)
        return refuse(QStringLiteral("it is larger than %1 MiB").arg(kMaxFileBytes / (1024 * 1024)));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("Could not read \"%1\": %2.").arg(path, file.errorString()));
    // Read one byte past the bound, in case the file grew since it was measured.
    const QByteArray bytes = file.read(kMaxFileBytes + 1);
    if (file.error() != QFileDevice::NoError)
        return fail(QStringLiteral("Could not read \"%1\": %2.").arg(path, file.errorString()));
    QString reason;
    TIniFile ini = parse(bytes, &reason);
    // parse catches a file that grew past the bound after it was measured.
    if (!reason.isEmpty()) return refuse(reason);
    return ini;
}

// Reserves two extra characters per line for the longest ending. The output is UTF-8 whatever
// encoding the file was decoded from.
QByteArray TIniFile::toBytes() const {
    QString text;
    qsizetype size = 0;
    for (const auto& block : m_blocks)
        for (const Line& line : block->lines)
            size += line.text.size() + 2;
    text.reserve(size);
    for (const auto& block : m_blocks) {
        for (const Line& line : block->lines) {
            text += line.text;
            switch (line.eol) {
            case Eol::None:
                break;
            case Eol::Lf:
                text += u'\n';
                break;
            case Eol::CrLf:
                text += u"\r\n";
                break;
            case Eol::Cr:
                text += u'\r';
                break;
            }
        }
    }
    return text.toUtf8();
}

bool TIniFile::save(const QString& path, QString* error, int mode) const {
    auto fail = [&](const QString& reason) {
        if (error) *error = QStringLiteral("Could not save \"%1\": %2.").arg(path, reason);
        return false;
    };
    const QByteArray bytes = toBytes();
    // The same bounds parse applies, so a file this saves can be loaded again; mode is passed on
    // to SaveFileAtomically unchanged.
    if (bytes.size() > kMaxFileBytes || lineCount() > kMaxLines)
        return fail(QStringLiteral("it would be larger than the program reads back (%1 MiB, %2 lines)")
                        .arg(kMaxFileBytes / (1024 * 1024))
                        .arg(kMaxLines));
    if (QString reason; !SaveFileAtomically(path, bytes, &reason, mode)) return fail(reason);
    if (error) error->clear();
    return true;
}

// Blocks with the same folded name merge into one section: it keeps the first block's spelling,
// lists the blocks in file order, and for each key the first occurrence across them wins, since
// indexBlock never replaces a key already present.
void TIniFile::rebuildIndex() {
    m_sections.clear();
    for (const auto& block : m_blocks) {
        if (!block->hasHeader) continue;
        const QStringView name = classify(block->lines.front().text).name;
        Section& section = m_sections[name.toString().toCaseFolded()];
        if (section.blocks.empty()) section.name = name.toString();
        section.blocks.push_back(block.get());
        indexBlock(section, block.get());
    }
}

void TIniFile::indexBlock(Section& section, Block* block) {
    for (qsizetype i = 1; i < qsizetype(block->lines.size()); ++i) {
        const LineInfo info = classify(block->lines[i].text);
        if (info.kind != LineInfo::Key) continue;
        const QString key = info.name.toString().toCaseFolded();
        if (!section.keys.contains(key)) section.keys.insert(key, KeyRef{block, i});
    }
}

void TIniFile::reindexSection(Section& section) {
    section.keys.clear();
    for (Block* block : section.blocks)
        indexBlock(section, block);
}

const TIniFile::Section* TIniFile::findSection(const QString& section) const {
    const auto it = m_sections.constFind(fold(section));
    return it == m_sections.cend() ? nullptr : &*it;
}

const TIniFile::Line* TIniFile::findKey(const QString& section, const QString& key) const {
    const Section* found = findSection(section);
    if (!found) return nullptr;
    const auto it = found->keys.constFind(fold(key));
    if (it == found->keys.cend()) return nullptr;
    // A KeyRef is a block pointer plus a line index, so any insertion or removal in a block's
    // lines must keep the index in step (writeString, deleteKey).
    return &it->block->lines[it->line];
}

// Skips blocks emptied by eraseSection, so the line found is the last one toBytes writes.
TIniFile::Line* TIniFile::lastLine() {
    for (auto it = m_blocks.rbegin(); it != m_blocks.rend(); ++it)
        if (!(*it)->lines.empty()) return &(*it)->lines.back();
    return nullptr;
}

qsizetype TIniFile::lineCount() const {
    qsizetype count = 0;
    for (const auto& block : m_blocks)
        count += qsizetype(block->lines.size());
    return count;
}

QString TIniFile::readString(const QString& section, const QString& key, const QString& defaultValue) const {
    const Line* line = findKey(section, key);
    return line ? classify(line->text).value.toString() : defaultValue;
}

int TIniFile::readInteger(const QString& section, const QString& key, int defaultValue) const {
    const Line* line = findKey(section, key);
    if (!line) return defaultValue;
    return parseDecimal(classify(line->text).value).value_or(defaultValue);
}

bool TIniFile::readBool(const QString& section, const QString& key, bool defaultValue) const {
    // Any nonzero integer reads as true; a value that is not a number gives defaultValue.
    return readInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void TIniFile::writeString(const QString& section, const QString& key, const QString& value) {
    const QString sectionName = cleanName(section);
    const QString keyName = cleanName(key);
    // Names the file cannot hold would read back as something else; the program never uses them.
    if (sectionName.contains(u']') || keyName.isEmpty() || keyName.contains(u'=') ||
        keyName.front() == u';' || keyName.front() == u'[')
        return;
    const QString text = oneLine(value);

    const QString foldedSection = sectionName.toCaseFolded();
    auto sectionIt = m_sections.find(foldedSection);
    if (sectionIt == m_sections.end()) {
        // A new section is appended at the end of the file; the file's last line first gets an
        // ending if it had none, otherwise the header would join it.
        if (Line* last = lastLine(); last && last->eol == Eol::None) last->eol = m_newLineEol;
        auto block = std::make_unique<Block>();
        block->hasHeader = true;
        block->lines.push_back({u'[' + sectionName + u']', m_newLineEol});
        Section created;
        created.name = sectionName;
        created.blocks.push_back(block.get());
        m_blocks.push_back(std::move(block));
        sectionIt = m_sections.insert(foldedSection, std::move(created));
    }
    Section& target = *sectionIt;

    const QString foldedKey = keyName.toCaseFolded();
    if (const auto keyIt = target.keys.constFind(foldedKey); keyIt != target.keys.cend()) {
        Line& line = keyIt->block->lines[keyIt->line];
        // An unchanged value leaves the line untouched, keeping its spelling and spacing.
        if (classify(line.text).value == text) return;
        // Keep the line's own "  Key = " and replace what follows.
        qsizetype valueStart = line.text.indexOf(u'=') + 1;
        // Skips the blanks after '=', so "  Key =  old" becomes "  Key =  new".
        while (valueStart < line.text.size() && isBlank(line.text[valueStart]))
            ++valueStart;
        line.text = line.text.first(valueStart) + text;
        return;
    }

    // After the section's last non-blank line, so blank lines that separate it from the next
    // section stay after it. Only blank lines move, and they hold no key, so the index stays valid.
    Block* block = target.blocks.back();
    qsizetype pos = qsizetype(block->lines.size());
    // Stops at 1 so a section holding only its header gets the key right after it. For lines
    // header, "a=1", "", "" the loop ends at pos 2 and the key goes before the two blank lines.
    while (pos > 1 && classify(block->lines[pos - 1].text).kind == LineInfo::Blank)
        --pos;
    Line& before = block->lines[pos - 1];
    // The line before may be the file's unending last line; it gets an ending so the new key
    // starts its own line.
    if (before.eol == Eol::None) before.eol = m_newLineEol;
    // New keys are written as "key=value", without spaces.
    block->lines.insert(block->lines.begin() + pos, Line{keyName + u'=' + text, m_newLineEol});
    target.keys.insert(foldedKey, KeyRef{block, pos});
}

void TIniFile::writeInteger(const QString& section, const QString& key, int value) {
    writeString(section, key, QString::number(value));
}

void TIniFile::writeBool(const QString& section, const QString& key, bool value) {
    writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool TIniFile::sectionExists(const QString& section) const {
    return findSection(section) != nullptr;
}

bool TIniFile::valueExists(const QString& section, const QString& key) const {
    return findKey(section, key) != nullptr;
}

// Each merged section is listed once, at its first block and with that block's spelling, in file
// order.
QStringList TIniFile::sections() const {
    QStringList names;
    for (const auto& block : m_blocks) {
        if (!block->hasHeader) continue;
        const Section* section = findSection(classify(block->lines.front().text).name.toString());
        if (section && section->blocks.front() == block.get()) names << section->name;
    }
    return names;
}

// Lists only the lines the index points to, so a key repeated within the section appears once, at
// its first occurrence and with that line's spelling.
QStringList TIniFile::keys(const QString& section) const {
    const Section* found = findSection(section);
    if (!found) return {};
    QStringList names;
    for (Block* block : found->blocks) {
        for (qsizetype i = 1; i < qsizetype(block->lines.size()); ++i) {
            const LineInfo info = classify(block->lines[i].text);
            if (info.kind != LineInfo::Key) continue;
            const auto it = found->keys.constFind(fold(info.name));
            if (it != found->keys.cend() && it->block == block && it->line == i)
                names << info.name.toString();
        }
    }
    return names;
}

// Returns every non-blank line after the section's headers, trimmed, including comments and lines
// that are not keys.
QStringList TIniFile::sectionLines(const QString& section) const {
    const Section* found = findSection(section);
    if (!found) return {};
    QStringList lines;
    for (Block* block : found->blocks) {
        for (qsizetype i = 1; i < qsizetype(block->lines.size()); ++i) {
            const QStringView text = trimBlanks(block->lines[i].text);
            if (!text.isEmpty()) lines << text.toString();
        }
    }
    return lines;
}

void TIniFile::eraseSection(const QString& section) {
    const auto it = m_sections.find(fold(section));
    if (it == m_sections.end()) return;
    // An emptied block writes nothing and holds nothing; removing it from m_blocks at once would
    // make erasing every section of a big file quadratic, so they are swept out in batches.
    for (Block* block : it->blocks) {
        block->lines = {};
        block->hasHeader = false;
    }
    m_emptyBlocks += qsizetype(it->blocks.size());
    m_sections.erase(it);
    // Sweeps only when more than 64 emptied blocks make up more than half of m_blocks: 65 empty
    // out of 100 are swept, 65 out of 200 wait.
    if (m_emptyBlocks > 64 && m_emptyBlocks > qsizetype(m_blocks.size()) / 2) {
        std::erase_if(m_blocks, [](const std::unique_ptr<Block>& block) {
            return !block->hasHeader && block->lines.empty();
        });
        m_emptyBlocks = 0;
    }
}

// Removes every line of that key in all of the section's blocks, not only the indexed one, then
// rebuilds the section's key index since line positions moved.
void TIniFile::deleteKey(const QString& section, const QString& key) {
    const auto it = m_sections.find(fold(section));
    if (it == m_sections.end()) return;
    const QString folded = fold(key);
    if (!it->keys.contains(folded)) return;
    for (Block* block : it->blocks) {
        std::erase_if(block->lines, [&](const Line& line) {
            const LineInfo info = classify(line.text);
            return info.kind == LineInfo::Key && fold(info.name) == folded;
        });
    }
    reindexSection(*it);
}

// Flags control bytes that text does not carry, such as NUL. Text starting with a UTF-16
// byte-order mark is not checked, because NUL bytes are normal there.
bool LooksDamaged(const QByteArray& bytes) {
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) return false;
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        // Tab, line ends, form feed and the old end-of-file mark are at home in a text file.
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != 0x1A) return true;
    }
    return false;
}

} // namespace kz
