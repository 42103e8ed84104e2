// The program's passwords as a DJ's folder keeps them: setting.ini and presets.ini readable by the
// DJ alone, whether the program made them or found them readable by others.
#include "support/headless_program.h"
#include "support/peers.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <csignal>

#include <sys/stat.h>

using namespace kz::test;

namespace {

const QString kBin = QStringLiteral(KAZAGURU_BIN_DIR);
const QString kNarrowed = QStringLiteral("readable by you alone");

int modeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// The settings, the English language file and a preset, as a DJ's folder has them.
bool prepare(HeadlessProgram& program, const QString& ini) {
    if (!QFile::copy(kBin + QStringLiteral("/English.lng"), program.home() + QStringLiteral("/English.lng")))
        return false;
    QFile presets(program.home() + QStringLiteral("/presets.ini"));
    if (!presets.open(QIODevice::WriteOnly) || presets.write("[Morning]\r\nTitle=Morning show\r\n") < 0)
        return false;
    presets.close();
    return program.writeSettings(ini + QStringLiteral("[ETC]\nLanguage=English.lng\n"));
}

QString settingsText(const HeadlessProgram& program) {
    QFile file(program.home() + QStringLiteral("/setting.ini"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

bool startAndWait(HeadlessProgram& program) {
    return program.start({QStringLiteral("--input"), QStringLiteral("silence")}) &&
           waitUntil([&] { return program.remote({QStringLiteral("status")}).exitCode == 0; }, 15000, 100);
}

// SIGTERM closes as the window's close does: everything is saved.
int closeProgram(HeadlessProgram& program) {
    if (program.pid() > 0) ::kill(pid_t(program.pid()), SIGTERM);
    return program.waitForExit(15000);
}

bool setAndSave(HeadlessProgram& program, const QString& control, const QString& value) {
    return program.remote({QStringLiteral("set"), control, value}).exitCode == 0 &&
           program.remote({QStringLiteral("press"), QStringLiteral("ButtonSaveSetting")}).exitCode == 0;
}

class ProgramFiles : public ::testing::Test {
protected:
    void SetUp() override { m_umask = ::umask(022); } // what a desktop session usually has
    void TearDown() override { ::umask(m_umask); }
    mode_t m_umask = 0;
};

TEST_F(ProgramFiles, FilesOthersCouldReadAreNarrowedAndTheDjToldOnce) {
    HeadlessProgram program(kBin);
    ASSERT_TRUE(prepare(program, HeadlessProgram::serverSettings(8000, QStringLiteral("/live"))));
    const QString home = program.home();
    ASSERT_TRUE(QDir(home).mkpath(QStringLiteral("RSSData")));
    QFile feeds(home + QStringLiteral("/RSSData/index.ini"));
    ASSERT_TRUE(feeds.open(QIODevice::WriteOnly));
    feeds.close();
    for (const char* name : {"setting.ini", "presets.ini", "RSSData/index.ini"})
        ASSERT_EQ(::chmod(QFile::encodeName(home + u'/' + QLatin1String(name)).constData(), 0644), 0);

    ASSERT_TRUE(startAndWait(program)) << program.output().toStdString();
    for (const char* name : {"setting.ini", "presets.ini", "RSSData/index.ini"})
        EXPECT_EQ(modeOf(home + u'/' + QLatin1String(name)), 0600) << name;
    const QString out = program.output();
    ASSERT_EQ(out.count(kNarrowed), 1) << out.toStdString();
    const QString line = out.section(kNarrowed, 0, 0).section(u'\n', -1);
    EXPECT_TRUE(line.contains(QStringLiteral("setting.ini")) && line.contains(QStringLiteral("presets.ini")))
        << line.toStdString();
    // Never the password itself, not even in the notice about the file that holds it.
    EXPECT_FALSE(out.contains(QStringLiteral("hackme")));
    ASSERT_EQ(closeProgram(program), 0) << program.output().toStdString();
    EXPECT_EQ(modeOf(home + QStringLiteral("/setting.ini")), 0600);

    // Once narrowed, nothing more to say.
    ASSERT_TRUE(startAndWait(program)) << program.output().toStdString();
    ASSERT_EQ(closeProgram(program), 0);
    EXPECT_EQ(program.output().count(kNarrowed), 1) << program.output().toStdString();
}

TEST_F(ProgramFiles, NewFilesAreTheDjsAlone) {
    HeadlessProgram program(kBin);
    ASSERT_TRUE(prepare(program, QString()));
    const QString home = program.home();
    ASSERT_TRUE(QFile::remove(home + QStringLiteral("/setting.ini")));
    ASSERT_TRUE(QFile::remove(home + QStringLiteral("/presets.ini")));
    ASSERT_TRUE(startAndWait(program)) << program.output().toStdString();
    ASSERT_TRUE(setAndSave(program, QStringLiteral("EditPassword"), QStringLiteral("typed-in-4711")));
    ASSERT_EQ(closeProgram(program), 0) << program.output().toStdString();
    for (const char* name : {"setting.ini", "presets.ini", "RSSData/index.ini"})
        EXPECT_EQ(modeOf(home + u'/' + QLatin1String(name)), 0600) << name;
    EXPECT_FALSE(program.output().contains(kNarrowed));
    // The file keeps the password, for the DJ's eyes only.
    EXPECT_TRUE(settingsText(program).contains(QStringLiteral("Password=typed-in-4711")));
    EXPECT_FALSE(settingsText(program).contains(QStringLiteral("InKeyring")));
}

} // namespace
