// The program as a shell script drives a show: a refused password ends the broadcast with the
// server's reason, refusals speak of the broadcast rather than of controls, and both programs' exit
// codes say what happened. Each case is one program run against real peers on loopback.
#include "support/headless_program.h"
#include "support/peers.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kz::test;

namespace {

const QString kBin = QStringLiteral(KAZAGURU_BIN_DIR);

QJsonObject status(const HeadlessProgram& program) {
    const ProcessResult r = program.remote({QStringLiteral("status")});
    return QJsonDocument::fromJson(r.out).object();
}

// The settings and both language files, as a program folder set up from the shipped data has them.
bool prepare(HeadlessProgram& program, const QString& ini) {
    for (const char* name : {"English.lng", "Japanese.lng"})
        if (!QFile::copy(kBin + u'/' + QLatin1String(name), program.home() + u'/' + QLatin1String(name)))
            return false;
    return program.writeSettings(ini);
}

QString text(const QByteArray& bytes) {
    return QString::fromUtf8(bytes).trimmed();
}

// --- A refused password, both formats ----------------------------------------------------------------

struct RefusedCase {
    const char* name;
    const char* encoder; // the [Stream] lines of the format
};

void PrintTo(const RefusedCase& c, std::ostream* os) {
    *os << c.name;
}

class RefusedPassword : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedPassword, EndsTheBroadcastWithTheServersReasonAndExitsOne) {
    IcecastServer server;
    ASSERT_TRUE(server.start()) << server.errorText().toStdString();
    HeadlessProgram program(kBin);
    ASSERT_TRUE(prepare(
        program,
        HeadlessProgram::serverSettings(server.port(), QStringLiteral("/refused"),
                                        QStringLiteral("[ETC]\nLanguage=English.lng\n") + GetParam().encoder)
            .replace(QStringLiteral("Password=hackme"), QStringLiteral("Password=not-the-one"))));
    ASSERT_TRUE(
        program.start({QStringLiteral("--input"), QStringLiteral("silence"), QStringLiteral("--start"),
                       QStringLiteral("--duration"), QStringLiteral("8")}));
    ASSERT_TRUE(program.waitForOutput(QStringLiteral("refused the password"), 6000))
        << program.output().toStdString();
    // Off air at once, and the stop done (the status line keeps the reason): the DJ may mend the
    // password and start again.
    EXPECT_TRUE(waitUntil(
        [&] {
            static const QRegularExpression statusLine(QStringLiteral("^status: .*refused the password"),
                                                       QRegularExpression::MultilineOption);
            return program.output().contains(statusLine);
        },
        3000))
        << program.output().toStdString();
    EXPECT_FALSE(status(program).value(QStringLiteral("on_air")).toBool(true));
    // The stop's own end follows within moments ("stopping, try again" until then).
    ProcessResult stop;
    EXPECT_TRUE(waitUntil(
        [&] {
            stop = program.remote({QStringLiteral("stop")});
            return stop.exitCode == 1 && text(stop.err) == QLatin1String("not on air");
        },
        3000, 100))
        << stop.exitCode << ' ' << stop.err.toStdString();
    const ProcessResult set =
        program.remote({QStringLiteral("set"), QStringLiteral("EditPassword"), QStringLiteral("x")});
    EXPECT_EQ(set.exitCode, 0) << set.err.toStdString();
    EXPECT_FALSE(program.output().contains(QStringLiteral("closed the connection")));
    EXPECT_FALSE(program.output().contains(QStringLiteral("not-the-one")));
    EXPECT_EQ(program.waitForExit(15000), 1) << program.output().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Formats, RefusedPassword,
                         ::testing::Values(RefusedCase{"Mp3", "[Stream]\nUseMP3=1\nUseOgg=0\n"},
                                           RefusedCase{"Ogg", "[Stream]\nUseMP3=0\nUseOgg=1\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Exit codes of kazaguru --------------------------------------------------------------------------

struct ProgramExit {
    const char* name;
    QStringList options;
    QString extraSettings;
    bool takeMonitorPort; // another program holds the offline monitor's source port
    bool closedServer;    // the server's port has nobody listening
    int exitCode;
    const char* said; // in the output
};

void PrintTo(const ProgramExit& c, std::ostream* os) {
    *os << c.name;
}

class ProgramExitCodes : public ::testing::TestWithParam<ProgramExit> {};

TEST_P(ProgramExitCodes, SayWhetherTheShowHappened) {
    const ProgramExit& c = GetParam();
    HeadlessProgram program(kBin);
    ASSERT_TRUE(prepare(program, HeadlessProgram::serverSettings(
                                     c.closedServer ? freeTcpPort() : 1, QStringLiteral("/exit"),
                                     QStringLiteral("[ETC]\nLanguage=English.lng\n") + c.extraSettings)));
    QTcpServer holder;
    if (c.takeMonitorPort) {
        ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, 28996));
    }
    ASSERT_TRUE(program.start(QStringList{QStringLiteral("--input"), QStringLiteral("silence")} + c.options));
    EXPECT_EQ(program.waitForExit(20000), c.exitCode) << program.output().toStdString();
    EXPECT_TRUE(program.output().contains(QString::fromUtf8(c.said))) << program.output().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Table, ProgramExitCodes,
    ::testing::Values(
        ProgramExit{"BadLanguage",
                    {QStringLiteral("--language"), QStringLiteral("fr")},
                    {},
                    false,
                    false,
                    2,
                    "--language takes ja or en"},
        ProgramExit{"HomeIsAFile",
                    {QStringLiteral("--home"), kBin + QStringLiteral("/Empty.ini")},
                    {},
                    false,
                    false,
                    1,
                    "Empty.ini is a file, not a folder"},
        ProgramExit{"BadAnswer",
                    {QStringLiteral("--answer"), QStringLiteral("maybe")},
                    {},
                    false,
                    false,
                    2,
                    "--answer takes yes or no"},
        ProgramExit{"RefusedConnection",
                    {QStringLiteral("--start"), QStringLiteral("--duration"), QStringLiteral("2")},
                    {},
                    false,
                    true,
                    1,
                    "error: "},
        // No mount: the program asks whether to make one up; no is no broadcast.
        ProgramExit{"AnsweredNo",
                    {QStringLiteral("--start"), QStringLiteral("--duration"), QStringLiteral("2"),
                     QStringLiteral("--answer"), QStringLiteral("no")},
                    QStringLiteral("[Information]\nMountpoint=\n"),
                    false,
                    true,
                    1,
                    "duration reached"},
        // The offline monitor: its own address is the one to listen at, and the show runs to its end.
        ProgramExit{"OfflineToTheEnd",
                    {QStringLiteral("--offline"), QStringLiteral("--start"), QStringLiteral("--duration"),
                     QStringLiteral("3")},
                    {},
                    false,
                    false,
                    0,
                    "listen url: http://127.0.0.1:28998/\n"},
        ProgramExit{"OfflineMonitorPortTaken",
                    {QStringLiteral("--offline"), QStringLiteral("--start"), QStringLiteral("--duration"),
                     QStringLiteral("2")},
                    {},
                    true,
                    false,
                    1,
                    "cannot bind 127.0.0.1:28996"},
        // An input that names no device: no other microphone goes on air, the script learns why.
        ProgramExit{"InputNamesNoDevice",
                    {QStringLiteral("--input"), QStringLiteral("no-such-mic"), QStringLiteral("--offline"),
                     QStringLiteral("--start"), QStringLiteral("--duration"), QStringLiteral("2")},
                    {},
                    false,
                    false,
                    1,
                    "error: There is no capture device named \"no-such-mic\""},
        // A file input that cannot be opened: the show goes on, the reason in the run's language.
        // (The offline monitor never says yes: on air once its first 2 s of stream have reached it.)
        ProgramExit{"InputFileMissingInJapanese",
                    {QStringLiteral("--input"), QStringLiteral("file:/no/such/show.wav"),
                     QStringLiteral("--language"), QStringLiteral("ja"), QStringLiteral("--offline"),
                     QStringLiteral("--start"), QStringLiteral("--duration"), QStringLiteral("4")},
                    {},
                    false,
                    false,
                    0,
                    "ライブ入力を開けませんでした (Cannot open \"/no/such/show.wav\""}),
    [](const auto& info) { return std::string(info.param.name); });

// --- kazaguru-remote on air: refusals in the DJ's words, exit codes, figures after the stop ------------

TEST(RemoteOnAir, RefusesInTheDjsWordsAndExitsByTheContract) {
    IcecastServer server;
    ASSERT_TRUE(server.start()) << server.errorText().toStdString();
    HeadlessProgram program(kBin);
    ASSERT_TRUE(
        prepare(program, HeadlessProgram::serverSettings(server.port(), QStringLiteral("/show"),
                                                         QStringLiteral("[ETC]\nLanguage=English.lng\n"))));
    ASSERT_TRUE(program.start({QStringLiteral("--input"), QStringLiteral("tone")}));
    ASSERT_TRUE(program.waitForOutput(QStringLiteral("Kazaguru 1.25")));
    ASSERT_TRUE(waitUntil([&] { return program.remote({QStringLiteral("status")}).exitCode == 0; }, 5000));

    struct Row {
        QStringList args;
        int exitCode;
        const char* err; // contained in standard error
    };
    const auto check = [&](const std::vector<Row>& rows) {
        for (const Row& row : rows) {
            const ProcessResult r = program.remote(row.args);
            EXPECT_EQ(r.exitCode, row.exitCode)
                << row.args.join(u' ').toStdString() << ": " << r.err.toStdString();
            EXPECT_TRUE(QString::fromUtf8(r.err).contains(QLatin1String(row.err)))
                << row.args.join(u' ').toStdString() << ": " << r.err.toStdString();
        }
    };
    check({
        {{QStringLiteral("frobnicate")}, 2, "unknown command: frobnicate"},
        {{QStringLiteral("volume"), QStringLiteral("loud")}, 2, "volume takes a whole number"},
        {{QStringLiteral("player-in"), QStringLiteral("maybe")}, 2, "player-in takes on or off"},
        {{QStringLiteral("volume"), QStringLiteral("150")}, 1, "volume takes a number from 0 to 100"},
        {{QStringLiteral("volume"), QStringLiteral("-1")}, 1, "volume takes a number from 0 to 100"},
        {{QStringLiteral("stop")}, 1, "not on air"},
        // A control the DJ cannot use now keeps the control's name.
        {{QStringLiteral("press"), QStringLiteral("BitFinal")}, 1, "BitFinal is disabled now"},
        {{QStringLiteral("volume"), QStringLiteral("40")}, 0, ""},
        {{QStringLiteral("start")}, 0, ""},
    });
    ASSERT_TRUE(program.waitForOutput(QStringLiteral("on air: "), 10000)) << program.output().toStdString();
    check({
        {{QStringLiteral("start")}, 1, "already on air"},
        {{QStringLiteral("set"), QStringLiteral("EditServer"), QStringLiteral("example.org")},
         1,
         "stop the broadcast first"},
        {{QStringLiteral("set"), QStringLiteral("EncodeChannel"), QStringLiteral("1")},
         1,
         "stop the broadcast first"},
    });
    // A listener, counted by the server's own figures (the first pass comes 5 s after the start).
    QTcpSocket listener;
    listener.connectToHost(QStringLiteral("127.0.0.1"), server.port());
    ASSERT_TRUE(listener.waitForConnected(3000));
    listener.write("GET /show HTTP/1.0\r\n\r\n");
    QObject::connect(&listener, &QTcpSocket::readyRead, &listener, [&listener] { listener.readAll(); });
    ASSERT_TRUE(program.waitForOutput(QStringLiteral("listeners: 1 "), 15000))
        << program.output().toStdString();
    EXPECT_EQ(status(program)
                  .value(QStringLiteral("listeners"))
                  .toObject()
                  .value(QStringLiteral("current"))
                  .toInt(),
              1);
    check({{{QStringLiteral("stop")}, 0, ""}});
    ASSERT_TRUE(program.waitForOutput(QStringLiteral("status: Disconnected."), 5000));
    const QJsonObject after = status(program);
    EXPECT_FALSE(after.value(QStringLiteral("on_air")).toBool(true));
    EXPECT_EQ(after.value(QStringLiteral("listeners")).toObject().value(QStringLiteral("current")).toInt(-1),
              0);
    check({
        {{QStringLiteral("stop")}, 1, "not on air"},
        {{QStringLiteral("set"), QStringLiteral("EditServer"), QStringLiteral("127.0.0.1")}, 0, ""},
    });
    program.remote({QStringLiteral("press"), QStringLiteral("ButtonSaveSetting")});
}

// --- Other destinations: each stands on its own beside the main server ---------------------------------

// One run: the main server and a second mount of the same icecast2 go on air while a closed port
// retries and a port out of range is refused; each fault is told once, by the server's name (a
// headless line, a notify event), and never takes the main server off air. `status` lists them all,
// main first; `destination N on|off` takes one off the server and back at once, and setting.ini keeps
// the choice.
TEST(Destinations, EachStandsOnItsOwnAndTheRemoteSeesAndSwitchesThem) {
    IcecastServer server;
    ASSERT_TRUE(server.start()) << server.errorText().toStdString();
    quint16 closedPort = 0;
    {
        QTcpServer closed;
        ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
        closedPort = closed.serverPort();
    } // nobody listens there any more
    const QString port = QString::number(server.port());
    const QString gone = QStringLiteral("127.0.0.1:%1").arg(closedPort);
    HeadlessProgram program(kBin);
    ASSERT_TRUE(prepare(
        program,
        HeadlessProgram::serverSettings(
            server.port(), QStringLiteral("/main"),
            QStringLiteral("[ETC]\nLanguage=English.lng\n"
                           "[Destination1]\nEnabled=1\nServer=127.0.0.1\nPort=%1\nPassword=hackme\n"
                           "Mountpoint=/gone\n"
                           "[Destination2]\nEnabled=1\nServer=127.0.0.1\nPort=70000\nPassword=hackme\n"
                           "Mountpoint=/bad\n"
                           "[Destination3]\nEnabled=1\nServer=127.0.0.1\nPort=%2\nPassword=hackme\n"
                           "Mountpoint=/second\n")
                .arg(closedPort)
                .arg(port))));
    ASSERT_TRUE(program.start({QStringLiteral("--input"), QStringLiteral("silence")}));
    ASSERT_TRUE(
        waitUntil([&] { return program.remote({QStringLiteral("status")}).exitCode == 0; }, 10000, 100))
        << program.output().toStdString();
    QProcess notify;
    ASSERT_TRUE(program.startNotify(notify));
    QString events;
    const auto eventsStartingWith = [&](const QString& start) {
        events += QString::fromUtf8(notify.readAllStandardOutput());
        return events.split(u'\n').filter(QRegularExpression(u'^' + QRegularExpression::escape(start)));
    };
    const auto linesStartingWith = [&](const QString& start) {
        return program.output().split(u'\n').filter(
            QRegularExpression(u'^' + QRegularExpression::escape(start)));
    };
    const auto context = [&] {
        return ("events:\n" + events + "\nprogram output:\n" + program.output()).toStdString();
    };

    ASSERT_EQ(program.remote({QStringLiteral("start")}).exitCode, 0);
    const QString secondOnAir = QStringLiteral("on air: 127.0.0.1:%1 /second audio/mpeg").arg(port);
    for (const QString& line :
         {QStringLiteral("on air: 127.0.0.1:%1 /main audio/mpeg").arg(port), secondOnAir,
          QStringLiteral("error: 127.0.0.1:70000 /bad: "), QStringLiteral("error: %1 /gone: ").arg(gone)})
        ASSERT_TRUE(program.waitForOutput(line, 10000)) << line.toStdString() << "\n" << context();
    EXPECT_TRUE(linesStartingWith(QStringLiteral("error: 127.0.0.1:70000 /bad: "))
                    .value(0)
                    .contains(QStringLiteral("65535 (it is 70000)")))
        << context();
    ASSERT_TRUE(waitUntil(
        [&] {
            return !eventsStartingWith(QStringLiteral("destination-lost name=%1/gone text=").arg(gone))
                        .isEmpty();
        },
        5000))
        << context();
    EXPECT_EQ(
        eventsStartingWith(QStringLiteral("destination-on-air name=127.0.0.1:%1/second").arg(port)).size(), 1)
        << context();
    EXPECT_EQ(eventsStartingWith(QStringLiteral("destination-lost name=127.0.0.1:70000/bad text=")).size(), 1)
        << context();
    EXPECT_TRUE(eventsStartingWith(QStringLiteral("error ")).isEmpty())
        << "the main server's errors only: " << context();

    // Main first, then each destination as it stands; the show is on air all along.
    const QJsonObject onAir = status(program);
    EXPECT_TRUE(onAir.value(QStringLiteral("on_air")).toBool()) << context();
    const QJsonArray list = onAir.value(QStringLiteral("destinations")).toArray();
    const struct {
        QString name;
        const char* state;
        const char* error; // the error holds it; empty: no error
        bool retryWaits;
    } expected[] = {
        {QStringLiteral("127.0.0.1:%1/main").arg(port), "on_air", "", false},
        {gone + QStringLiteral("/gone"), "retrying", "refused", true},
        {QStringLiteral("127.0.0.1:70000/bad"), "refused", "70000", false},
        {QStringLiteral("127.0.0.1:%1/second").arg(port), "on_air", "", false},
    };
    ASSERT_EQ(list.size(), std::size(expected)) << QJsonDocument(list).toJson().constData();
    for (size_t i = 0; i < std::size(expected); ++i) {
        const QJsonObject d = list[qsizetype(i)].toObject();
        const auto& e = expected[i];
        const std::string where = e.name.toStdString() + ": " + QJsonDocument(d).toJson().toStdString();
        EXPECT_EQ(d.value(QStringLiteral("index")).toInt(-1), int(i)) << where;
        EXPECT_EQ(d.value(QStringLiteral("name")).toString(), e.name) << where;
        EXPECT_EQ(d.value(QStringLiteral("format")).toString(), QStringLiteral("mp3")) << where;
        EXPECT_EQ(d.value(QStringLiteral("state")).toString(), QLatin1String(e.state)) << where;
        EXPECT_EQ(d.value(QStringLiteral("on_air")).toBool(), e.state == std::string_view("on_air")) << where;
        if (*e.error)
            EXPECT_TRUE(d.value(QStringLiteral("error"))
                            .toString()
                            .contains(QLatin1String(e.error), Qt::CaseInsensitive))
                << where;
        else
            EXPECT_EQ(d.value(QStringLiteral("error")).toString(QStringLiteral("missing")), QString())
                << where;
        const int retryIn = d.value(QStringLiteral("retry_in")).toInt(-1);
        EXPECT_EQ(retryIn >= 1 && retryIn <= 5, e.retryWaits) << where;
        EXPECT_EQ(d.contains(QStringLiteral("retry_in")), e.retryWaits) << where;
    }
    EXPECT_TRUE(waitUntil(
        [&] {
            return status(program)
                       .value(QStringLiteral("destinations"))
                       .toArray()[3]
                       .toObject()
                       .value(QStringLiteral("bytes_sent"))
                       .toInteger() > 0;
        },
        3000));
    // icecast2 lists a source a moment after taking it.
    const auto mounted = [&](const char* mount) {
        return !server.sourceForMount(QLatin1String(mount)).isEmpty();
    };
    ASSERT_TRUE(waitUntil([&] { return mounted("/main") && mounted("/second"); }, 5000, 100)) << context();

    // Off and back on while on air: the server loses and regains the mount, the main one stays.
    const ProcessResult off =
        program.remote({QStringLiteral("destination"), QStringLiteral("3"), QStringLiteral("off")});
    EXPECT_EQ(off.exitCode, 0) << off.err.constData();
    EXPECT_EQ(text(off.out), QStringLiteral("127.0.0.1:%1/second off").arg(port));
    const QJsonObject third = status(program).value(QStringLiteral("destinations")).toArray()[3].toObject();
    EXPECT_EQ(third.value(QStringLiteral("state")).toString(), QStringLiteral("off"));
    EXPECT_FALSE(third.value(QStringLiteral("enabled")).toBool(true));
    ASSERT_TRUE(waitUntil([&] { return !mounted("/second"); }, 5000, 100)) << context();
    const ProcessResult on =
        program.remote({QStringLiteral("destination"), QStringLiteral("3"), QStringLiteral("on")});
    EXPECT_EQ(on.exitCode, 0) << on.err.constData();
    EXPECT_EQ(text(on.out), QStringLiteral("127.0.0.1:%1/second on, connecting").arg(port));
    EXPECT_TRUE(waitUntil([&] { return linesStartingWith(secondOnAir).size() == 2; }, 5000)) << context();
    EXPECT_TRUE(waitUntil(
        [&] {
            return eventsStartingWith(QStringLiteral("destination-on-air name=127.0.0.1:%1/second").arg(port))
                       .size() == 2;
        },
        3000))
        << context();
    EXPECT_TRUE(waitUntil([&] { return mounted("/second"); }, 5000, 100)) << context();
    EXPECT_TRUE(mounted("/main")) << "the main server stays on: " << context();

    struct Row {
        QStringList args;
        int exitCode;
        const char* err;
    };
    for (const Row& row : std::initializer_list<Row>{
             {{QStringLiteral("destination"), QStringLiteral("4"), QStringLiteral("on")},
              1,
              "destination 4 has no server"},
             {{QStringLiteral("destination"), QStringLiteral("9"), QStringLiteral("on")},
              2,
              "a number from 1 to 8"},
             {{QStringLiteral("destination"), QStringLiteral("3"), QStringLiteral("maybe")}, 2, "on or off"},
             {{QStringLiteral("destination"), QStringLiteral("1"), QStringLiteral("off")}, 0, ""},
         }) {
        const ProcessResult r = program.remote(row.args);
        EXPECT_EQ(r.exitCode, row.exitCode) << row.args.join(u' ').toStdString() << ": " << r.err.constData();
        EXPECT_TRUE(QString::fromUtf8(r.err).contains(QLatin1String(row.err))) << r.err.constData();
    }
    const QJsonObject first = status(program).value(QStringLiteral("destinations")).toArray()[1].toObject();
    EXPECT_EQ(first.value(QStringLiteral("state")).toString(), QStringLiteral("off")) << "no retry waits";
    EXPECT_FALSE(first.contains(QStringLiteral("retry_in")));
    // The two faults are the only errors: the main server never heard of them.
    EXPECT_EQ(linesStartingWith(QStringLiteral("error: ")).size(), 2) << context();

    ASSERT_EQ(program.remote({QStringLiteral("quit")}).exitCode, 0);
    EXPECT_EQ(program.waitForExit(15000), 0) << context();
    EXPECT_TRUE(notify.waitForFinished(5000)) << "notify ends with the program";
    QFile saved(program.home() + QStringLiteral("/setting.ini"));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QString ini = QString::fromUtf8(saved.readAll());
    const auto enabledOf = [&](int n) {
        const QRegularExpression key(QStringLiteral(R"(\[Destination%1\][^\[]*\bEnabled=(\d))").arg(n));
        return key.match(ini).captured(1);
    };
    EXPECT_EQ(enabledOf(1), QStringLiteral("0")) << ini.toStdString();
    EXPECT_EQ(enabledOf(3), QStringLiteral("1")) << ini.toStdString();
}

// --- No sound server ---------------------------------------------------------------------------------

// The default input with nobody serving sound: the broadcast goes on (offline here) carrying silence,
// and the DJ is told once why the live input is dead.
TEST(NoSoundServer, TheLiveInputSaysOnceWhyItIsSilentInTheRunsLanguage) {
    QTemporaryDir nobody;
    HeadlessProgram program(kBin);
    program.environment().insert(QStringLiteral("PULSE_SERVER"),
                                 QStringLiteral("unix:") + nobody.filePath(QStringLiteral("native")));
    // No language saved: --language chooses it for this run and keeps it as the DJ's choice.
    ASSERT_TRUE(prepare(program, HeadlessProgram::serverSettings(1, QStringLiteral("/dead"))));
    ASSERT_TRUE(
        program.start({QStringLiteral("--offline"), QStringLiteral("--start"), QStringLiteral("--duration"),
                       QStringLiteral("4"), QStringLiteral("--language"), QStringLiteral("en")}));
    EXPECT_EQ(program.waitForExit(20000), 0) << program.output().toStdString();
    const QString out = program.output();
    EXPECT_EQ(out.count(QStringLiteral(
                  "error: The live input could not be opened (cannot open the default capture device")),
              1)
        << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("on air: "))) << out.toStdString();
    // An English run prints no Japanese, and its times read 00:00:01.
    EXPECT_TRUE(out.contains(QStringLiteral("time: 00:00:0"))) << out.toStdString();
    static const QRegularExpression japanese(
        QStringLiteral("[\\x{3000}-\\x{30ff}\\x{4e00}-\\x{9fff}\\x{ff00}-\\x{ffef}]"));
    EXPECT_FALSE(out.contains(japanese)) << out.toStdString();
    QFile settings(program.home() + QStringLiteral("/setting.ini"));
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    EXPECT_TRUE(settings.readAll().contains("Language=English.lng"));
}

