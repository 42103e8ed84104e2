// The URL opener runs the real xdg-open, which hands the address to $BROWSER when no desktop is
// detected; here that is a script that records its arguments. The address must arrive whole, as
// one argument, whatever quotes or shell characters it holds, and refused addresses start nothing.
#include "platform/xdgurlopener.h"
#include "support/peers.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

using namespace kz;
using namespace kz::test;

namespace {

// Sets or clears environment variables for the test's lifetime and puts the old values back.
class EnvironmentScope {
public:
    void set(const char* name, const QByteArray& value) {
        remember(name);
        qputenv(name, value);
    }
    void clear(const char* name) {
        remember(name);
        qunsetenv(name);
    }
    ~EnvironmentScope() {
        for (const auto& [name, value] : m_saved) {
            if (value)
                qputenv(name, *value);
            else
                qunsetenv(name);
        }
    }

private:
    void remember(const char* name) {
        for (const auto& saved : m_saved)
            if (saved.first == name) return;
        m_saved.append({name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt});
    }
    QList<QPair<QByteArray, std::optional<QByteArray>>> m_saved;
};

class XdgUrlOpener : public ::testing::Test {
protected:
    void SetUp() override {
        if (QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty())
            GTEST_SKIP() << "xdg-open is not installed (Debian package xdg-utils)";
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("help")));
        QFile page(helpPage());
        ASSERT_TRUE(page.open(QIODevice::WriteOnly));
        page.write("<html></html>");
        page.close();

        // One line per run: the argument count, then each argument between '<' and '>'.
        QFile script(dir.filePath(QStringLiteral("browser")));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\n"
                     "{ printf '%s' \"$#\"; for a in \"$@\"; do printf ' <%s>' \"$a\"; done; echo; } >> '" +
                     log().toUtf8() + "'\n");
        script.close();
        ASSERT_TRUE(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

        // No desktop for xdg-open to find, so it goes to $BROWSER.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION",
                                 "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID", "MATE_DESKTOP_SESSION_ID",
                                 "LXQT_SESSION_CONFIG", "DESKTOP", "DBUS_SESSION_BUS_ADDRESS"})
            environment.clear(name);
        environment.set("BROWSER", script.fileName().toUtf8());
    }

    QString log() const { return dir.filePath(QStringLiteral("opened.log")); }
    QString helpFolder() const { return dir.filePath(QStringLiteral("help")); }
    QString helpPage() const { return dir.filePath(QStringLiteral("help/index.html")); }

    QStringList openedLines() const {
        QFile file(log());
        if (!file.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    // Waits for the browser's nth run (xdg-open is detached: the run comes a little later).
    bool waitForRuns(int n) const {
        return waitUntil([&] { return openedLines().size() >= n; }, 10000);
    }

    QTemporaryDir dir;
    EnvironmentScope environment;
};

} // namespace

TEST_F(XdgUrlOpener, TheBrowserGetsTheExactAddressAsOneArgument) {
    const QString marker = dir.filePath(QStringLiteral("shell-ran"));
    const QString urls[] = {
        QStringLiteral("https://example.invalid/station?id=42#top"),
        QStringLiteral(
            "http://example.invalid/search?q=night show&t='late';\"live\"|$(touch %1)&x=`touch %1`")
            .arg(marker),
        QStringLiteral(u"http://example.invalid/曲?title=夜の歌"),
        QStringLiteral("file://") + helpPage(),
    };
    TXdgUrlOpener opener(helpFolder());
    int runs = 0;
    for (const QString& url : urls) {
        SCOPED_TRACE(url.toStdString());
        ASSERT_TRUE(opener.openUrl(url));
        ASSERT_TRUE(waitForRuns(++runs));
        EXPECT_EQ(openedLines().last(), QStringLiteral("1 <%1>").arg(url));
    }
    EXPECT_FALSE(QFile::exists(marker)) << "a shell read the address";
}

TEST_F(XdgUrlOpener, RefusedAddressesStartNothing) {
    TXdgUrlOpener opener(helpFolder());
    const QString refused[] = {
        QStringLiteral("file:///etc/passwd"),
        dir.filePath(QStringLiteral("browser")), // a file, but outside the help folder
        QStringLiteral("javascript:alert(1)"),   QStringLiteral("--help"),
        QStringLiteral("smb://server/share"),    QStringLiteral("http://"),
    };
    for (const QString& url : refused)
        EXPECT_FALSE(opener.openUrl(url)) << url.toStdString();

    // A run after them shows that xdg-open had time to come; only that run arrived.
    ASSERT_TRUE(opener.openUrl(QStringLiteral("http://example.invalid/last")));
    ASSERT_TRUE(waitForRuns(1));
    spinEventLoop(300);
    EXPECT_EQ(openedLines(), QStringList{QStringLiteral("1 <http://example.invalid/last>")});
}

TEST_F(XdgUrlOpener, NoXdgOpenIsAFailure) {
    QTemporaryDir emptyPath;
    ASSERT_TRUE(emptyPath.isValid());
    environment.set("PATH", emptyPath.path().toUtf8());
    TXdgUrlOpener opener(helpFolder());
    EXPECT_FALSE(opener.openUrl(QStringLiteral("http://example.invalid/")));
}
