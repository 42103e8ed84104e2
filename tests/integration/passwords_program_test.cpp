// The program's passwords as a DJ's folder keeps them: setting.ini and presets.ini readable by the
// DJ alone, the passwords in the desktop's keyring where one answers (a real gnome-keyring-daemon
// on a session bus of the test's own) and in the file where none does, and a folder copied away
// from its keyring entries never going on air with an empty password.
#include "support/dbus_session.h"
#include "support/gnome_keyring.h"
#include "support/headless_program.h"
#include "support/peers.h"

#include <QDir>
#include <QDirIterator>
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

// Every file of the folder, with its bytes, that holds `secret`.
QStringList filesHolding(const QString& folder, const QByteArray& secret) {
    QStringList holding;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(secret)) holding << file.fileName();
    }
    return holding;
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
    // Without a session bus there is no keyring: the file keeps the password, as before.
    EXPECT_TRUE(settingsText(program).contains(QStringLiteral("Password=typed-in-4711")));
    EXPECT_FALSE(settingsText(program).contains(QStringLiteral("InKeyring")));
}

// A folder whose passwords were in a keyring, started where no keyring has them.
struct AwayCase {
    const char* name;
    bool keyring; // a keyring runs, without this folder's entries
    const char* said;
};

void PrintTo(const AwayCase& c, std::ostream* os) {
    *os << c.name;
}

class FolderAwayFromItsKeyring : public ::testing::TestWithParam<AwayCase> {};

TEST_P(FolderAwayFromItsKeyring, StartIsRefusedWithTheReasonAndTheFlagKept) {
    DbusSession bus;
    GnomeKeyring keyring;
    HeadlessProgram program(kBin);
    if (GetParam().keyring) {
        ASSERT_TRUE(bus.start()) << bus.errorText().toStdString();
        ASSERT_TRUE(keyring.start(bus)) << keyring.errorText().toStdString();
        program.environment().insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    }
    QString ini = HeadlessProgram::serverSettings(8000, QStringLiteral("/live"));
    ini.replace(QStringLiteral("Password=hackme"), QStringLiteral("Password=\nPasswordInKeyring=1"));
    ASSERT_TRUE(prepare(program, ini));
    ASSERT_TRUE(
        program.start({QStringLiteral("--input"), QStringLiteral("silence"), QStringLiteral("--start")}));
    EXPECT_EQ(program.waitForExit(20000), 1) << program.output().toStdString();
    const QString out = program.output();
    EXPECT_TRUE(out.contains(QStringLiteral("error: The password of [Server] Password")) &&
                out.contains(QLatin1String(GetParam().said)))
        << out.toStdString();
    EXPECT_FALSE(out.contains(QStringLiteral("on air:")));
    // The keyring may hold it again later (unlocked, or the folder back home): nothing is forgotten.
    EXPECT_TRUE(settingsText(program).contains(QStringLiteral("PasswordInKeyring=1")));
}