// --- The build's program folder keeps the DJ's edits ------------------------------------------------------

TEST(ShippedData, TheBuildNeverOverwritesAFileTheDjChanged) {
    QTemporaryDir source, dest;
    const auto write = [](const QString& path, const QByteArray& bytes) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
    };
    const auto read = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
    };
    const auto copy = [&] {
        return runProcess(QStringLiteral("cmake"),
                          {QStringLiteral("-DSOURCE=") + source.path(),
                           QStringLiteral("-DDEST=") + dest.path(), QStringLiteral("-P"),
                           QStringLiteral(KAZAGURU_SOURCE_DIR "/scripts/copy-shipped-data.cmake")},
                          30000);
    };
    ASSERT_TRUE(QDir(source.path()).mkpath(QStringLiteral("RSSData")));
    ASSERT_TRUE(write(source.filePath(QStringLiteral("English.lng")), "shipped 1"));
    ASSERT_TRUE(write(source.filePath(QStringLiteral("RSSData/feed.xml")), "template 1"));
    ASSERT_TRUE(write(source.filePath(QStringLiteral("Genre.ini")), "genres 1"));
    ASSERT_TRUE(copy().ok());
    EXPECT_EQ(read(dest.filePath(QStringLiteral("RSSData/feed.xml"))), "template 1");

    // The DJ edits two files and deletes one; a new version of each is shipped.
    ASSERT_TRUE(write(dest.filePath(QStringLiteral("English.lng")), "my words"));
    ASSERT_TRUE(write(dest.filePath(QStringLiteral("RSSData/feed.xml")), "my template"));
    ASSERT_TRUE(QFile::remove(dest.filePath(QStringLiteral("Genre.ini"))));
    for (const char* name : {"English.lng", "RSSData/feed.xml", "Genre.ini"})
        ASSERT_TRUE(write(source.filePath(QLatin1String(name)), QByteArray(name) + " 2"));
    ASSERT_TRUE(write(source.filePath(QStringLiteral("Japanese.lng")), "new file"));
    ASSERT_TRUE(copy().ok());
    EXPECT_EQ(read(dest.filePath(QStringLiteral("English.lng"))), "my words");
    EXPECT_EQ(read(dest.filePath(QStringLiteral("RSSData/feed.xml"))), "my template");
    EXPECT_EQ(read(dest.filePath(QStringLiteral("Genre.ini"))), "Genre.ini 2");
    EXPECT_EQ(read(dest.filePath(QStringLiteral("Japanese.lng"))), "new file");

    // A file the DJ left alone follows the shipped one.
    ASSERT_TRUE(write(source.filePath(QStringLiteral("Genre.ini")), "genres 3"));
    ASSERT_TRUE(copy().ok());
    EXPECT_EQ(read(dest.filePath(QStringLiteral("Genre.ini"))), "genres 3");
    EXPECT_EQ(read(dest.filePath(QStringLiteral("English.lng"))), "my words");
}

