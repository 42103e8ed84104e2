// The programs as an install leaves them: `cmake --install` into a prefix of the test's own, then run
// from there with a home of the test's own. They find their shipped data in PREFIX/share/kazaguru,
// keep the DJ's files in $XDG_DATA_HOME/kazaguru (never in the prefix) and go on air to icecast2.
#include "../support/casenames.h"
#include "support/peers.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

using namespace kz::test;

namespace {

// SetUp installs the build tree with cmake into a fresh prefix and records every installed file;
// TearDown compares the prefix against that record, so any file a program writes, changes or
// removes there fails the test.
class InstalledProgram : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(prefix.isValid() && home.isValid() && runtime.isValid());
        // An install may take up to two minutes; its error and both output channels are shown on
        // failure.
        const ProcessResult install =
            runProcess(QStringLiteral("cmake"),
                       {QStringLiteral("--install"), QStringLiteral(KAZAGURU_BUILD_DIR),
                        QStringLiteral("--prefix"), prefix.path()},
                       120000);
        ASSERT_TRUE(install.ok()) << install.error.toStdString() << install.out.constData()
                                  << install.err.constData();
        shipped = prefix.filePath(QStringLiteral("share/kazaguru"));
        shippedBefore = filesUnder(prefix.path());
    }
    void TearDown() override {
        // The install is the package's: nothing the programs do may land in it.
        EXPECT_EQ(filesUnder(prefix.path()), shippedBefore);
        // Kills a program still running and waits up to 3 s, so it does not outlive the temporary
        // prefix, home and runtime folders removed after TearDown.
        if (program && program->state() != QProcess::NotRunning) {
            program->kill();
            program->waitForFinished(3000);
        }
    }

    QString bin(const QString& name) const { return prefix.filePath(QStringLiteral("bin/") + name); }

    // A desktop session without a display, whose every folder is the test's.
    QProcessEnvironment environment(bool withDataHome) const {
        // Starts from the test's own environment, drops the display variables so nothing can reach
        // a display, and drops KAZAGURU_HOME and the XDG folders so none of the caller's folders
        // leak in; HOME and XDG_RUNTIME_DIR point at the test's folders. withDataHome false leaves
        // XDG_DATA_HOME unset, to exercise the fallback under HOME.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "KAZAGURU_HOME",
                                 "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
            env.remove(QLatin1String(name));
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        if (withDataHome) env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        return env;
    }

    void start(const QStringList& args, bool withDataHome = true) {
        program = std::make_unique<QProcess>();
        program->setProcessEnvironment(environment(withDataHome));
        program->setProcessChannelMode(QProcess::MergedChannels);
        // Every start adds --headless before the case's arguments; merged channels let output()
        // see stdout and stderr as one text.
        program->start(bin(QStringLiteral("kazaguru")), QStringList{QStringLiteral("--headless")} + args);
        ASSERT_TRUE(program->waitForStarted(5000));
    }
    // Appends whatever has arrived to m_output and returns the whole, so repeated polling loses
    // nothing; a test must clear m_output before starting the program again.
    QString output() { return m_output += QString::fromUtf8(program->readAll()); }
    bool waitForOutput(const QString& text, int ms = 15000) {
        return waitUntil([&] { return output().contains(text); }, ms);
    }
    bool finished(int ms = 20000) {
        return waitUntil([&] { return program->state() == QProcess::NotRunning; }, ms);
    }
    // kazaguru-remote inherits this process's environment, so XDG_RUNTIME_DIR is set to the same
    // runtime folder the program was given for the call and put back afterwards.
    ProcessResult remote(const QStringList& args) {
        const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        ProcessResult result = runProcess(bin(QStringLiteral("kazaguru-remote")), args, 15000);
        qputenv("XDG_RUNTIME_DIR", saved);
        return result;
    }

    // Every file under folder with its bytes, by relative path.
    static QMap<QString, QByteArray> filesUnder(const QString& folder) {
        QMap<QString, QByteArray> files;
        QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            // The programs themselves by size: their bytes would make a failure unreadable.
            files[QDir(folder).relativeFilePath(file.fileName())] =
                file.fileName().contains(QLatin1String("/bin/"))
                    ? QByteArray::number(file.size())
                    : (file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("unreadable"));
        }
        return files;
    }

    QTemporaryDir prefix, home, runtime;
    QString shipped;
    QMap<QString, QByteArray> shippedBefore;
    std::unique_ptr<QProcess> program;
    QString m_output;
};