INSTANTIATE_TEST_SUITE_P(Cases, FolderAwayFromItsKeyring,
                         ::testing::Values(AwayCase{"NoEntry", true, "has no entry for this program folder"},
                                           AwayCase{"NoBus", false, "does not answer"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The passwords into the keyring and back: the server takes only the password the DJ typed last,
// which no file of the folder holds.
TEST(Keyring, PasswordsLeaveTheFilesAndComeBackFromTheKeyring) {
    DbusSession bus;
    ASSERT_TRUE(bus.start()) << bus.errorText().toStdString();
    GnomeKeyring keyring;
    ASSERT_TRUE(keyring.start(bus)) << keyring.errorText().toStdString();
    IcecastOptions options;
    options.sourcePassword = QStringLiteral("typed-pw-0815");
    IcecastServer server(options);
    ASSERT_TRUE(server.start()) << server.errorText().toStdString();

    HeadlessProgram program(kBin);
    program.environment().insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    ASSERT_TRUE(prepare(
        program, HeadlessProgram::serverSettings(
                     server.port(), QStringLiteral("/kr"),
                     QStringLiteral(
                         "[Directory]\nMessagePass=note-pw-31\n[Destination1]\nEnabled=1\nServer=127.0.0.1\n"
                         "Port=%1\nMountpoint=/kr-second\nPassword=typed-pw-0815\n")
                         .arg(server.port()))));
    const QString home = program.home();
    ASSERT_TRUE(startAndWait(program)) << program.output().toStdString();
    // A password found in the file moves at the next save, without the DJ asking.
    ASSERT_TRUE(waitUntil([&] { return filesHolding(home, "hackme").isEmpty(); }, 8000, 100))
        << filesHolding(home, "hackme").join(u' ').toStdString();
    EXPECT_EQ(filesHolding(home, "note-pw-31"), QStringList());
    const QString ini = settingsText(program);
    QStringList lines = ini.split(u'\n');
    for (QString& line : lines)
        line = line.trimmed();
    for (const char* line : {"Password=", "PasswordInKeyring=1", "MessagePass=", "MessagePassInKeyring=1"})
        EXPECT_TRUE(lines.contains(QLatin1String(line))) << line << '\n' << ini.toStdString();
    // Another destination's password too, under its own section.
    EXPECT_EQ(ini.count(QStringLiteral("PasswordInKeyring=1")), 2) << ini.toStdString();
    EXPECT_EQ(modeOf(home + QStringLiteral("/setting.ini")), 0600);

    // The remote's (and the window's) field ends up in the keyring too.
    ASSERT_TRUE(setAndSave(program, QStringLiteral("EditPassword"), QStringLiteral("typed-pw-0815")));
    EXPECT_EQ(filesHolding(home, "typed-pw-0815"), QStringList());
    ASSERT_EQ(closeProgram(program), 0) << program.output().toStdString();
    EXPECT_EQ(filesHolding(home, "typed-pw-0815"), QStringList());

    // The next start reads it back and the server takes it.
    ASSERT_TRUE(
        program.start({QStringLiteral("--input"), QStringLiteral("silence"), QStringLiteral("--start"),
                       QStringLiteral("--duration"), QStringLiteral("2")}));
    EXPECT_EQ(program.waitForExit(20000), 0) << program.output().toStdString();
    EXPECT_TRUE(program.output().contains(QStringLiteral("on air:"))) << program.output().toStdString();
    EXPECT_TRUE(
        program.output().contains(QStringLiteral("on air: 127.0.0.1:%1 /kr-second").arg(server.port())))
        << "the destination's password came back from the keyring\n"
        << program.output().toStdString();
    for (const char* secret : {"hackme", "typed-pw-0815", "note-pw-31"})
        EXPECT_FALSE(program.output().contains(QLatin1String(secret))) << secret;
    for (const char* secret : {"hackme", "typed-pw-0815", "note-pw-31"})
        EXPECT_EQ(filesHolding(home, secret), QStringList()) << secret;

    // The same folder copied elsewhere finds no entry: the keyring's are the first folder's.
    HeadlessProgram copy(kBin);
    copy.environment().insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    ASSERT_TRUE(prepare(copy, settingsText(program).remove(QStringLiteral("Language=English.lng"))));
    ASSERT_TRUE(
        copy.start({QStringLiteral("--input"), QStringLiteral("silence"), QStringLiteral("--start")}));
    EXPECT_EQ(copy.waitForExit(20000), 1) << copy.output().toStdString();
    EXPECT_TRUE(copy.output().contains(QStringLiteral("has no entry for this program folder")))
        << copy.output().toStdString();

    // ...while the first folder still goes on air with its own.
    ASSERT_TRUE(
        program.start({QStringLiteral("--input"), QStringLiteral("silence"), QStringLiteral("--start"),
                       QStringLiteral("--duration"), QStringLiteral("1")}));
    EXPECT_EQ(program.waitForExit(20000), 0) << program.output().toStdString();
}

// A keyring that refuses (locked, nobody to unlock it): nothing breaks and the file keeps the
// password the DJ typed, as without a keyring.
TEST(Keyring, ALockedKeyringLeavesThePasswordInThePrivateFile) {
    DbusSession bus;
    ASSERT_TRUE(bus.start()) << bus.errorText().toStdString();
    GnomeKeyring keyring;
    ASSERT_TRUE(keyring.start(bus, false)) << keyring.errorText().toStdString();
    HeadlessProgram program(kBin);
    program.environment().insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    ASSERT_TRUE(prepare(program, HeadlessProgram::serverSettings(8000, QStringLiteral("/live"))));
    ASSERT_TRUE(startAndWait(program)) << program.output().toStdString();
    ASSERT_TRUE(setAndSave(program, QStringLiteral("EditPassword"), QStringLiteral("typed-pw-77")));
    ASSERT_EQ(closeProgram(program), 0) << program.output().toStdString();
    const QString ini = settingsText(program);
    EXPECT_TRUE(ini.contains(QStringLiteral("Password=typed-pw-77"))) << ini.toStdString();
    EXPECT_FALSE(ini.contains(QStringLiteral("InKeyring"))) << ini.toStdString();
    EXPECT_EQ(modeOf(program.home() + QStringLiteral("/setting.ini")), 0600);
    EXPECT_FALSE(program.output().contains(QStringLiteral("typed-pw-77")));
}

} // namespace
