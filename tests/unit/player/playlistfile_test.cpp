// Playlist files: what is written reads back the same in each format (Japanese, spaces, URLs), the
// files of other players read as they meant them (relative paths, line ends, byte-order marks, CP932,
// URLs, Windows paths, PLS keys in any order and case), and what cannot be read or written is refused.
#include "player/playlistfile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kz;

namespace kz::test {
namespace {

// Succeeds only if the file opens and every byte is written, so a short write fails the fixture's
// ASSERT instead of leaving a truncated playlist to read.
bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Gives an empty array when the file cannot be opened, so a missing file compares the same as an
// empty one.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Fields run path, artist, title, length; this entry has no artist or title and length -1, the
// value the round trip writes as "#EXTINF:-1" for the stream.
TPlaylistEntry entryOf(const QString& path) {
    return TPlaylistEntry{path, {}, {}, -1};
}

// Joins with " | " so failure messages keep the paths apart even when they contain spaces.
std::string show(const QStringList& list) {
    return list.join(QStringLiteral(" | ")).toStdString();
}

// Only the last suffix counts, in any case: "m3u" with no dot and "list.m3u.bak" both give no
// format.
TEST(PlaylistFile, FormatComesFromTheExtensionInAnyCase) {
    const std::vector<std::pair<const char*, std::optional<TPlaylistFormat>>> cases{
        {"/a/list.M3U", TPlaylistFormat::M3U},
        {"list.m3u8", TPlaylistFormat::M3U8},
        {"x.y.Pls", TPlaylistFormat::PLS},
        {"list.txt", std::nullopt},
        {"m3u", std::nullopt},
        {"/a/list.m3u.bak", std::nullopt},
    };
    // The path is streamed after each check so a failure names its case.
    for (const auto& [path, format] : cases)
        EXPECT_EQ(PlaylistFormatOf(QString::fromUtf8(path)), format) << path;
}

// The parameter is the extension without its dot, and it picks the format.
class PlaylistRoundTrip : public ::testing::TestWithParam<const char*> {};

TEST_P(PlaylistRoundTrip, WhatIsWrittenReadsBack) {
    QTemporaryDir dir;
    // The space in "my list" checks that the playlist's own path may hold spaces.
    const QString path = dir.filePath(QStringLiteral("my list.") + QLatin1String(GetParam()));
    // The entries cover a Japanese path with artist, title and length; a URL with a query and a
    // title holding '=' and '%' but no artist and length -1; and a path with no tags but a length
    // of 3.
    const QList<TPlaylistEntry> entries{
        {QStringLiteral("/music/My Songs/風の歌 01.mp3"), QStringLiteral("Kaze Trio"),
         QStringLiteral("風の歌"), 215},
        {QStringLiteral("http://radio.example:8000/live?x=1&y=2"), {}, QStringLiteral("Live = 100%"), -1},
        {QStringLiteral("/music/no tags.ogg"), {}, {}, 3},
    };
    QString error;
    ASSERT_TRUE(WritePlaylist(path, entries, &error)) << error.toStdString();
    // Reading gives back only the paths; titles and lengths are checked in the raw bytes below.
    const auto read = ReadPlaylist(path, &error);
    ASSERT_TRUE(read) << error.toStdString();
    EXPECT_EQ(*read, (QStringList{entries[0].path, entries[1].path, entries[2].path})) << show(*read);

    const QByteArray bytes = readFile(path);
    const auto format = PlaylistFormatOf(path);
    // In PLS, artist and title are joined as "artist - title", a title alone stands as it is, and
    // with neither the file's base name without its extension ("no tags") is written.
    // NumberOfEntries and Version follow the entries, and '=' in a value is written as it is.
    if (format == TPlaylistFormat::PLS) {
        const QByteArray expected = "[playlist]\n"
                                    "File1=/music/My Songs/\xE9\xA2\xA8\xE3\x81\xAE\xE6\xAD\x8C 01.mp3\n"
                                    "Title1=Kaze Trio - \xE9\xA2\xA8\xE3\x81\xAE\xE6\xAD\x8C\n"
                                    "Length1=215\n"
                                    "File2=http://radio.example:8000/live?x=1&y=2\n"
                                    "Title2=Live = 100%\n"
                                    "Length2=-1\n"
                                    "File3=/music/no tags.ogg\n"
                                    "Title3=no tags\n"
                                    "Length3=3\n"
                                    "NumberOfEntries=3\n"
                                    "Version=2\n";
        EXPECT_EQ(bytes, expected);
    } else {
        // M3U in CP932 with CR LF, as the older players wrote it; M3U8 in UTF-8.
        const bool legacy = format == TPlaylistFormat::M3U;
        // M3U gets the same title text as fixed legacy bytes; M3U8 keeps UTF-8.
        const QByteArray wind = legacy ? QByteArray("\x95\x97\x82\xCC\x89\xCC") : QByteArray("風の歌");
        const QByteArray eol = legacy ? "\r\n" : "\n";
        // Each entry is "#EXTINF:<length>,<title>" then its path, with the same base-name title as
        // PLS for the untagged file; every line ends with eol, the last one included.
        const QByteArray expected = "#EXTM3U" + eol + "#EXTINF:215,Kaze Trio - " + wind + eol +
                                    "/music/My Songs/" + wind + " 01.mp3" + eol + "#EXTINF:-1,Live = 100%" +
                                    eol + "http://radio.example:8000/live?x=1&y=2" + eol +
                                    "#EXTINF:3,no tags" + eol + "/music/no tags.ogg" + eol;
        EXPECT_EQ(bytes, expected);
    }
}

// Names the instances after the extension, giving Formats/PlaylistRoundTrip/m3u and so on.
INSTANTIATE_TEST_SUITE_P(Formats, PlaylistRoundTrip, ::testing::Values("m3u", "m3u8", "pls"),
                         [](const auto& info) { return std::string(info.param); });

// Playlists of other players, read from a folder "lists" beside the music; "@" in the expected
// paths stands for the temporary folder.
struct ReadCase {
    const char* name;
    // The extension decides the format the file is read as.
    const char* fileName;
    QByteArray bytes;
    // Paths in the order the reader must return them; an empty list means the file reads but holds
    // no entries.
    QStringList expected;
};

TEST(PlaylistFile, ReadsThePlaylistsOfOtherPlayers) {
    // Relative entries resolve against the playlist's folder, so "../" reaches the temporary
    // folder; file URLs become local paths with %20 decoded, while other URLs stay as written,
    // case and escapes included. PLS entries sort by their number (1, 2, 9, 10), keys may have
    // spaces around '=', only the [playlist] section counts, and "FileName" or an empty File2
    // gives no entry.
    const std::vector<ReadCase> cases{
        {"relative entries, CR LF, comments, blank lines, BOM",
         "a.m3u",
         "\xEF\xBB\xBF#EXTM3U\r\n#EXTINF:12,Someone - Something\r\nsub/one.mp3\r\n\r\n  \r\n../two.mp3\r\n"
         "# a comment\r\n/abs/three.mp3\r\n",
         {"@/lists/sub/one.mp3", "@/two.mp3", "/abs/three.mp3"}},
        {"CR line ends, no end of line at the end",
         "b.m3u8",
         "one.mp3\rtwo.mp3\rthree.mp3",
         {"@/lists/one.mp3", "@/lists/two.mp3", "@/lists/three.mp3"}},
        {"CP932 from an older player",
         "c.m3u",
         "#EXTM3U\r\n\x96\xE9\x82\xCC\x8B\xC8.mp3\r\n",
         {"@/lists/夜の曲.mp3"}},
        {"UTF-8 in a plain .m3u", "d.m3u", "風の歌.mp3\n", {"@/lists/風の歌.mp3"}},
        {"URLs and file URLs",
         "e.m3u8",
         "http://radio.example/a.mp3?x=%20\nHTTPS://Radio.Example/b\nfile:///music/My%20Song.mp3\n"
         "mms://old.example/c\n",
         {"http://radio.example/a.mp3?x=%20", "HTTPS://Radio.Example/b", "/music/My Song.mp3",
          "mms://old.example/c"}},
        {"Windows paths",
         "f.m3u",
         "sub\\dir\\four.mp3\r\n..\\five.mp3\r\n",
         {"@/lists/sub/dir/four.mp3", "@/five.mp3"}},
        {"PLS out of order, keys in any case, numbers compared as numbers",
         "g.pls",
         "[Playlist]\nfile2=b.mp3\nTitle2=B\nFILE1 = a.mp3\nFile10=j.mp3\nFile9=http://x.example/i\n"
         "NumberOfEntries=4\nVersion=2\n[other]\nFile3=not this.mp3\n",
         {"@/lists/a.mp3", "@/lists/b.mp3", "http://x.example/i", "@/lists/j.mp3"}},
        {"PLS with CR LF and a BOM, empty entries left out",
         "h.pls",
         "\xEF\xBB\xBF[playlist]\r\nFile1=/abs/a b.mp3\r\nFile2=\r\nFileName=x\r\nNumberOfEntries=1\r\n",
         {"/abs/a b.mp3"}},
        {"nothing but comments", "i.m3u", "#EXTM3U\n#EXTINF:1,x\n", {}},
    };
    QTemporaryDir dir;
    // Playlists sit one folder down so that ".." entries have a place to climb to.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("lists")));
    for (const ReadCase& c : cases) {
        const QString path = dir.filePath(QStringLiteral("lists/") + QLatin1String(c.fileName));
        ASSERT_TRUE(writeFile(path, c.bytes));
        QStringList expected;
        // Taken by value because replace changes the string in place and the case list is const.
        for (QString e : c.expected)
            expected << e.replace(QLatin1Char('@'), dir.path());
        QString error;
        const auto read = ReadPlaylist(path, &error);
        // ASSERT, so a failed read stops the test before *read is dereferenced.
        ASSERT_TRUE(read) << c.name << ": " << error.toStdString();
        EXPECT_EQ(*read, expected) << c.name << ": " << show(*read);
    }
}

// Refused are an unknown extension, a missing file, a file over the size limit, one with too many
// entries, and a folder with a playlist name; each refusal must also set an error text.
TEST(PlaylistFile, RefusesWhatItCannotRead) {
    QTemporaryDir dir;
    const QString text = dir.filePath(QStringLiteral("list.txt"));
    ASSERT_TRUE(writeFile(text, "a.mp3\n"));
    const QString large = dir.filePath(QStringLiteral("large.m3u"));
    QFile largeFile(large);
    // resize makes a file one byte over 16 MiB without writing any data.
    ASSERT_TRUE(largeFile.open(QIODevice::WriteOnly) && largeFile.resize((16 << 20) + 1));
    largeFile.close();
    const QString many = dir.filePath(QStringLiteral("many.m3u8"));
    // 100001 lines of six bytes are about 600 KB, well under the size limit, so only the entry
    // count can refuse this file.
    ASSERT_TRUE(writeFile(many, QByteArray("a.mp3\n").repeated(100001)));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.pls")));

    for (const QString& path : {text, dir.filePath(QStringLiteral("missing.m3u")), large, many,
                                dir.filePath(QStringLiteral("folder.pls"))}) {
        QString error;
        EXPECT_FALSE(ReadPlaylist(path, &error)) << path.toStdString();
        EXPECT_FALSE(error.isEmpty()) << path.toStdString();
    }
    // Right at the limits it still reads.
    ASSERT_TRUE(writeFile(many, QByteArray("a.mp3\n").repeated(100000)));
    const auto read = ReadPlaylist(many, nullptr);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->size(), 100000);
}

TEST(PlaylistFile, RefusesWhatItCannotWrite) {
    QTemporaryDir dir;
    struct WriteCase {
        const char* name;
        QString path;
        TPlaylistEntry entry;
    };
    // Refused are an unknown extension, a line break in a path, a path that CP932 cannot hold for
    // .m3u, and a folder that does not exist.
    const std::vector<WriteCase> cases{
        {"unknown extension", dir.filePath(QStringLiteral("list.txt")), entryOf(QStringLiteral("/a.mp3"))},
        {"line break in a path", dir.filePath(QStringLiteral("list.m3u8")),
         entryOf(QStringLiteral("/a\n/b.mp3"))},
        {"a path CP932 cannot hold", dir.filePath(QStringLiteral("list.m3u")),
         entryOf(QStringLiteral("/music/🎵 Ünï.mp3"))},
        {"missing folder", dir.filePath(QStringLiteral("nowhere/list.pls")),
         entryOf(QStringLiteral("/a.mp3"))},
    };
    for (const WriteCase& c : cases) {
        QString error;
        EXPECT_FALSE(WritePlaylist(c.path, {c.entry}, &error)) << c.name;
        EXPECT_FALSE(error.isEmpty()) << c.name;
        // No file may be left behind after any refusal, not even a partial one.
        EXPECT_FALSE(QFile::exists(c.path)) << c.name;
    }
    // The same path goes into M3U8; a line break in a title only costs the line break.
    const QString utf8 = dir.filePath(QStringLiteral("list.m3u8"));
    QString error;
    ASSERT_TRUE(WritePlaylist(
        utf8, {{QStringLiteral("/music/🎵 Ünï.mp3"), QStringLiteral("A"), QStringLiteral("B\nC"), 1}}, &error))
        << error.toStdString();
    EXPECT_EQ(readFile(utf8), QByteArray("#EXTM3U\n#EXTINF:1,A - B C\n/music/🎵 Ünï.mp3\n"));
}

// A failed write leaves the old playlist as it was.
TEST(PlaylistFile, AFailedWriteKeepsTheOldFile) {
    // The path CP932 cannot hold comes second, after an entry that encodes, so the old file must
    // stay byte for byte the same even though the list fails partway.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("list.m3u"));
    ASSERT_TRUE(WritePlaylist(path, {entryOf(QStringLiteral("/old.mp3"))}, nullptr));
    const QByteArray before = readFile(path);
    EXPECT_FALSE(WritePlaylist(path, {entryOf(QStringLiteral("/new.mp3")), entryOf(QStringLiteral("/🎵.mp3"))},
                               nullptr));
    EXPECT_EQ(readFile(path), before);
}

} // namespace
} // namespace kz::test
