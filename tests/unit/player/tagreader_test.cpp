// Reading title, artist and length of real files made by ffmpeg: each tag format, the CP932 fields of
// Japanese collections, values that only look encoded, the length from the decoder (MIDI included),
// files that cannot be read, and readers on several threads at once.
#include "player/id3nesting.h"
#include "player/tagreader.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

using namespace kz;

inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace kz::test {
namespace {

bool haveFfmpeg() {
    return !QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty();
}

// Runs a tool to its end (killed after a minute); empty on success, else what went wrong.
QString runTool(const QString& program, const QStringList& args) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args);
    if (!process.waitForStarted(10000)) return program + QStringLiteral(" does not start");
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished(5000);
        return program + QStringLiteral(" timed out");
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return program + QStringLiteral(" failed: ") + QString::fromLocal8Bit(process.readAll());
    return {};
}

QString runFfmpeg(const QStringList& args) {
    return runTool(QStringLiteral("ffmpeg"),
                   QStringList{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                               QStringLiteral("error"), QStringLiteral("-nostdin"), QStringLiteral("-y")} +
                       args);
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Shift_JIS bytes, written out so the test does not lean on the program's own converter.
const QByteArray kNightSongSjis = QByteArray::fromHex("96e982cc8bc8"); // 夜の曲
const QByteArray kWindSjis = QByteArray::fromHex("9597");              // 風
const QString kNightSong = QStringLiteral("夜の曲");

QByteArray field(const QByteArray& text, int size) {
    return text.left(size) + QByteArray(size - std::min<int>(size, text.size()), '\0');
}

// The 128-byte ID3v1 block: "TAG", title, artist, album, year, comment, genre.
QByteArray id3v1Block(const QByteArray& title, const QByteArray& artist) {
    return "TAG" + field(title, 30) + field(artist, 30) + field("Album", 30) + field("2001", 4) +
           field({}, 30) + QByteArray(1, char(255));
}

QByteArray bigEndian32(quint32 n, bool syncsafe) {
    if (syncsafe)
        n = ((n & 0x0FE00000) << 3) | ((n & 0x001FC000) << 2) | ((n & 0x00003F80) << 1) | (n & 0x7F);
    QByteArray out(4, '\0');
    qToBigEndian(n, out.data());
    return out;
}

// An ID3v2.3 or 2.4 tag of text frames; each frame's data starts with its encoding byte.
QByteArray id3v2Tag(int version, const QList<QPair<QByteArray, QByteArray>>& frames) {
    QByteArray body;
    for (const auto& [id, data] : frames)
        body += id + bigEndian32(quint32(data.size()), version == 4) + QByteArray(2, '\0') + data;
    return "ID3" + QByteArray(1, char(version)) + QByteArray(2, '\0') +
           bigEndian32(quint32(body.size()), true) + body;
}

QByteArray riffChunk(const QByteArray& id, const QByteArray& data) {
    QByteArray size(4, '\0');
    qToLittleEndian(quint32(data.size()), size.data());
    return id + size + data + (data.size() % 2 ? QByteArray(1, '\0') : QByteArray());
}

// WAVE bytes with more chunks at the end and the RIFF size made right.
QByteArray withChunks(QByteArray wave, const QByteArray& chunks) {
    wave += chunks;
    qToLittleEndian(quint32(wave.size() - 8), wave.data() + 4);
    return wave;
}

// A standard MIDI file of one track that ends after 7 quarter notes at 120 bpm: 3.5 seconds.
QByteArray midiOfThreeAndAHalfSeconds() {
    const QByteArray track = QByteArray::fromHex("00ff510307a120" // tempo 500000 us per quarter
                                                 "00c000"         // a program change
                                                 "8520ff2f00");   // 672 ticks later: end of track
    return QByteArray::fromHex("4d546864000000060000000100604d54726b") +
           bigEndian32(quint32(track.size()), false) + track;
}

// The bytes without the ID3v2 tag at their start (ffmpeg writes ID3v1 only along with ID3v2).
QByteArray withoutId3v2(const QByteArray& bytes) {
    if (!bytes.startsWith("ID3") || bytes.size() < 10) return bytes;
    int size = 0;
    for (int i = 6; i < 10; ++i)
        size = size * 128 + (bytes[i] & 0x7F);
    return bytes.mid(10 + size + ((bytes[5] & 0x10) ? 10 : 0));
}

struct TagCase {
    const char* name;
    const char* fileName;
    QStringList ffmpegArgs; // codec and tags for a 3.5 s tone; empty: no ffmpeg, `edit` makes the file
    std::function<QByteArray(const QByteArray&)> edit; // changes to ffmpeg's bytes, if any
    QString title;
    QString artist;
    int seconds = 3;
    const char* tone = "sine=frequency=440:sample_rate=44100:duration=3.5";
};

QStringList args(std::initializer_list<const char*> list) {
    QStringList out;
    for (const char* a : list)
        out << QString::fromUtf8(a);
    return out;
}

std::vector<TagCase> tagCases() {
    const QByteArray latin1Accents = QByteArray::fromHex("506f6be96d6f6e20436166e973"); // Pokémon Cafés
    return {
        {"Mp3Id3v23",
         "v23.mp3",
         args({"-c:a", "libmp3lame", "-b:a", "32k", "-id3v2_version", "3", "-metadata", "title=C++",
               "-metadata", "artist=Björk & 風"}),
         {},
         QStringLiteral("C++"),
         QStringLiteral("Björk & 風")},
        {"Mp3Id3v24",
         "v24.mp3",
         args({"-c:a", "libmp3lame", "-b:a", "32k", "-id3v2_version", "4", "-metadata", "title=風の歌 = wind",
               "-metadata", "artist=Kaze Trio"}),
         {},
         QStringLiteral("風の歌 = wind"),
         QStringLiteral("Kaze Trio")},
        {"Mp3Id3v1Only", "v1.mp3",
         args({"-c:a", "libmp3lame", "-b:a", "32k", "-write_id3v1", "1", "-metadata", "title=Night Song",
               "-metadata", "artist=Trio"}),
         withoutId3v2, QStringLiteral("Night Song"), QStringLiteral("Trio")},
        {"Mp3Id3v1FillsWhatV2Lacks", "both.mp3",
         args({"-c:a", "libmp3lame", "-b:a", "32k", "-id3v2_version", "3", "-metadata", "title=From V2"}),
         [](const QByteArray& b) { return b + id3v1Block("From V1", "V1 Artist"); },
         QStringLiteral("From V2"), QStringLiteral("V1 Artist")},
        {"Mp3Cp932Id3v1", "sjis1.mp3", args({"-c:a", "libmp3lame", "-b:a", "32k", "-id3v2_version", "0"}),
         [](const QByteArray& b) { return b + id3v1Block(kNightSongSjis, kWindSjis); }, kNightSong,
         QStringLiteral("風")},
        // Latin-1 marked ID3v2.3 frames: CP932 bytes read as Japanese, accented Latin-1 stays Latin-1
        // ("é" + "m" would also pass as a CP932 pair).
        {"Mp3Cp932Latin1Frame", "sjis2.mp3",
         args({"-c:a", "libmp3lame", "-b:a", "32k", "-id3v2_version", "0"}),
         [latin1Accents](const QByteArray& b) {
             return id3v2Tag(3, {{"TIT2", '\0' + kNightSongSjis}, {"TPE1", '\0' + latin1Accents}}) + b;
         },
         kNightSong, QStringLiteral("Pokémon Cafés")},
        {"Mp3MultipleArtists", "duet.mp3", args({"-c:a", "libmp3lame", "-b:a", "32k", "-id3v2_version", "0"}),
         [](const QByteArray& b) {
             return id3v2Tag(4, {{"TIT2", QByteArray("\x03"
                                                     "Duet")},
                                 {"TPE1", QByteArray("\x03"
                                                     "Kaze\0Mori",
                                                     10)}}) +
                    b;
         },
         QStringLiteral("Duet"), QStringLiteral("Kaze, Mori")},
        {"Mp3WithoutTags",
         "plain.tone.mp3",
         args({"-c:a", "libmp3lame", "-b:a", "32k", "-id3v2_version", "0"}),
         {},
         QStringLiteral("plain.tone"),
         QString()},
        {"Mp3OfOneMinute",
         "minute.mp3",
         args({"-c:a", "libmp3lame", "-b:a", "8k", "-ac", "1", "-metadata", "title=Minute"}),
         {},
         QStringLiteral("Minute"),
         QString(),
         61,
         "sine=frequency=440:sample_rate=8000:duration=61.5"},
        {"OggVorbisUpperCaseNames",
         "upper.ogg",
         args({"-c:a", "libvorbis", "-metadata", "TITLE=a=b", "-metadata", "ARTIST=Kaze"}),
         {},
         QStringLiteral("a=b"),
         QStringLiteral("Kaze")},
        {"OpusMixedCaseNames",
         "mixed.opus",
         args({"-c:a", "libopus", "-b:a", "16k", "-metadata", "Title=風の歌", "-metadata", "aRtIsT=Mori"}),
         {},
         QStringLiteral("風の歌"),
         QStringLiteral("Mori")},
        {"Flac",
         "lossless.flac",
         args({"-c:a", "flac", "-ar", "8000", "-metadata", "title=100%25 done", "-metadata", "artist=風"}),
         {},
         QStringLiteral("100%25 done"),
         QStringLiteral("風")},
        {"M4aAac",
         "aac.m4a",
         args({"-c:a", "aac", "-b:a", "32k", "-metadata", "title=a+b%20c", "-metadata", "artist=Kaze"}),
         {},
         QStringLiteral("a+b%20c"),
         QStringLiteral("Kaze")},
        {"WmaAsf",
         "asf.wma",
         args({"-c:a", "wmav2", "-b:a", "32k", "-metadata", "title=風の歌", "-metadata", "artist=Kaze Trio"}),
         {},
         QStringLiteral("風の歌"),
         QStringLiteral("Kaze Trio")},
        {"WavInfo",
         "info.wav",
         args(
             {"-c:a", "pcm_s16le", "-ar", "8000", "-metadata", "title=Info Title", "-metadata", "artist=風"}),
         {},
         QStringLiteral("Info Title"),
         QStringLiteral("風")},
        // INFO in CP932 for the title; ID3v2 in an "id3 " chunk comes first for the artist.
        {"WavCp932InfoAndId3", "both.wav",
         args({"-c:a", "pcm_s16le", "-ar", "8000", "-map_metadata", "-1", "-fflags", "+bitexact"}),
         [](const QByteArray& b) {
             const QByteArray info =
                 "INFO" + riffChunk("INAM", kNightSongSjis + '\0') + riffChunk("IART", "Info Artist");
             return withChunks(
                 b, riffChunk("LIST", info) +
                        riffChunk("id3 ", id3v2Tag(3, {{"TPE1", QByteArray("\0Id3 Artist", 11)}})));
         },
         kNightSong, QStringLiteral("Id3 Artist")},
        // TagLib knows nothing of MIDI: the length can only come from the decoder.
        {"MidiLengthFromTheDecoder",
         "tune.mid",
         {},
         [](const QByteArray&) { return midiOfThreeAndAHalfSeconds(); },
         QStringLiteral("tune"),
         QString()},
    };
}

// Makes the case's file in `folder`; empty on success, else what went wrong.
QString makeFile(const TagCase& c, const QString& folder, QString* path) {
    *path = QDir(folder).filePath(QString::fromUtf8(c.fileName));
    if (!c.ffmpegArgs.isEmpty()) {
        const QString failed = runFfmpeg(QStringList{QStringLiteral("-f"), QStringLiteral("lavfi"),
                                                     QStringLiteral("-i"), QString::fromUtf8(c.tone)} +
                                         c.ffmpegArgs + QStringList{*path});
        if (!failed.isEmpty()) return failed;
    }
    if (c.edit && !writeFile(*path, c.edit(c.ffmpegArgs.isEmpty() ? QByteArray() : readFile(*path))))
        return QStringLiteral("cannot write ") + *path;
    return {};
}

void PrintTo(const TagCase& c, std::ostream* os) {
    *os << c.name;
}

class TagReaderFormat : public ::testing::TestWithParam<TagCase> {};

TEST_P(TagReaderFormat, ReadsTitleArtistAndTheDecodersLength) {
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is missing";
    const TagCase& c = GetParam();
    QTemporaryDir dir;
    QString path;
    const QString failed = makeFile(c, dir.path(), &path);
    ASSERT_TRUE(failed.isEmpty()) << failed.toStdString();

    const TTagRecord record = ReadTags(path);
    EXPECT_EQ(record.Title, c.title);
    EXPECT_EQ(record.Artist, c.artist);
    EXPECT_EQ(record.Seconds, c.seconds);
}

INSTANTIATE_TEST_SUITE_P(Files, TagReaderFormat, ::testing::ValuesIn(tagCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A Xiph comment may hold a field many times, under names in any case (ffmpeg cannot write that).
TEST(TagReader, SeveralArtistFieldsAreJoined) {
    if (!haveFfmpeg() || QStandardPaths::findExecutable(QStringLiteral("vorbiscomment")).isEmpty())
        GTEST_SKIP() << "ffmpeg or vorbiscomment is missing";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("trio.ogg"));
    QString failed = runFfmpeg(QStringList{QStringLiteral("-f"), QStringLiteral("lavfi"),
                                           QStringLiteral("-i"), QStringLiteral("sine=duration=1"),
                                           QStringLiteral("-c:a"), QStringLiteral("libvorbis"), path});
    ASSERT_TRUE(failed.isEmpty()) << failed.toStdString();
    failed = runTool(QStringLiteral("vorbiscomment"),
                     QStringList{QStringLiteral("-w"), QStringLiteral("-t"), QStringLiteral("TITLE=Trio"),
                                 QStringLiteral("-t"), QStringLiteral("ARTIST=Kaze"), QStringLiteral("-t"),
                                 QStringLiteral("artist=Mori"), QStringLiteral("-t"),
                                 QStringLiteral("Artist=Hana"), path});
    ASSERT_TRUE(failed.isEmpty()) << failed.toStdString();
    const TTagRecord record = ReadTags(path);
    EXPECT_EQ(record.Title, QStringLiteral("Trio"));
    EXPECT_EQ(record.Artist, QStringLiteral("Kaze, Mori, Hana"));
    EXPECT_EQ(record.Seconds, 1);
}

TEST(TagReader, FilesThatCannotBeReadGiveTheirName) {
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is missing";
    QTemporaryDir dir;
    QString tagged;
    ASSERT_TRUE(makeFile(tagCases()[1], dir.path(), &tagged).isEmpty());
    const QByteArray taggedBytes = readFile(tagged);
    QByteArray noise(4096, '\0');
    for (int i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 7919 + 13) >> 3);
    struct Broken {
        const char* fileName;
        QByteArray bytes;
    };
    const std::vector<Broken> files{
        {"cut in the tag.mp3", taggedBytes.left(24)}, // the header and half a frame header
        {"empty.mp3", {}},
        {"noise.flac", noise},
        {"noise.m4a", noise},
        {"huge block.flac", QByteArray("fLaC\x04\xff\xff\xff", 8) + noise},
        {"id3 only.mp3", id3v2Tag(4, {{"TIT2", QByteArray("\x03")}})},
    };
    for (const Broken& b : files) {
        const QString path = dir.filePath(QString::fromUtf8(b.fileName));
        ASSERT_TRUE(writeFile(path, b.bytes));
        const TTagRecord record = ReadTags(path);
        EXPECT_EQ(record.Title, QFileInfo(path).completeBaseName()) << b.fileName;
        EXPECT_EQ(record.Artist, QString()) << b.fileName;
        EXPECT_EQ(record.Seconds, 0) << b.fileName;
    }
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.mp3")));
    EXPECT_EQ(ReadTags(dir.filePath(QStringLiteral("folder.mp3"))).Title, QStringLiteral("folder"));
    EXPECT_EQ(ReadTags(dir.filePath(QStringLiteral("missing.ogg"))).Title, QStringLiteral("missing"));
    EXPECT_EQ(ReadTags(QString()).Title, QString());

    // An address is not opened (nothing listens there): its last part stands as title, at once.
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(ReadTags(QStringLiteral("http://127.0.0.1:9/live/stream.mp3?x=1")).Title,
              QStringLiteral("stream"));
    EXPECT_LT(timer.elapsed(), 1000);
}

// Chapter frames carry frames of their own: `depth` CHAP and CTOC frames (element id and four
// times; element id, flags and one entry) each around the next, a title frame innermost, in the
// frame layout of ID3v2.`version`. Built outside in, in one pass.
QByteArray nestedChapters(int depth, int version) {
    const QByteArray chap = QByteArray("c", 2) + QByteArray(16, '\0');
    const QByteArray ctoc = QByteArray("toc", 4) + QByteArray("\x03\x01", 2) + QByteArray("c", 2);
    const QByteArray title = QByteArray("TIT2") + bigEndian32(6, version == 4) + QByteArray(2, '\0') +
                             QByteArray("\x03"
                                        "deep",
                                        6);
    std::vector<qint64> sizes{title.size()}; // of each frame, innermost first
    for (int i = 0; i < depth; ++i)
        sizes.push_back(10 + (i % 2 ? ctoc : chap).size() + sizes.back());
    QByteArray out;
    out.reserve(sizes.back());
    for (int i = depth - 1; i >= 0; --i) {
        const QByteArray& head = i % 2 ? ctoc : chap;
        out += QByteArray(i % 2 ? "CTOC" : "CHAP") + bigEndian32(quint32(sizes[i + 1] - 10), version == 4) +
               QByteArray(2, '\0') + head;
    }
    return out + title;
}

QByteArray tagAround(const QByteArray& frames, int version) {
    return "ID3" + QByteArray(1, char(version)) + QByteArray(2, '\0') +
           bigEndian32(quint32(frames.size()), true) + frames;
}

TEST(TagReader, ChapterNestingIsMeasuredWithoutRecursion) {
    struct Case {
        const char* name;
        QByteArray tag;
        int depth;
    };
    const QByteArray plain = id3v2Tag(4, {{"TIT2", QByteArray("\x03song")}});
    const std::vector<Case> cases{
        {"no chapters", plain, 0},
        {"one chapter, 2.4", tagAround(nestedChapters(1, 4), 4), 1},
        {"a table of contents holding a chapter, 2.3", tagAround(nestedChapters(2, 3), 3), 2},
        {"two chapters side by side", tagAround(nestedChapters(1, 4) + nestedChapters(3, 4), 4), 3},
        {"at the limit", tagAround(nestedChapters(kMaxId3ChapterDepth, 4), 4), kMaxId3ChapterDepth},
        {"a hundred thousand deep, counted to the limit and one", tagAround(nestedChapters(100000, 4), 4),
         kMaxId3ChapterDepth + 1},
        {"cut short inside a chapter", tagAround(nestedChapters(5, 4), 4).left(40), 0},
        {"version 2.2", tagAround(nestedChapters(5, 4), 2), 0},
        {"no tag", QByteArray("RIFF...."), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Id3ChapterDepth(c.tag), c.depth) << c.name;
}

// TagLib reads chapters inside chapters by calling itself: enough of them would take its stack.
TEST(TagReader, ChaptersNestedBeyondReasonLeaveTheFileItsName) {
    QTemporaryDir dir;
    const QByteArray deep = tagAround(nestedChapters(100000, 4), 4); // 2.8 MB
    const QByteArray mpegFrame = QByteArray::fromHex("fffb9064") + QByteArray(413, '\0');
    const QString mp3 = dir.filePath(QStringLiteral("deep chapters.mp3"));
    ASSERT_TRUE(writeFile(mp3, deep + mpegFrame.repeated(20)));
    const QString wav = dir.filePath(QStringLiteral("deep chapters.wav"));
    const QByteArray fmt = QByteArray::fromHex("0100020044ac000010b1020004001000");
    ASSERT_TRUE(writeFile(wav, withChunks(QByteArray("RIFF\0\0\0\0WAVE", 12),
                                          riffChunk("fmt ", fmt) + riffChunk("data", QByteArray(4000, '\0')) +
                                              riffChunk("id3 ", deep))));
    for (const QString& path : {mp3, wav}) {
        EXPECT_EQ(LeadingId3Tag(path, 64 << 20).size(), deep.size()) << path.toStdString();
        EXPECT_EQ(ReadTags(path).Title, QStringLiteral("deep chapters")) << path.toStdString();
    }
    // A real chapter list keeps its tags.
    const QString chaptered = dir.filePath(QStringLiteral("chaptered.mp3"));
    ASSERT_TRUE(
        writeFile(chaptered, id3v2Tag(4, {{"TIT2", QByteArray("\x03Song")}}) + mpegFrame.repeated(20)));
    EXPECT_EQ(ReadTags(chaptered).Title, QStringLiteral("Song"));
}

// Gigabytes of nothing under an audio name: TagLib's search for a frame would read all of it.
TEST(TagReader, AHugeFileOfGarbageEndsSoon) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("huge.mp3"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    if (!file.resize(qint64(3) << 30)) GTEST_SKIP() << "no room for a sparse 3 GiB file";
    file.close();
    QElapsedTimer timer;
    timer.start();
    const TTagRecord record = ReadTags(path);
    EXPECT_EQ(record.Title, QStringLiteral("huge"));
    EXPECT_LT(timer.elapsed(), 15000);
}

// One worker reading a row of files while others (and the main thread) read the same ones.
TEST(TagReader, ReadersOnSeveralThreadsAgreeWithOneReader) {
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is missing";
    QTemporaryDir dir;
    QStringList paths;
    for (const TagCase& c : tagCases()) {
        if (QByteArray(c.name) == "Mp3OfOneMinute") continue;
        QString path;
        ASSERT_TRUE(makeFile(c, dir.path(), &path).isEmpty()) << c.name;
        paths << path;
    }
    std::vector<TTagRecord> expected;
    for (const QString& path : paths)
        expected.push_back(ReadTags(path));

    std::atomic<int> mismatches{0};
    const auto readAll = [&] {
        for (int round = 0; round < 3; ++round)
            for (qsizetype i = 0; i < paths.size(); ++i) {
                const TTagRecord r = ReadTags(paths[i]);
                const TTagRecord& e = expected[size_t(i)];
                if (r.Title != e.Title || r.Artist != e.Artist || r.Seconds != e.Seconds) ++mismatches;
            }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
        threads.emplace_back(readAll);
    readAll();
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(mismatches.load(), 0);
}

} // namespace
} // namespace kz::test
