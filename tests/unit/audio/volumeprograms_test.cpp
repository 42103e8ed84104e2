// The three volume-program buttons: the first volume program found on PATH, in a fixed order,
// started detached (on the matching tab where it has tabs); an error with the message text, which
// names every candidate, when none is installed.
#include "audio/mixer/playbackmixer.h"
#include "audio/mixer/volumeprograms.h"
#include "core/errors.h"
#include "settings/controlmodel.h"
#include "settings/messages.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

using namespace kz;

namespace {

// PATH for the scope of a test.
class ScopedPath {
public:
    explicit ScopedPath(const QString& path) : m_old(qgetenv("PATH")) { qputenv("PATH", path.toLocal8Bit()); }
    ~ScopedPath() { qputenv("PATH", m_old); }

private:
    QByteArray m_old;
};

struct VolumePrograms : ::testing::Test {
    QTemporaryDir bin;
    TControlModel model;
    TMessages messages;
    TPlaybackMixer mixer{model, messages, bin.path()};
};

TEST_F(VolumePrograms, MissingProgramIsAnErrorWithTheMessage) {
    messages.setText("MSG_NO_VOLUME_PROGRAM", QStringLiteral("pavucontrol is not installed"));
    ScopedPath path(bin.path()); // an empty folder
    for (auto click : {&TPlaybackMixer::BitPlayControlClick, &TPlaybackMixer::BitRecControlClick,
                       &TPlaybackMixer::BitVolumeControlClick}) {
        try {
            (mixer.*click)();
            ADD_FAILURE() << "no error";
        } catch (const TKazaguruError& e) {
            EXPECT_EQ(e.message(), QStringLiteral("pavucontrol is not installed"));
        }
    }
}

// A fake program on PATH that records its name and argv.
void writeRecorder(const QString& folder, const QString& name, const QString& log) {
    QFile script(folder + u'/' + name);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(QStringLiteral("#!/bin/sh\necho \"%1 $#:$*\" >> '%2'\n").arg(name, log).toUtf8());
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TEST(VolumeProgramLookup, FirstInstalledCandidateWinsWithItsOwnArguments) {
    // Each case installs the candidates from `installed` on; the first of them must be chosen.
    const struct {
        int installed;
        const char* program;
        QStringList arguments;
    } cases[] = {
        {0, "pavucontrol", {"--tab=3"}},
        {1, "pavucontrol-qt", {"--tab=3"}},
        {2, "pwvucontrol", {}},
        {3, "gnome-control-center", {"sound"}},
        {4, "systemsettings", {"kcm_pulseaudio"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        QTemporaryDir bin;
        for (int i = c.installed; i < 5; ++i)
            writeRecorder(bin.path(), QString::fromLatin1(kVolumePrograms[i]), bin.filePath("log"));
        ScopedPath path(bin.path());
        QString program;
        QStringList arguments;
        ASSERT_TRUE(FindVolumeProgram(TVolumeTab::OutputDevices, &program, &arguments));
        EXPECT_EQ(program, bin.filePath(QString::fromLatin1(c.program)));
        EXPECT_EQ(arguments, c.arguments);
    }
}

TEST(VolumeProgramLookup, TheMessageNamesEveryCandidateInBothLanguages) {
    for (const char* file : {"Japanese.lng", "English.lng"}) {
        QFile lng(QStringLiteral(KZ_SHIPPED_DATA "/") + QString::fromLatin1(file));
        ASSERT_TRUE(lng.open(QIODevice::ReadOnly)) << file;
        const QString text = QString::fromUtf8(lng.readAll());
        const qsizetype at = text.indexOf(QStringLiteral("MSG_NO_VOLUME_PROGRAM="));
        ASSERT_GE(at, 0) << file;
        const QString line = text.mid(at, text.indexOf(u'\n', at) - at);
        for (const char* program : kVolumePrograms)
            EXPECT_TRUE(line.contains(QString::fromLatin1(program))) << file << " " << program;
    }
}

TEST_F(VolumePrograms, EachButtonOpensItsTab) {
    const QString log = bin.filePath("args.log");
    writeRecorder(bin.path(), QStringLiteral("pavucontrol"), log);
    // A later candidate is installed too and must stay unused.
    writeRecorder(bin.path(), QStringLiteral("pwvucontrol"), log);
    ScopedPath path(bin.path() + QStringLiteral(":/usr/bin:/bin"));
    const struct {
        void (TPlaybackMixer::*click)();
        const char* line;
    } cases[] = {{&TPlaybackMixer::BitPlayControlClick, "pavucontrol 1:--tab=3"},
                 {&TPlaybackMixer::BitRecControlClick, "pavucontrol 1:--tab=4"},
                 {&TPlaybackMixer::BitVolumeControlClick, "pavucontrol 1:--tab=1"}};
    QStringList expected;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        (mixer.*c.click)();
        expected << QString::fromLatin1(c.line);
        // Detached: the program runs on its own; its line arrives a moment later.
        QStringList lines;
        for (QDeadlineTimer deadline(5000); !deadline.hasExpired() && lines != expected;
             QThread::msleep(20)) {
            QFile file(log);
            lines = file.open(QIODevice::ReadOnly)
                        ? QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts)
                        : QStringList();
        }
        EXPECT_EQ(lines, expected);
    }
}

} // namespace
