// The program itself on its folder, as a tester or a desktop treats it: two programs on one folder,
// kill -9 after changes and during saves, SIGTERM and SIGINT with and without a window (offscreen).
// Each program runs with a runtime folder of the test's own, so its control socket never meets a
// DJ's program.
#include "support/peers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>

using namespace kz::test;

namespace {

const QString kProgram = QStringLiteral(KAZAGURU_BIN_DIR "/kazaguru");

class LifecycleProgram : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(runtime.isValid() && home.isValid() && otherHome.isValid());
        for (const QTemporaryDir* folder : {&home, &otherHome})
            ASSERT_TRUE(QFile::copy(QStringLiteral(KAZAGURU_BIN_DIR "/Empty.ini"),
                                    QDir(folder->path()).filePath(QStringLiteral("Empty.ini"))));
    }
    void TearDown() override {
        for (auto& [process, out] : runs)
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(3000);
            }
    }

    // The program on folder; headless unless `windowed` (then on Qt's offscreen platform).
    QProcess& start(const QTemporaryDir& folder, bool windowed = false) {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        if (windowed)
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        else
            env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        process->setProcessEnvironment(env);
        process->setProcessChannelMode(QProcess::MergedChannels);
        QStringList args{QStringLiteral("--home"), folder.path(), QStringLiteral("--input"),
                         QStringLiteral("silence")};
        if (!windowed) args.prepend(QStringLiteral("--headless"));
        process->start(kProgram, args);
        EXPECT_TRUE(process->waitForStarted(5000));
        runs.emplace_back(std::move(process), QString());
        return *runs.back().first;
    }
    QString output(QProcess& process) {
        for (auto& [p, out] : runs)
            if (p.get() == &process) return out += QString::fromUtf8(process.readAll());
        return {};
    }
    bool waitForOutput(QProcess& process, const QString& text, int ms = 10000) {
        return waitUntil([&] { return output(process).contains(text); }, ms);
    }
    bool finished(QProcess& process, int ms = 15000) {
        return waitUntil([&] { return process.state() == QProcess::NotRunning; }, ms);
    }
    ProcessResult remote(const QStringList& args) {
        const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        ProcessResult result = runProcess(QStringLiteral(KAZAGURU_BIN_DIR "/kazaguru-remote"), args, 15000);
        qputenv("XDG_RUNTIME_DIR", saved);
        return result;
    }
    // The program answers on its control socket: its window (or its headless run) is up.
    bool answers() {
        return waitUntil([&] { return remote({QStringLiteral("status")}).exitCode == 0; }, 15000, 200);
    }
    static QByteArray fileText(const QTemporaryDir& folder, const QString& name) {
        QFile file(QDir(folder.path()).filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir runtime, home, otherHome;
    std::vector<std::pair<std::unique_ptr<QProcess>, QString>> runs;
};

TEST_F(LifecycleProgram, OneProgramPerFolderAndAStaleLockIsTakenOver) {
    QProcess& first = start(home);
    ASSERT_TRUE(waitForOutput(first, QStringLiteral("program folder"))) << output(first).toStdString();
    const QString pid = QStringLiteral("PID %1").arg(first.processId());

    // The same folder, with and without a window: refused, naming the holder. The window's
    // refusal waits in a message box for the DJ, or for the desktop's SIGTERM.
    for (const bool windowed : {false, true}) {
        QProcess& second = start(home, windowed);
        if (windowed) {
            ASSERT_TRUE(waitForOutput(second, pid)) << output(second).toStdString();
            second.terminate();
        }
        ASSERT_TRUE(finished(second)) << "windowed " << windowed << ": " << output(second).toStdString();
        EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second.exitCode(), 1) << output(second).toStdString();
        EXPECT_TRUE(output(second).contains(pid)) << output(second).toStdString();
    }
    // Another folder is another program's business (it runs, without the control socket).
    QProcess& elsewhere = start(otherHome);
    EXPECT_TRUE(waitForOutput(elsewhere, QStringLiteral("program folder")))
        << output(elsewhere).toStdString();
    EXPECT_EQ(elsewhere.state(), QProcess::Running) << output(elsewhere).toStdString();
    elsewhere.terminate();
    EXPECT_TRUE(finished(elsewhere));

    // A program that died without a word leaves its lock to the next one.
    first.kill();
    ASSERT_TRUE(finished(first));
    QProcess& next = start(home);
    EXPECT_TRUE(waitForOutput(next, QStringLiteral("program folder"))) << output(next).toStdString();
    spinEventLoop(500);
    EXPECT_EQ(next.state(), QProcess::Running) << output(next).toStdString();
    next.terminate();
    ASSERT_TRUE(finished(next));
    EXPECT_EQ(next.exitCode(), 0) << output(next).toStdString();
}

