// What may be handed to the desktop: web addresses, and the help pages that really are inside the
// help folder.
#include "core/urlopener.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using kz::IsOpenableUrl;

namespace {

// help/index.html, help/sub/page 1.html, help/to-outside (a link to secret.txt), help/to-inside
// (a link to index.html), help/sub/ (a folder), and beside help: secret.txt, help-extra/x.html.
class OpenableUrl : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        const QDir root(dir.path());
        ASSERT_TRUE(root.mkpath("help/sub"));
        ASSERT_TRUE(root.mkpath("help-extra"));
        for (const char* file :
             {"help/index.html", "help/sub/page 1.html", "secret.txt", "help-extra/x.html"}) {
            QFile f(root.filePath(file));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("x");
        }
        ASSERT_TRUE(QFile::link(root.filePath("secret.txt"), root.filePath("help/to-outside")));
        ASSERT_TRUE(QFile::link(root.filePath("help/index.html"), root.filePath("help/to-inside")));
        help = root.filePath("help");
    }

    QString path(const QString& relative) const { return dir.path() + u'/' + relative; }

    QTemporaryDir dir;
    QString help;
};

} // namespace

TEST_F(OpenableUrl, WebAddressesWithAHostAreOpenable) {
    const struct {
        const char* url;
        bool openable;
    } cases[] = {
        {"http://example.com/", true},
        {"https://example.com:8443/listen.pls?sid=1#top", true},
        {"HTTP://Example.COM/Page", true},
        {"http://[::1]:8000/", true},
        {"http://example.com/search?q=a b&c='x';\"y\"|$(id)", true}, // handed over as one argument
        {"http://ｅｘａｍｐｌｅ.jp/曲", true},
        {"http:///path", false},
        {"http://:80/", false},
        {"http:example.com", false},
        {"https://", false},
        {"javascript:alert(1)", false},
        {"data:text/html,<script>alert(1)</script>", false},
        {"smb://server/share", false},
        {"ftp://example.com/", false},
        {"mailto:dj@example.com", false},
        {"file:///etc/passwd", false},
        {"example.com", false},
        {"-http://example.com/", false},
        {"--help", false},
        {" http://example.com/", false},
        {"http://example.com/\n", false},
        {"http://example.com/a\tb", false},
        {"http://example.com/\x7f", false},
        {"http://example.com/\u0085", false},
        {"http://example.com/\u2028", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsOpenableUrl(QString::fromUtf8(c.url), help), c.openable) << c.url;
    EXPECT_FALSE(IsOpenableUrl(QStringLiteral("http://example.com/") + QString(40000, u'a'), help));
}

TEST_F(OpenableUrl, OnlyExistingFilesInsideTheHelpFolderAreOpenable) {
    const QString fileUrl = QStringLiteral("file://") + help;
    const struct {
        QString url;
        bool openable;
    } cases[] = {
        {path("help/index.html"), true},
        {fileUrl + "/index.html", true},
        {fileUrl + "/index.html#settings", true},
        {fileUrl + "/sub/page%201.html", true},
        {path("help/sub/page 1.html"), true},
        {path("help/sub/../index.html"), true},
        {path("help/to-inside"), true},
        {path("help/missing.html"), false},
        {path("help/sub"), false}, // a folder is no page
        {path("help"), false},
        {path("help/../secret.txt"), false},
        {fileUrl + "/../secret.txt", false},
        {fileUrl + "/sub/..%2F..%2Fsecret.txt", false},
        {path("help/to-outside"), false},   // a link that leads out
        {path("help-extra/x.html"), false}, // a neighbour whose name starts alike
        {path("secret.txt"), false},
        {QStringLiteral("file://otherhost") + help + "/index.html", false},
        {QStringLiteral("file://localhost") + help + "/index.html", false}, // xdg-open would not find it
        {fileUrl + "/index.html?x=1", false},
        {"index.html", false}, // relative: depends on the working folder
        {"-" + path("help/index.html"), false},
        {path("help/index.html") + "\n", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsOpenableUrl(c.url, help), c.openable) << c.url.toStdString();

    // Without a help folder no file is openable, and a folder given with a trailing slash still works.
    EXPECT_FALSE(IsOpenableUrl(path("help/index.html"), QString()));
    EXPECT_TRUE(IsOpenableUrl(path("help/index.html"), help + u'/'));
    EXPECT_FALSE(IsOpenableUrl(path("help/index.html"), path("nonexistent")));
}
