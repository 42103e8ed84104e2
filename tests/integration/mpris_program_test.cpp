// The program itself on a private D-Bus session bus, as media keys and playerctl reach it: from a
// fresh start (nothing played yet) Play plays the selected entry, else the first; the desktop may
// raise the window when there is one.
#include "support/dbus_session.h"
#include "support/headless_program.h"
#include "support/peers.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kz::test;

namespace {

const QString kBin = QStringLiteral(KAZAGURU_BIN_DIR);
const QString kService = QStringLiteral("org.mpris.MediaPlayer2.kazaguru");
const QString kPath = QStringLiteral("/org/mpris/MediaPlayer2");

// Writes 30 seconds of ffmpeg's lavfi sine to path, in the container its extension picks. It
// returns false when ffmpeg does not finish within 20 s or exits non-zero, so a missing ffmpeg
// fails the test at its ASSERT rather than later.
bool makeTone(const QString& path) {
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"),
                  QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("sine=duration=30"), path});
    return ffmpeg.waitForFinished(20000) && ffmpeg.exitCode() == 0;
}

// A property of the program's player as a client reads it; an invalid value when it did not answer.
QVariant property(QDBusConnection& bus, const QString& interface, const QString& name) {
    // The reply's one argument is the value wrapped in a QDBusVariant, unwrapped here. Error
    // replies, 5 s timeouts and empty replies all give an invalid QVariant, whose toBool() is
    // false, so a waitUntil on CanPlay keeps polling.
    QDBusMessage get = QDBusMessage::createMethodCall(
        kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << interface << name;
    // A blocking call is enough because the player lives in the program's process; nothing in this
    // process has to answer while it waits.
    const QDBusMessage reply = bus.call(get, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
    return reply.arguments().constFirst().value<QDBusVariant>().variant();
}

// One run: whether the program gets a window, which ListView1 row is set before Play, and which
// list entry (0 first.wav, 1 second.wav) Play must start, told apart by title.
struct Case {
    const char* name;
    bool window;
    int selected; // -1: none
    int plays;    // the entry Play starts
};

// gtest prints a parameter through a PrintTo found by argument lookup; printing only the name
// keeps the byte dump of the struct out of failure messages.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class MprisProgram : public ::testing::TestWithParam<Case> {};

TEST_P(MprisProgram, PlayFromAFreshStartPlaysTheSelectedEntryElseTheFirstAndRaiseNeedsAWindow) {
    const Case& c = GetParam();
    // A private session bus per run, so the program's name cannot meet a desktop's own player.
    DbusSession bus;
    ASSERT_TRUE(bus.start()) << bus.errorText().toStdString();
    QTemporaryDir media;
    QFile list(media.filePath(QStringLiteral("playlist.m3u8")));
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    // Both tones are written and listed in playlist.m3u8 by absolute path, one per line, so entry
    // 0 is first.wav and entry 1 second.wav; the titles checked later are these base names.
    for (const char* name : {"first.wav", "second.wav"}) {
        ASSERT_TRUE(makeTone(media.filePath(QString::fromLatin1(name))));
        list.write(media.filePath(QString::fromLatin1(name)).toUtf8() + '\n');
    }
    list.close();

    HeadlessProgram program(kBin);
    // The settings name English.lng, and both language files are copied beside them into the
    // program's home.
    ASSERT_TRUE(program.writeSettings(QStringLiteral("[ETC]\nLanguage=English.lng\n")));
    for (const char* name : {"English.lng", "Japanese.lng"})
        ASSERT_TRUE(
            QFile::copy(kBin + u'/' + QLatin1String(name), program.home() + u'/' + QLatin1String(name)));
    ASSERT_TRUE(QFile::copy(list.fileName(), program.home() + QStringLiteral("/playlist.m3u8")));
    // The program finds the private bus only through this variable, so it is set before start.
    program.environment().insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    const QStringList options{QStringLiteral("--input"), QStringLiteral("silence")};
    // The window case starts without --headless; both get a silent input.
    ASSERT_TRUE(c.window ? program.startWithWindow(options)
                         : program.start(options + QStringList{QStringLiteral("--headless")}));
    ASSERT_TRUE(waitUntil([&] { return program.remote({QStringLiteral("status")}).exitCode == 0; }, 15000))
        << program.output().toStdString();
    // Also waits until the kept list is whole.
    const ProcessResult select =
        program.remote({QStringLiteral("set"), QStringLiteral("ListView1"), QString::number(c.selected)});
    // Row -1 clears the selection for the window case; a non-zero exit stops the test here, before
    // any D-Bus check.
    ASSERT_EQ(select.exitCode, 0) << select.err.toStdString();

    QDBusConnection client = bus.connect(QStringLiteral("client"));
    ASSERT_TRUE(client.isConnected());
    const QString player = QStringLiteral("org.mpris.MediaPlayer2.Player");
    // Polled, as CanPlay may turn true only once the list reaches the player; PlaybackStatus must
    // still read Stopped, so nothing was opened before Play.
    EXPECT_TRUE(waitUntil([&] { return property(client, player, QStringLiteral("CanPlay")).toBool(); }, 5000))
        << "a list with tracks can play before anything was opened";
    EXPECT_EQ(property(client, player, QStringLiteral("PlaybackStatus")).toString(),
              QStringLiteral("Stopped"));

    // playerctl finds the bus through the environment it inherits, so this process's variable is
    // swapped for the two runs and put back after them.
    const QByteArray savedBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
    const ProcessResult played = runProcess(
        QStringLiteral("playerctl"), {QStringLiteral("--player=kazaguru"), QStringLiteral("play")}, 10000);
    const ProcessResult status = runProcess(
        QStringLiteral("playerctl"), {QStringLiteral("--player=kazaguru"), QStringLiteral("status")}, 10000);
    qputenv("DBUS_SESSION_BUS_ADDRESS", savedBus);
    EXPECT_EQ(played.exitCode, 0) << played.err.toStdString();
    EXPECT_EQ(status.out.trimmed(), QByteArray("Playing")) << status.err.toStdString();
    // The program's own status tells which entry Play chose: its player.title must be "first" or
    // "second" as c.plays says.
    const QJsonObject now = QJsonDocument::fromJson(program.remote({QStringLiteral("status")}).out)
                                .object()
                                .value(QStringLiteral("player"))
                                .toObject();
    EXPECT_TRUE(now.value(QStringLiteral("playing")).toBool());
    EXPECT_EQ(now.value(QStringLiteral("title")).toString(),
              c.plays == 0 ? QStringLiteral("first") : QStringLiteral("second"));

    const QString root = QStringLiteral("org.mpris.MediaPlayer2");
    // CanRaise must equal whether there is a window, while Raise must still return a normal reply
    // without one, and the program must keep running.
    EXPECT_EQ(property(client, root, QStringLiteral("CanRaise")).toBool(), c.window);
    const QDBusMessage raised = client.call(
        QDBusMessage::createMethodCall(kService, kPath, root, QStringLiteral("Raise")), QDBus::Block, 5000);
    EXPECT_EQ(raised.type(), QDBusMessage::ReplyMessage) << raised.errorMessage().toStdString();
    EXPECT_TRUE(program.isRunning());
    program.remote({QStringLiteral("quit")});
    EXPECT_EQ(program.waitForExit(), 0) << program.output().toStdString();
}

// Headless with row 1 selected must play the second entry; with a window and nothing selected
// (-1), the first.
INSTANTIATE_TEST_SUITE_P(Program, MprisProgram,
                         ::testing::Values(Case{"headless_selected_row", false, 1, 1},
                                           Case{"window_nothing_selected", true, -1, 0}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             // The case name becomes the test's suffix, as in
                             // Program/MprisProgram.…/headless_selected_row.
                             return std::string(info.param.name);
                         });

} // namespace
