// The program as a shell script drives a show: a refused password ends the broadcast with the
// server's reason, refusals speak of the broadcast rather than of controls, and both programs' exit
// codes say what happened. Each case is one program run against real peers on loopback.
#include "support/headless_program.h"
#include "support/peers.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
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
    // Off air at once, and the stop done: the DJ may mend the password and start again.
    EXPECT_TRUE(program.waitForOutput(QStringLiteral("status: Disconnected."), 3000))
        << program.output().toStdString();
    EXPECT_FALSE(status(program).value(QStringLiteral("on_air")).toBool(true));
    const ProcessResult stop = program.remote({QStringLiteral("stop")});
    EXPECT_EQ(stop.exitCode, 1);
    EXPECT_EQ(text(stop.err).toStdString(), "not on air");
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

} // namespace
