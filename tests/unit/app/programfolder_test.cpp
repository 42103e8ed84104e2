// The program folder: seeded once from the shipped files, never with another folder's own files.
#include "app/programfolder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kz;

namespace {

void write(const QString& path, const QByteArray& bytes = "x") {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

TEST(ProgramFolder, ANewFolderGetsTheShippedFilesOnceAndNeverTheDjsOwn) {
    QTemporaryDir portable, homes;
    // A portable program folder after a DJ's evening: shipped data beside the DJ's own files.
    for (const char* shipped : {"Empty.ini", "Japanese.lng", "English.lng", "Genre.ini", "Servers.ini",
                                "MountDictionary.ini", "help/index.html", "RSSData/header.html"})
        write(portable.filePath(QString::fromLatin1(shipped)));
    for (const char* own : {"setting.ini", "presets.ini", "index.ini", "playlist.m3u8", "sound.ini",
                            "RSSData/feed1.dat", "sound/jingle.mp3", "Empty2.ini"})
        write(portable.filePath(QString::fromLatin1(own)));

    const QString home = homes.filePath(QStringLiteral("new"));
    QString error;
    const QString folder = ResolveProgramFolder(home, portable.path(), &error);
    ASSERT_EQ(folder, home + u'/') << error.toStdString();
    for (const char* shipped : {"Empty.ini", "Japanese.lng", "Genre.ini", "MountDictionary.ini",
                                "help/index.html", "RSSData/header.html"})
        EXPECT_TRUE(QFile::exists(folder + QString::fromLatin1(shipped))) << shipped;
    for (const char* own : {"setting.ini", "presets.ini", "index.ini", "playlist.m3u8", "sound.ini",
                            "RSSData/feed1.dat", "sound/jingle.mp3", "Empty2.ini"})
        EXPECT_FALSE(QFile::exists(folder + QString::fromLatin1(own))) << own;

    // What the DJ deletes stays deleted at the next start.
    ASSERT_TRUE(QFile::remove(folder + QStringLiteral("MountDictionary.ini")));
    ASSERT_EQ(ResolveProgramFolder(home, portable.path(), &error), folder);
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("MountDictionary.ini")));
}

TEST(ProgramFolder, AnOlderFolderGetsTheMissingFeedTemplatesButKeepsItsOwnAndNoFeeds) {
    QTemporaryDir portable, homes;
    for (const char* shipped : {"Empty.ini", "RSSData/header.html", "RSSData/item.html"})
        write(portable.filePath(QString::fromLatin1(shipped)), "shipped");
    for (const char* own : {"RSSData/index.ini", "RSSData/0123.feed"})
        write(portable.filePath(QString::fromLatin1(own)));
    // Seeded before the templates shipped; the DJ has edited one of them since.
    const QString home = homes.filePath(QStringLiteral("old"));
    write(home + QStringLiteral("/setting.ini"));
    write(home + QStringLiteral("/RSSData/item.html"), "mine");

    QString error;
    const QString folder = ResolveProgramFolder(home, portable.path(), &error);
    ASSERT_EQ(folder, home + u'/') << error.toStdString();
    QFile header(folder + QStringLiteral("RSSData/header.html")),
        item(folder + QStringLiteral("RSSData/item.html"));
    ASSERT_TRUE(header.open(QIODevice::ReadOnly));
    ASSERT_TRUE(item.open(QIODevice::ReadOnly));
    EXPECT_EQ(header.readAll(), "shipped");
    EXPECT_EQ(item.readAll(), "mine");
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("RSSData/index.ini")));
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("RSSData/0123.feed")));
}

TEST(ProgramFolder, AFolderBegunWithASettingsFileGetsTheLanguageFilesUnlessItHasOne) {
    QTemporaryDir portable, homes;
    for (const char* shipped : {"Empty.ini", "Japanese.lng", "English.lng", "Servers.ini"})
        write(portable.filePath(QString::fromLatin1(shipped)), "shipped");
    // A setting.ini written before the first start: the folder is not new, so it is not seeded.
    const QString home = homes.filePath(QStringLiteral("byhand"));
    write(home + QStringLiteral("/setting.ini"));
    QString error;
    const QString folder = ResolveProgramFolder(home, portable.path(), &error);
    ASSERT_EQ(folder, home + u'/') << error.toStdString();
    for (const char* language : {"Japanese.lng", "English.lng"})
        EXPECT_TRUE(QFile::exists(folder + QString::fromLatin1(language))) << language;
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("Servers.ini"))) << "only what it cannot do without";

    // One language removed by the DJ while the other stays: not brought back.
    ASSERT_TRUE(QFile::remove(folder + QStringLiteral("English.lng")));
    ASSERT_EQ(ResolveProgramFolder(home, portable.path(), &error), folder);
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("English.lng")));
}

} // namespace
