/*
 * Checks TIniFile, which parses INI text from bytes or a file, answers reads by section and key,
 * rewrites only the lines a write touches and serializes back through toBytes or save. Most tests
 * go through the local parse helper, which fails the test if fromBytes reports an error, then
 * compare reads or the written bytes to exact text. Later groups feed byte order marks, CP932,
 * junk and oversized input, then check that save replaces the file whole, keeps or sets its mode,
 * and leaves the old file untouched when writing fails. readFile, writeFile and entries let tests
 * inspect the file system around save.
 */
#include "core/ini.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <climits>
#include <csignal>
#include <random>
#include <sys/resource.h>

using kz::TIniFile;

namespace {

// Returns the parsed object even after an error, so a case still runs its own checks once the
// error has been reported.
TIniFile parse(const QByteArray& bytes) {
    QString error;
    TIniFile ini = TIniFile::fromBytes(bytes, &error);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    return ini;
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    // A file that cannot be opened reads as "<unreadable>", which no expected content equals, so
    // the comparison fails rather than matching empty bytes.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // An ASSERT inside a void helper only leaves the helper; the calling test goes on after the
    // failure is recorded.
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QStringList entries(const QString& dir) {
    // Hidden and system entries are listed so that a temporary file left beside the target by save
    // would show up; only . and .. are left out.
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

} // namespace

// Each case parses one text and looks up one key; a null expected means valueExists must be false
// and readString must return the default. Names compare without case, beyond ASCII too. Blanks
// around names, "=" and line ends are trimmed, but ideographic space stays part of the value. The
// first of duplicate keys wins, even across repeated blocks of one section.
TEST(IniParse, FindsKeysByTheFileConventions) {
    struct Case {
        const char* what;
        const char* text;
        const char* section;
        const char* key;
        const char* expected; // nullptr: the key does not exist
    };
    const Case cases[] = {
        {"names ignore case", "[Volume]\r\nSync=0\r\n", "vOLUME", "SYNC", "0"},
        {"names fold beyond ASCII", "[Äpfel]\r\nÖl=1\r\n", "äPFEL", "öL", "1"},
        {"blanks around names, = and line ends", "  [ Server ]  \n\t Port  =  8000 \t\n", "Server", "Port",
         "8000"},
        {"ideographic space is text", "[A]\nx=　v　\n", "A", "x", "　v　"},
        {"comment line", "[A]\n;x=1\n  ;y=2\n", "A", "x", nullptr},
        {"commented section line", "[A]\n;[B]\nx=1\n", "A", "x", "1"},
        {"line before the first section", "x=1\n[A]\ny=2\n", "A", "x", nullptr},
        {"first duplicate wins", "[A]\nx=1\nX=2\n", "A", "x", "1"},
        {"value keeps later equals signs", "[A]\nurl = http://h/?a=b=c\n", "A", "url", "http://h/?a=b=c"},
        {"empty value", "[A]\nx=\n", "A", "x", ""},
        {"section line without ]", "[A\nx=1\n", "A", "x", "1"},
        {"text after ]", "[A] ; note\nx=1\n", "A", "x", "1"},
        {"[] is the section with the empty name", "[]\nx=1\n[B]\n", "", "x", "1"},
        {"line without =", "[A]\nx\ny=2\n", "A", "x", nullptr},
        {"line without = before a key", "[A]\nx\ny=2\n", "A", "y", "2"},
        {"empty key name", "[A]\n=1\n", "A", "", nullptr},
        {"key stays in its section", "[A]\nx=1\n[B]\n", "B", "x", nullptr},
        {"repeated section block adds keys", "[A]\nx=1\n[B]\n[a]\ny=2\nx=3\n", "A", "y", "2"},
        {"repeated section block: first key wins", "[A]\nx=1\n[B]\n[a]\ny=2\nx=3\n", "A", "x", "1"},
        {"CR line endings", "[A]\rx=1\ry=2", "A", "y", "2"},
        {"mixed line endings", "[A]\r\nx=1\ny=2\rz=3", "A", "z", "3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TIniFile ini = parse(c.text);
        EXPECT_EQ(ini.valueExists(c.section, c.key), c.expected != nullptr);
        // The default "dflt" is what tells a missing key apart from one whose value is empty.
        EXPECT_EQ(ini.readString(c.section, c.key, "dflt"), c.expected ? QString(c.expected) : "dflt");
    }
}

TEST(IniParse, ListsSectionsAndKeysOnceInFileOrder) {
    // sections lists each name once, under its first spelling, so [b] joins B. keys merges both
    // blocks but drops Z and a, which repeat z and A. It also skips "nokey" and the x before the
    // first section.
    const TIniFile ini = parse("; c\nx=0\n[B]\nz=1\nA=2\n[C]\n[b]\nZ=3\na=4\nw=5\nnokey\n");
    EXPECT_EQ(ini.sections(), QStringList({"B", "C"}));
    EXPECT_EQ(ini.keys("b"), QStringList({"z", "A", "w"}));
    EXPECT_TRUE(ini.keys("C").isEmpty());
    EXPECT_TRUE(ini.sectionExists("c"));
    EXPECT_FALSE(ini.sectionExists("D"));
    EXPECT_TRUE(ini.keys("D").isEmpty());
}

TEST(IniParse, SectionLinesAreTheRawLinesOfTheSection) {
    // sectionLines returns every non-blank line of the section trimmed, comments and lines without
    // "=" included, with both Form1 blocks joined in file order. A section absent from the file
    // gives an empty list.
    const TIniFile ini =
        parse("[Form1]\r\n\r\n  カザグル \r\n; note\r\nGroupSettings = 設定;Opt;\r\nNoEquals\r\n\r\n"
              "[InfoAddDlg]\r\nX\r\n[form1]\r\nMore=1\r\n");
    EXPECT_EQ(ini.sectionLines("FORM1"),
              QStringList({"カザグル", "; note", "GroupSettings = 設定;Opt;", "NoEquals", "More=1"}));
    EXPECT_EQ(ini.sectionLines("InfoAddDlg"), QStringList({"X"}));
    EXPECT_TRUE(ini.sectionLines("CustomMetaDataDlg").isEmpty());
}

TEST(IniValues, IntegersAreDecimalOrTheDefault) {
    // readInteger accepts only an optional sign and ASCII decimal digits, with blanks around them,
    // inside int range. Hex, trailing text, inner blanks, fractions, full-width digits, one past
    // INT_MAX or INT_MIN and an empty value all give the default -99.
    const std::pair<const char*, int> cases[] = {
        {" 12 ", 12},
        {"-3", -3},
        {"+4", 4},
        {"007", 7},
        {"2147483647", INT_MAX},
        {"-2147483648", INT_MIN},
        {"0x10", -99},
        {"12abc", -99},
        {"", -99},
        {"99999999999", -99},
        {"2147483648", -99},
        {"-2147483649", -99},
        {"- 3", -99},
        {"+", -99},
        {"1 2", -99},
        {"1.5", -99},
        {"１２", -99},
    };
    for (const auto& [value, expected] : cases) {
        SCOPED_TRACE(value);
        const TIniFile ini = parse(QByteArray("[A]\nx=") + value + "\n");
        EXPECT_EQ(ini.readInteger("A", "x", -99), expected);
    }
    // A missing key also gives the default.
    EXPECT_EQ(parse("[A]\n").readInteger("A", "x", 900), 900);
}

// readBool works like readInteger: any nonzero integer is true, and a value that is no integer,
// such as yes or true, gives the default whichever it is, as a missing line does.
TEST(IniValues, BooleansAreIntegersWhereNonZeroIsTrue) {
    struct Case {
        const char* line;
        bool defaultValue;
        bool expected;
    };
    const Case cases[] = {
        {"x=0", true, false},  {"x=1", false, true},    {"x=2", false, true},   {"x=-1", false, true},
        {"x=yes", true, true}, {"x=yes", false, false}, {"x=true", true, true}, {"x=true", false, false},
        {"", true, true},      {"", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.line) + (c.defaultValue ? " default true" : " default false"));
        EXPECT_EQ(parse(QByteArray("[A]\n") + c.line + "\n").readBool("A", "x", c.defaultValue), c.expected);
    }
}

// A write to an existing key replaces only its value and keeps the line's indent and the blanks
// around "=". A new key goes after the section's last non-blank line, a comment included, and an
// unknown section goes at the end. New lines follow the file's "\n" ending, and the unterminated
// last line gets one before Password is added.
TEST(IniWrite, ChangesOnlyTheLinesItTouches) {
    TIniFile ini = parse("; written by hand\n"
                         "[Volume]\n"
                         "  L = 900\n"
                         "Unknown=keep me\n"
                         "; comment in section\n"
                         "\n"
                         "[Mine]\n"
                         "a=b\n"
                         "\n"
                         "[Server]\n"
                         "Port=8000");
    ini.writeInteger("volume", "l", 700);
    ini.writeString("Volume", "New", "x");
    ini.writeString("Server", "Password", "p");
    ini.writeBool("ETC", "FXLock", true);
    EXPECT_EQ(ini.toBytes(), QByteArray("; written by hand\n"
                                        "[Volume]\n"
                                        "  L = 700\n"
                                        "Unknown=keep me\n"
                                        "; comment in section\n"
                                        "New=x\n"
                                        "\n"
                                        "[Mine]\n"
                                        "a=b\n"
                                        "\n"
                                        "[Server]\n"
                                        "Port=8000\n"
                                        "Password=p\n"
                                        "[ETC]\n"
                                        "FXLock=1\n"));
}

TEST(IniWrite, WritingTheSameValuesKeepsEveryByte) {
    // Every value written equals the one on file, so toBytes must return the input unchanged: CR
    // LF, a lone CR, blanks, the tab after [A] and the missing final line end all survive.
    const QByteArray text = "x=0\r\n[A]\t\r\n  k =  5 \r\n;c\rB=\n[b]\r\nk=9";
    TIniFile ini = parse(text);
    ini.writeInteger("A", "k", 5);
    ini.writeString("a", "b", "");
    ini.writeString("B", "K", "9");
    EXPECT_EQ(ini.toBytes(), text);
}

TEST(IniWrite, NewFileUsesCrLfAndNoByteOrderMark) {
    TIniFile ini;
    // With no lines to follow, new lines end in CR LF, names and values are written as UTF-8
    // without a byte order mark, and false becomes 0.
    ini.writeString("設定", "名前", "カザ");
    ini.writeBool("設定", "On", false);
    EXPECT_EQ(ini.toBytes(), QByteArray("[設定]\r\n名前=カザ\r\nOn=0\r\n"));
}

TEST(IniWrite, DeleteAndEraseRemoveEveryOccurrence) {
    // deleteKey removes x and X from both A blocks, since lookups ignore case and span repeated
    // blocks.
    TIniFile ini = parse("[A]\r\nx=1\r\n; c\r\ny=2\r\nX=3\r\n[B]\r\nz=1\r\n[a]\r\nx=4\r\nw=5\r\n");
    ini.deleteKey("a", "X");
    EXPECT_EQ(ini.toBytes(), QByteArray("[A]\r\n; c\r\ny=2\r\n[B]\r\nz=1\r\n[a]\r\nw=5\r\n"));
    // The remaining keys moved up; they must still be found and changed in place.
    EXPECT_FALSE(ini.valueExists("A", "x"));
    ini.writeString("A", "y", "22");
    // w lives in the second, lowercase block, so the lookup still has to span blocks after the
    // deletion.
    EXPECT_EQ(ini.readString("A", "w"), "5");
    EXPECT_EQ(ini.toBytes(), QByteArray("[A]\r\n; c\r\ny=22\r\n[B]\r\nz=1\r\n[a]\r\nw=5\r\n"));

    // eraseSection drops both blocks of A; a later write to "a" starts a new section at the end,
    // under the spelling that write gives.
    ini.eraseSection("A");
    EXPECT_FALSE(ini.sectionExists("a"));
    EXPECT_EQ(ini.sections(), QStringList({"B"}));
    ini.writeString("a", "n", "1");
    EXPECT_EQ(ini.toBytes(), QByteArray("[B]\r\nz=1\r\n[a]\r\nn=1\r\n"));
}

// Values that look like comments, sections or extra "=" survive save and load unchanged. Each CR
// and LF in a value comes back as a blank, so "1\r\n[Evil]" cannot start a section. The keys a=b
// and ;c do not come back, so keys lists only four.
TEST(IniWrite, WrittenFileReadsBackIdentically) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("setting.ini");
    const std::pair<const char*, const char*> strings[] = {
        {"DJ", "カザグルユーザー"},
        {"URL", "http://h/?a=b=c"},
        {"Semi", ";not a comment"},
        {"Brackets", "[x]"},
        {"Empty", ""},
        {"Tilde", "～〜\\"},
    };
    TIniFile ini;
    for (const auto& [key, value] : strings)
        ini.writeString("情報", key, value);
    ini.writeInteger("Volume", "Min", INT_MIN);
    ini.writeInteger("Volume", "Max", INT_MAX);
    ini.writeBool("Volume", "Sync", true);
    ini.writeString("Volume", "Broken", "1\r\n[Evil]\r\ny=2");
    ini.writeString("Volume", "a=b", "1"); // no key name can hold "="
    ini.writeString("Volume", ";c", "1");
    ASSERT_TRUE(ini.save(path));

    QString error;
    const TIniFile back = TIniFile::load(path, &error);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_EQ(back.toBytes(), ini.toBytes());
    for (const auto& [key, value] : strings)
        EXPECT_EQ(back.readString("情報", key, "missing"), QString(value)) << key;
    EXPECT_EQ(back.readInteger("Volume", "Min", 0), INT_MIN);
    EXPECT_EQ(back.readInteger("Volume", "Max", 0), INT_MAX);
    EXPECT_TRUE(back.readBool("Volume", "Sync", false));
    EXPECT_EQ(back.readString("Volume", "Broken"), "1  [Evil]  y=2");
    EXPECT_EQ(back.sections(), QStringList({"情報", "Volume"}));
    EXPECT_EQ(back.keys("Volume"), QStringList({"Min", "Max", "Sync", "Broken"}));
}

// Assignment must copy the lines, not share them: writes to the original after the copy, and its
// destruction, leave copy as it was parsed.
TEST(IniWrite, CopiesAreIndependent) {
    TIniFile copy;
    {
        TIniFile original = parse("[A]\nx=1\n");
        copy = original;
        original.writeString("A", "x", "2");
        original.writeString("A", "y", "2");
    }
    EXPECT_EQ(copy.readString("A", "x"), "1");
    copy.writeString("A", "z", "3");
    EXPECT_EQ(copy.toBytes(), QByteArray("[A]\nx=1\nz=3\n"));
}

TEST(IniEncoding, ByteOrderMarksAndShiftJisFallback) {
    // Builds UTF-16 bytes by hand from each QChar after the matching byte order mark; the texts
    // used here need no surrogate pairs.
    auto utf16 = [](const QString& text, bool bigEndian) {
        QByteArray bytes = bigEndian ? QByteArray("\xFE\xFF") : QByteArray("\xFF\xFE");
        for (QChar c : text) {
            const char high = char(c.unicode() >> 8), low = char(c.unicode() & 0xFF);
            bytes.append(bigEndian ? high : low).append(bigEndian ? low : high);
        }
        return bytes;
    };
    struct Case {
        const char* what;
        QByteArray bytes;
        QString expected;
    };
    // A byte order mark selects UTF-8 or UTF-16, and repeated UTF-8 marks are all skipped.
    // Unmarked text that is not valid UTF-8 is read as CP932, where a 0x5C trail byte belongs to
    // its character rather than being a backslash. Undecodable bytes become "?".
    const Case cases[] = {
        {"UTF-8", "[A]\r\nx=カザ\r\n", "カザ"},
        {"UTF-8 with mark", "\xEF\xBB\xBF[A]\r\nx=カザ\r\n", "カザ"},
        {"UTF-8 with repeated marks", "\xEF\xBB\xBF\xEF\xBB\xBF\xEF\xBB\xBF[A]\r\nx=カザ\r\n", "カザ"},
        {"UTF-16 LE", utf16("[A]\r\nx=カザ\r\n", false), "カザ"},
        {"UTF-16 BE", utf16("[A]\r\nx=カザ\r\n", true), "カザ"},
        {"CP932", "[A]\r\nx=\x83\x4A\x83\x55\r\n", "カザ"},
        {"CP932 trail byte 0x5C", "[A]\r\nx=\x95\x5C\x83\x5C\\\r\n", "表ソ\\"},
        {"CP932, not JIS X 0208", "[A]\r\nx=\x81\x60\x87\x40\r\n", "～①"},
        {"CP932 half-width kana", "[A]\r\nx=\xB6\xBB\xDE\r\n", "ｶｻﾞ"},
        {"CP932 with bytes it cannot decode", "[A]\r\nx=\x83\x4A\xFF\x83\r\n", "カ??"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TIniFile ini = parse(c.bytes);
        EXPECT_EQ(ini.sections(), QStringList({"A"}));
        EXPECT_EQ(ini.readString("A", "x"), c.expected);
        // Always written back as UTF-8 without a mark.
        EXPECT_EQ(ini.toBytes(), "[A]\r\nx=" + c.expected.toUtf8() + "\r\n");
    }
}

TEST(IniDamaged, JunkNeverCrashesAndStaysReadable) {
    // A fixed seed makes the junk identical on every run, so a failure can be repeated.
    std::mt19937 random(20240601);
    QByteArray junk(1 << 20, Qt::Uninitialized);
    for (char& byte : junk)
        byte = char(random());
    QByteArray structured; // the characters that matter to the parser, shuffled
    const char alphabet[] = {'[', ']', '=', ';', '\r', '\n', ' ', '\0', 'a', '\x83'};
    for (int i = 0; i < (1 << 18); ++i)
        structured.append(alphabet[random() % sizeof alphabet]);
    // The inputs aim at the parser's edges: a megabyte of NUL bytes, 50000 open brackets,
    // thousands of short broken lines, a UTF-16 mark with nothing after it and UTF-16 with an odd
    // byte count.
    const std::pair<const char*, QByteArray> cases[] = {
        {"random bytes", junk},
        {"parser characters", structured},
        {"NUL bytes", QByteArray(1 << 20, '\0')},
        {"open brackets", QByteArray(50'000, '[')},
        {"brackets and equals", QByteArray("[]=[=]]\r\n=\r\r[").repeated(5'000)},
        {"lone UTF-16 mark", "\xFF\xFE"},
        {"odd UTF-16", QByteArray("\xFE\xFF\xD8\x00\x00", 5)},
    };
    QElapsedTimer timer;
    timer.start();
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        TIniFile ini = parse(bytes);
        // What was read is written out as it was read, and a change still works.
        const QByteArray written = ini.toBytes();
        // A second parse of the written bytes must give those bytes again. Then a write to Volume
        // must read back after another round trip.
        EXPECT_EQ(parse(written).toBytes(), written);
        EXPECT_EQ(ini.readInteger("Volume", "L", 900), 900);
        ini.writeString("Volume", "L", "5");
        EXPECT_EQ(parse(ini.toBytes()).readInteger("Volume", "L", 900), 5);
    }
    // All seven inputs share one 20 s bound, which fails a parser whose time grows much faster
    // than its input.
    EXPECT_LT(timer.elapsed(), 20'000);
}

TEST(IniDamaged, InputBeyondTheBoundsReadsAsEmptyWithAReason) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The 50 MiB line is over the 16 MiB limit named in the error, so both fromBytes and load must
    // refuse the whole input.
    const QByteArray hugeLine = "[A]\nx=" + QByteArray(50 * 1024 * 1024, 'v');
    const QString hugePath = dir.filePath("huge.ini");
    writeFile(hugePath, hugeLine);

    QElapsedTimer timer;
    timer.start();
    QString error;
    TIniFile ini = TIniFile::fromBytes(hugeLine, &error);
    // Oversized input yields an empty object with the reason in error, not a cut-off parse.
    EXPECT_TRUE(error.contains("larger than 16 MiB")) << error.toStdString();
    EXPECT_TRUE(ini.sections().isEmpty());
    EXPECT_TRUE(ini.toBytes().isEmpty());

    ini = TIniFile::load(hugePath, &error);
    // load also names the path in its error.
    EXPECT_TRUE(error.contains(hugePath) && error.contains("larger than 16 MiB")) << error.toStdString();
    EXPECT_EQ(ini.readString("A", "x", "dflt"), "dflt");
    EXPECT_LT(timer.elapsed(), 5'000);

    // The line bound, exactly at and one past it.
    ini = TIniFile::fromBytes(QByteArray("[A]\n") + QByteArray("x=1\n").repeated(TIniFile::kMaxLines - 1),
                              &error);
    // "[A]" plus kMaxLines - 1 key lines is exactly kMaxLines lines, the most accepted. One more
    // key line below gives the error and leaves no section at all.
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_EQ(ini.readString("A", "x"), "1");
    ini =
        TIniFile::fromBytes(QByteArray("[A]\n") + QByteArray("x=1\n").repeated(TIniFile::kMaxLines), &error);
    EXPECT_TRUE(error.contains("more than 100000 lines")) << error.toStdString();
    EXPECT_FALSE(ini.sectionExists("A"));
}

TEST(IniDamaged, LongLineWithinTheBoundIsAValue) {
    // 8 MiB is under the 16 MiB file bound, so one long line is kept whole and the section after
    // it is still parsed.
    const QByteArray value(8 * 1024 * 1024, 'v');
    const TIniFile ini = parse("[A]\r\nx=" + value + "\r\n[B]\r\ny=1");
    EXPECT_EQ(ini.readString("A", "x"), QString::fromLatin1(value));
    EXPECT_EQ(ini.readString("B", "y"), "1");
}

TEST(IniDamaged, ManySectionsAndKeysStayFast) {
    // 30000 sections with one key each, then 30000 new keys, 5000 keys in one section and 20000
    // erasures. The 10 s bound fails code whose cost per operation grows with the size of the
    // file.
    constexpr int kSections = 30'000;
    QByteArray text = "; keep me\r\n";
    for (int i = 0; i < kSections; ++i)
        text += "[S" + QByteArray::number(i) + "]\r\nk=" + QByteArray::number(i) + "\r\n\r\n";
    QElapsedTimer timer;
    timer.start();
    TIniFile ini = parse(text);
    for (int i = 0; i < kSections; ++i)
        ini.writeInteger("s" + QString::number(i), "n", i * 2);
    for (int i = 0; i < 5'000; ++i)
        ini.writeInteger("S1", "key" + QString::number(i), i);
    for (int i = 0; i < kSections; ++i)
        if (i % 3 != 1) ini.eraseSection("S" + QString::number(i));
    int wrong = 0;
    for (int i = 0; i < kSections; ++i) {
        const bool kept = i % 3 == 1;
        // The reads use other case than the writes, so lookups must stay case-free after all the
        // changes. wrong counts mismatches, so a single failure line reports every one.
        wrong += ini.readInteger("S" + QString::number(i), "K", -1) != (kept ? i : -1);
        wrong += ini.readInteger("S" + QString::number(i), "N", -1) != (kept ? i * 2 : -1);
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(ini.readInteger("S1", "key4999", -1), 4999);
    EXPECT_EQ(ini.sections().size(), kSections / 3);
    const QByteArray written = ini.toBytes();
    // New keys go after the section's last key and before its blank line. So S1 reads k, n, key0
    // up to key4999, then the blank line, then S4.
    EXPECT_TRUE(written.startsWith("; keep me\r\n[S1]\r\nk=1\r\nn=2\r\nkey0=0\r\n"));
    EXPECT_TRUE(written.contains("key4999=4999\r\n\r\n[S4]\r\nk=4\r\nn=8\r\n\r\n[S7]\r\n"));
    EXPECT_LT(timer.elapsed(), 10'000);
}

// A missing file is no error and loads empty. A directory is an error that names its path.
TEST(IniFiles, LoadMissingFileIsEmptyWithoutError) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QString error;
    const TIniFile ini = TIniFile::load(dir.filePath("none.ini"), &error);
    EXPECT_TRUE(error.isEmpty());
    EXPECT_TRUE(ini.sections().isEmpty());

    TIniFile::load(dir.path(), &error);
    EXPECT_TRUE(error.contains(dir.path()) && error.contains("not a regular file")) << error.toStdString();
}

// save replaces the file and is expected to keep the owner-only mode set before it. entries shows
// that no temporary file is left behind.
TEST(IniFiles, SaveReplacesTheFileAndKeepsItsPermissions) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("setting.ini");
    writeFile(path, "[Old]\r\n");
    ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));

    TIniFile ini = TIniFile::load(path);
    ini.writeString("Server", "Password", "secret");
    QString error;
    ASSERT_TRUE(ini.save(path, &error)) << error.toStdString();
    EXPECT_EQ(readFile(path), QByteArray("[Old]\r\n[Server]\r\nPassword=secret\r\n"));
    EXPECT_FALSE(QFile::permissions(path) & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther));
    EXPECT_EQ(entries(dir.path()), QStringList({"setting.ini"}));
}

// A file that may hold passwords gets the DJ's own mode whatever was there and whatever the umask.
TEST(IniFiles, SaveWithAModeSetsItOnNewAndWiderFiles) {
    const struct {
        const char* name;
        int before; // -1: no file yet
    } cases[] = {
        {"new", -1}, {"readable by all", 0644}, {"writable by all", 0666}, {"already private", 0600}};
    // umask(0) keeps the process mask out of a new file's mode, so the test checks that save sets
    // 0600 itself. The old mask is restored after the loop.
    const mode_t oldMask = ::umask(0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString path = dir.filePath("setting.ini");
        if (c.before >= 0) {
            writeFile(path, "[Old]\r\n");
            ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode_t(c.before)), 0);
        }
        TIniFile ini;
        ini.writeString("Server", "Password", "secret");
        QString error;
        // With a mode argument, the result must be exactly 0600 whether the file was new, wider or
        // already private.
        ASSERT_TRUE(ini.save(path, &error, 0600)) << error.toStdString();
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_EQ(entries(dir.path()), QStringList({"setting.ini"}));
    }
    ::umask(oldMask);
}

// Three kinds of failure, each of which must leave the old file as it was: a parent path that is a
// regular file, a write cut short by the file size limit, and contents over kMaxFileBytes.
TEST(IniFiles, FailedSaveLeavesTheOldFileWhole) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TIniFile ini;
    ini.writeString("A", "x", QString(64 * 1024, u'v'));
    QString error;

    // A parent that is a regular file stops root as well as anyone.
    const QString blocker = dir.filePath("file");
    writeFile(blocker, "keep");
    EXPECT_FALSE(ini.save(blocker + "/setting.ini", &error));
    EXPECT_TRUE(error.contains(blocker)) << error.toStdString();

    // Running out of room half-way (here: the file size limit, which binds root too) must not leave
    // a cut-off file behind.
    const QString path = dir.filePath("setting.ini");
    writeFile(path, "[Old]\r\nx=1\r\n");
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // With SIGXFSZ ignored, a write past RLIMIT_FSIZE fails with an error instead of ending the
    // process. The limit and handler are put back right after the save, before any ASSERT could
    // return early.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    error.clear();
    const bool saved4k = ini.save(path, &error);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_FALSE(saved4k);
    EXPECT_TRUE(error.contains(path)) << error.toStdString();
    EXPECT_EQ(readFile(path), QByteArray("[Old]\r\nx=1\r\n"));

    // Contents the program would refuse to read back are not written at all.
    ini.writeString("A", "x", QString(TIniFile::kMaxFileBytes, u'v'));
    // kMaxFileBytes characters of value alone exceed the bound, so save refuses before writing,
    // with an error saying the file would be larger.
    EXPECT_FALSE(ini.save(path, &error));
    EXPECT_TRUE(error.contains("would be larger")) << error.toStdString();
    EXPECT_EQ(readFile(path), QByteArray("[Old]\r\nx=1\r\n"));
    // Only the blocker and setting.ini remain, so none of the failed saves left a temporary file.
    EXPECT_EQ(entries(dir.path()), QStringList({"file", "setting.ini"}));
}
