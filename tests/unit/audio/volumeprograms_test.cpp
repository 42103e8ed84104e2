// The three volume-program buttons: pavucontrol started detached on the matching tab, found on
// PATH; an error with the message text when it is not installed.
#include "audio/mixer/playbackmixer.h"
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

TEST_F(VolumePrograms, EachButtonOpensItsTab) {
    const QString log = bin.filePath("args.log");
    {
        QFile script(bin.filePath("pavucontrol"));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(QStringLiteral("#!/bin/sh\necho \"$#:$*\" >> '%1'\n").arg(log).toUtf8());
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    ScopedPath path(bin.path() + QStringLiteral(":/usr/bin:/bin"));
    const struct {
        void (TPlaybackMixer::*click)();
        const char* line;
    } cases[] = {{&TPlaybackMixer::BitPlayControlClick, "1:--tab=3"},
                 {&TPlaybackMixer::BitRecControlClick, "1:--tab=4"},
                 {&TPlaybackMixer::BitVolumeControlClick, "1:--tab=1"}};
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