// First run with silent input: the data folder under $XDG_DATA_HOME is announced on the output,
// and remote status succeeding shows the program is up before it is terminated and must exit with
// 0.
TEST_F(InstalledProgram, SeedsTheDataHomeFromItsShareFolderAndGoesOnAirWithIt) {
    IcecastServer server;
    ASSERT_TRUE(server.start()) << server.errorText().toStdString();
    const QString folder = home.filePath(QStringLiteral("data/kazaguru"));

    // First start: the folder comes into being, filled with the shipped files.
    start({QStringLiteral("--input"), QStringLiteral("silence")});
    ASSERT_TRUE(waitForOutput(QStringLiteral("program folder %1/").arg(folder))) << output().toStdString();
    ASSERT_TRUE(waitUntil([&] { return remote({QStringLiteral("status")}).exitCode == 0; }, 15000, 200))
        << output().toStdString();
    program->terminate();
    ASSERT_TRUE(finished()) << output().toStdString();
    EXPECT_EQ(program->exitCode(), 0) << output().toStdString();

    const QMap<QString, QByteArray> shippedFiles = filesUnder(shipped);
    ASSERT_TRUE(shippedFiles.contains(QStringLiteral("English.lng")));
    const QMap<QString, QByteArray> seeded = filesUnder(folder);
    for (auto it = shippedFiles.begin(); it != shippedFiles.end(); ++it)
        EXPECT_EQ(seeded.value(it.key()), it.value()) << it.key().toStdString();
    // setting.ini is not shipped, yet the first run leaves one in the folder.
    EXPECT_TRUE(seeded.contains(QStringLiteral("setting.ini"))) << seeded.keys().join(u' ').toStdString();

    // The DJ's settings, with the English texts, on air to the server.
    QFile settings(folder + QStringLiteral("/setting.ini"));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Overwrites the seeded settings with CRLF lines that point the stream at the local Icecast
    // server and choose English.
    settings.write(QStringLiteral("[Server]\r\nServer=127.0.0.1\r\nPort=%1\r\nPassword=hackme\r\n"
                                  "[Information]\r\nTitle=Installed\r\nMountpoint=/installed\r\n"
                                  "[Encode]\r\nSamplingRate=0\r\nBitrate=8\r\nChannel=1\r\n"
                                  "[ETC]\r\nLanguage=English.lng\r\n")
                       .arg(server.port())
                       .toUtf8());
    settings.close();
    m_output.clear();
    // --duration 8 lets the second run end by itself, so finished() below waits for a normal exit
    // with code 0 and not for a terminate.
    start({QStringLiteral("--input"), QStringLiteral("tone:440"), QStringLiteral("--start"),
           QStringLiteral("--duration"), QStringLiteral("8")});
    ASSERT_TRUE(waitForOutput(QStringLiteral("on air: 127.0.0.1:%1 /installed").arg(server.port())))
        << output().toStdString();
    const ProcessResult language = remote({QStringLiteral("get"), QStringLiteral("ComboLanguage")});
    EXPECT_EQ(language.out.trimmed(), QByteArray("English.lng")) << language.err.constData();
    QString error;
    // Listens to the mount for 2 s while the program is on air; ffprobe must then find MP3 in what
    // was heard.
    const QByteArray heard = captureStream(server.url(QStringLiteral("/installed")), 2.0, 4 << 20, &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString() << "\n" << output().toStdString();
    EXPECT_EQ(ffprobeStreams(heard).codecName, QStringLiteral("mp3"));
    ASSERT_TRUE(finished()) << output().toStdString();
    EXPECT_EQ(program->exitCode(), 0) << output().toStdString();
}

// With XDG_DATA_HOME unset, the folder is HOME/.local/share/kazaguru and is seeded there.
TEST_F(InstalledProgram, WithoutADataHomeTheFolderIsUnderHome) {
    start({QStringLiteral("--input"), QStringLiteral("silence")}, false);
    const QString folder = home.filePath(QStringLiteral(".local/share/kazaguru"));
    ASSERT_TRUE(waitForOutput(QStringLiteral("program folder %1/").arg(folder))) << output().toStdString();
    program->terminate();
    ASSERT_TRUE(finished()) << output().toStdString();
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/English.lng")));
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/Empty.ini")));
}

// says and alsoSays must both appear in the merged output; exitCode is 0 for help and 2 for a
// wrong option, a missing value or a stray argument.
struct CommandLineCase {
    const char* program;
    const char* option;
    int exitCode;
    const char* says; // in the output
    const char* alsoSays;
};

// Lets gtest print a case as its program and option.
void PrintTo(const CommandLineCase& c, std::ostream* out) {
    *out << c.program << ' ' << c.option;
}

class InstalledCommandLine : public InstalledProgram,
                             public ::testing::WithParamInterface<CommandLineCase> {};

// Runs the installed program directly with one option and no --headless; it must end normally with
// the expected code and text and without creating the data folder.
TEST_P(InstalledCommandLine, HelpAndUnknownOptions) {
    const CommandLineCase c = GetParam();
    QProcess process;
    process.setProcessEnvironment(environment(true));
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(bin(QLatin1String(c.program)), {QLatin1String(c.option)});
    ASSERT_TRUE(process.waitForFinished(15000));
    const QString text = QString::fromUtf8(process.readAll());
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), c.exitCode) << text.toStdString();
    EXPECT_TRUE(text.contains(QLatin1String(c.says))) << text.toStdString();
    EXPECT_TRUE(text.contains(QLatin1String(c.alsoSays))) << text.toStdString();
    // Nothing is made for a run that only prints.
    EXPECT_FALSE(QFileInfo::exists(home.filePath(QStringLiteral("data/kazaguru"))));
}

// Names are built from program and option, e.g. "kazaguru-remote --no-such-option" gives
// "KazaguruRemoteNoSuchOption".
INSTANTIATE_TEST_SUITE_P(
    Programs, InstalledCommandLine,
    ::testing::Values(CommandLineCase{"kazaguru", "--help", 0, "--home", "--headless"},
                      CommandLineCase{"kazaguru", "--no-such-option", 2, "no-such-option", "kazaguru --help"},
                      CommandLineCase{"kazaguru", "--duration", 2, "duration", "kazaguru --help"},
                      CommandLineCase{"kazaguru", "extra", 2, "'extra'", "kazaguru --help"},
                      CommandLineCase{"kazaguru-remote", "--help", 0, "usage: kazaguru-remote", "COMMAND"},
                      CommandLineCase{"kazaguru-remote", "--no-such-option", 2, "--no-such-option",
                                      "kazaguru-remote --help"}),
    [](const auto& info) { return caseName(std::string(info.param.program) + " " + info.param.option); });

} // namespace