TEST_F(LifecycleProgram, ChangesReachTheDiskBeforeTheCloseAndKilledSavesLeaveNothing) {
    QProcess& first = start(home);
    ASSERT_TRUE(answers()) << output(first).toStdString();
    for (const auto& [control, value] : {std::pair{"EditGenre", "Jazz"}, std::pair{"EditTitle", "Night"}}) {
        const ProcessResult r = remote({QStringLiteral("set"), QLatin1String(control), QLatin1String(value)});
        ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    }
    EXPECT_TRUE(waitUntil(
        [&] { return fileText(home, QStringLiteral("setting.ini")).contains("Genre=Jazz"); }, 5000, 100))
        << fileText(home, QStringLiteral("setting.ini")).constData();
    EXPECT_TRUE(fileText(home, QStringLiteral("setting.ini")).contains("Title=Night"));
    first.kill();
    ASSERT_TRUE(finished(first));

    // What saves killed half-way leave behind; and a DJ's own copies, which must stay.
    const QStringList leftovers{QStringLiteral("setting.ini.kzsave-AbCdEf"),
                                QStringLiteral("setting.ini.zcpHSJ"), QStringLiteral("playlist.m3u8.NPskmS"),
                                QStringLiteral("sound.ini.QwErTy"),
                                QStringLiteral("presets.ini.kzsave-xyzXYZ")};
    const QStringList own{QStringLiteral("setting.ini.backup"), QStringLiteral("setting.ini.OLDONE"),
                          QStringLiteral("notes.txt.AbCdEf"), QStringLiteral("setting.ini.kzsave-short")};
    for (const QString& name : leftovers + own) {
        QFile file(QDir(home.path()).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << name.toStdString();
        file.write("[Information]\r\nGenre=Cut\r\n");
    }
    QProcess& next = start(home);
    ASSERT_TRUE(answers()) << output(next).toStdString();
    for (const QString& name : leftovers)
        EXPECT_FALSE(QFileInfo::exists(QDir(home.path()).filePath(name))) << name.toStdString();
    for (const QString& name : own)
        EXPECT_TRUE(QFileInfo::exists(QDir(home.path()).filePath(name))) << name.toStdString();
    EXPECT_EQ(remote({QStringLiteral("get"), QStringLiteral("EditGenre")}).out.trimmed(), QByteArray("Jazz"));

    // Changes in a row, each killed at once after the save's moment: none is lost, none is cut.
    for (int i = 0; i < 3; ++i) {
        QProcess& run = i == 0 ? next : start(home);
        ASSERT_TRUE(answers()) << output(run).toStdString();
        const QString genre = QStringLiteral("Genre%1").arg(i);
        ASSERT_EQ(remote({QStringLiteral("set"), QStringLiteral("EditGenre"), genre}).exitCode, 0);
        EXPECT_TRUE(waitUntil(
            [&] {
                return fileText(home, QStringLiteral("setting.ini")).contains(("Genre=" + genre).toUtf8());
            },
            5000, 50));
        run.kill();
        ASSERT_TRUE(finished(run));
    }
    QProcess& last = start(home);
    ASSERT_TRUE(answers()) << output(last).toStdString();
    EXPECT_EQ(remote({QStringLiteral("get"), QStringLiteral("EditGenre")}).out.trimmed(),
              QByteArray("Genre2"));
    EXPECT_EQ(QDir(home.path()).entryList({QStringLiteral("*.kzsave-*")}, QDir::Files),
              QStringList{QStringLiteral("setting.ini.kzsave-short")});
}

struct SignalCase {
    const char* name;
    int signal;
    bool windowed;
    friend void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }
};

class LifecycleSignal : public LifecycleProgram, public ::testing::WithParamInterface<SignalCase> {};

// The close of a signal is the window's close without its questions: everything saved, exit 0.
TEST_P(LifecycleSignal, ClosesAsTheWindowWouldAndSaves) {
    const SignalCase c = GetParam();
    QProcess& program = start(home, c.windowed);
    ASSERT_TRUE(answers()) << output(program).toStdString();
    // Right after a change: the close itself must save it, whatever the timer did or not.
    ASSERT_EQ(
        remote({QStringLiteral("set"), QStringLiteral("EditGenre"), QStringLiteral("Closing")}).exitCode, 0);
    ASSERT_EQ(::kill(static_cast<pid_t>(program.processId()), c.signal), 0);
    ASSERT_TRUE(finished(program)) << output(program).toStdString();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << output(program).toStdString();
    EXPECT_EQ(program.exitCode(), 0) << output(program).toStdString();
    EXPECT_TRUE(fileText(home, QStringLiteral("setting.ini")).contains("Genre=Closing"));
    // The close's own files, which only the close writes when nothing changed in them.
    EXPECT_TRUE(QFileInfo::exists(QDir(home.path()).filePath(QStringLiteral("playlist.m3u8"))));
    EXPECT_TRUE(QFileInfo::exists(QDir(home.path()).filePath(QStringLiteral("sound.ini"))));
}

INSTANTIATE_TEST_SUITE_P(Signals, LifecycleSignal,
                         ::testing::Values(SignalCase{"TermWindowed", SIGTERM, true},
                                           SignalCase{"IntWindowed", SIGINT, true},
                                           SignalCase{"TermHeadless", SIGTERM, false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