// --- The window's boxes and the remote -------------------------------------------------------------------

// With a window, a handler's message box must not hold the remote's reply: its text is the reply and
// the box stays for the DJ.
TEST(RemoteWithWindow, AnswersAtOnceWithTheBoxesText) {
    HeadlessProgram program(kBin);
    ASSERT_TRUE(
        prepare(program, HeadlessProgram::serverSettings(1, QStringLiteral("/window"),
                                                         QStringLiteral("[ETC]\nLanguage=English.lng\n"))));
    ASSERT_TRUE(program.startWithWindow({QStringLiteral("--input"), QStringLiteral("silence")}));
    ASSERT_TRUE(waitUntil([&] { return program.remote({QStringLiteral("status")}).exitCode == 0; }, 15000))
        << program.output().toStdString();
    for (int round = 0; round < 2; ++round) { // the box of the first press is still open for the second
        const ProcessResult saved =
            program.remote({QStringLiteral("press"), QStringLiteral("ButtonSaveSetting")}, 20000);
        EXPECT_EQ(saved.exitCode, 0) << saved.err.toStdString() << saved.error.toStdString();
        EXPECT_FALSE(text(saved.out).isEmpty());
        EXPECT_TRUE(program.isRunning());
    }
}

// With a window, --start waits for the DJ when --input names no device: the message bar says why.
TEST(RemoteWithWindow, AnInputThatIsNoDeviceLeavesTheStartToTheDj) {
    HeadlessProgram program(kBin);
    ASSERT_TRUE(
        prepare(program, HeadlessProgram::serverSettings(1, QStringLiteral("/window"),
                                                         QStringLiteral("[ETC]\nLanguage=English.lng\n"))));
    ASSERT_TRUE(program.startWithWindow({QStringLiteral("--input"), QStringLiteral("no-such-mic"),
                                         QStringLiteral("--offline"), QStringLiteral("--start")}));
    ASSERT_TRUE(waitUntil([&] { return program.remote({QStringLiteral("status")}).exitCode == 0; }, 15000))
        << program.output().toStdString();
    spinEventLoop(2000); // time for a start that should not come
    const QJsonObject status =
        QJsonDocument::fromJson(program.remote({QStringLiteral("status")}).out).object();
    EXPECT_FALSE(status.value(QStringLiteral("on_air")).toBool()) << program.output().toStdString();
    EXPECT_EQ(text(program.remote({QStringLiteral("get"), QStringLiteral("SelectInputDevice")}).out),
              QString())
        << "no device in its place";
    EXPECT_TRUE(program.isRunning());
}

} // namespace
