/*
 * Checks the address a listener is given and the tweet that announces a broadcast. The pure
 * builders are tested from tables: BuildListenURL from server type, port and mount,
 * ExpandTweetTemplate from a template and a fixed set of fields, and BuildTweetURL from a prefix
 * and a body. A fixture then drives TListenURL as the window does, with the main form's fields
 * filled in, the message texts set and OpenUrl replaced by a recorder. Timer10Timer and
 * TwitterBtnClick are then judged by what lands in EditCast and in the list of opened addresses.
 */
#include "directory/listenurl.h"

#include "broadcast/broadcaster.h"
#include "core/dialogs.h"
#include "settings/controlmodel.h"
#include "settings/messages.h"
#include "support/casenames.h"

#include <QUrlQuery>
#include <gtest/gtest.h>

namespace kz {
namespace {

// Only type, port and mount vary; the test fixes the host as radio.example.
struct AddressCase {
    const char* what;
    // Rows with 1 expect the server's root with the mount ignored; rows with 0 expect the mount's
    // playlist.
    int serverType;
    int port;
    const char* mount;
    const char* expected;
    friend void PrintTo(const AddressCase& c, std::ostream* os) { *os << c.what; }
};

class ListenAddress : public ::testing::TestWithParam<AddressCase> {};

TEST_P(ListenAddress, IsBuiltFromTheServerFields) {
    const AddressCase& c = GetParam();
    TEndpoint server;
    server.ServerType = c.serverType;
    server.Host = QStringLiteral("radio.example");
    server.Port = c.port;
    server.Mount = QString::fromUtf8(c.mount);
    EXPECT_EQ(BuildListenURL(server), QString::fromUtf8(c.expected)) << c.what;
}

// The port is zero-padded to at least four digits (80 gives "0080", 0 gives "0000", 12345 stays),
// and for type 0 the mount loses only one leading slash before ".m3u" is added, so "live" and
// "/live" give the same address and "//a/b" keeps a slash.
INSTANTIATE_TEST_SUITE_P(
    BothServerTypes, ListenAddress,
    ::testing::Values(
        AddressCase{"Icecast-style: the mount's playlist", 0, 8000, "/live",
                    "http://radio.example:8000/live.m3u"},
        AddressCase{"a mount typed without its slash", 0, 8000, "live", "http://radio.example:8000/live.m3u"},
        AddressCase{"only the first slash goes", 0, 8000, "//a/b", "http://radio.example:8000//a/b.m3u"},
        AddressCase{"the port has four digits at least", 0, 80, "/live",
                    "http://radio.example:0080/live.m3u"},
        AddressCase{"five digits stay five", 0, 12345, "/live", "http://radio.example:12345/live.m3u"},
        AddressCase{"an empty mount", 0, 8000, "", "http://radio.example:8000/.m3u"},
        AddressCase{"SHOUTcast: the server's root", 1, 80, "/live", "http://radio.example:0080/"},
        AddressCase{"SHOUTcast on 8000", 1, 8000, "/ignored", "http://radio.example:8000/"},
        AddressCase{"port 0", 1, 0, "", "http://radio.example:0000/"}),
    [](const auto& info) { return test::caseName(info.param.what); });

// Fields shared by every tweet row: the DJ name carries a "#" trip key that no expected text
// shows, and the description holds a literal "%" that must survive expansion.
const TTweetFields kFields{
    .title = QStringLiteral("深夜ラジオ"),
    .genre = QStringLiteral("Talk"),
    .desc = QStringLiteral("100% live"),
    .rurl = QStringLiteral("https://example.org/show"),
    .purl = QStringLiteral("http://radio.example:8000/live.m3u"),
    .durl = QStringLiteral("https://dir.example/p/1"),
    .djName = QStringLiteral("カザ#secret"),
};

struct TweetCase {
    const char* what;
    const char* templ; // UTF-8
    const char* expected;
    // nullptr keeps the kFields value; an empty string replaces it with an empty name.
    const char* dj = nullptr; // instead of kFields.djName
    const char* title = nullptr;
    friend void PrintTo(const TweetCase& c, std::ostream* os) { *os << c.what; }
};

class TweetBody : public ::testing::TestWithParam<TweetCase> {};

// Each row starts from its own copy of kFields, so an overridden DJ or title never reaches later
// rows.
TEST_P(TweetBody, FillsThePlaceholdersInOnePass) {
    const TweetCase& c = GetParam();
    TTweetFields fields = kFields;
    if (c.dj) fields.djName = QString::fromUtf8(c.dj);
    if (c.title) fields.title = QString::fromUtf8(c.title);
    EXPECT_EQ(ExpandTweetTemplate(QString::fromUtf8(c.templ), fields), QString::fromUtf8(c.expected))
        << c.what;
}

// The expected results fix the rules: names match in any case and only when made of ASCII letters
// between two "%"; unknown names and %MESSAGE% expand to nothing; a "%" that closes no name stays;
// a substituted value is not scanned again; %DJ% gives the part before the first "#" in
// parentheses, or nothing when that part is empty.
INSTANTIATE_TEST_SUITE_P(
    Templates, TweetBody,
    ::testing::Values(
        TweetCase{"the Japanese on-air template", "【放送中】%TITLE% %DJ% %PURL% %DURL%",
                  "【放送中】深夜ラジオ (カザ) http://radio.example:8000/live.m3u https://dir.example/p/1"},
        TweetCase{"the Japanese off-air template", "%TITLE% %DJ% をまもなく放送します %PURL%",
                  "深夜ラジオ (カザ) をまもなく放送します http://radio.example:8000/live.m3u"},
        TweetCase{"every field", "%GENRE%|%DESC%|%RURL%", "Talk|100% live|https://example.org/show"},
        TweetCase{"names in any case", "%title% %Genre%", "深夜ラジオ Talk"},
        TweetCase{"an unknown name and %MESSAGE% vanish", "a%FOO%b%MESSAGE%c", "abc"},
        TweetCase{"a lone % stays", "100% %TITLE%", "100% 深夜ラジオ"},
        TweetCase{"%% before a name: the first % stays", "%%TITLE%", "%深夜ラジオ"},
        TweetCase{"a % inside a name is no placeholder", "%TI TLE% %TI-TLE%", "%TI TLE% %TI-TLE%"},
        TweetCase{"a % at the very end", "%TITLE%%", "深夜ラジオ%"},
        TweetCase{"the closing % is used once", "%TITLE%GENRE%", "深夜ラジオGENRE%"},
        TweetCase{"non-ASCII letters make no name", "%題名%", "%題名%"},
        TweetCase{"a value is never scanned again", "%TITLE%", "%GENRE% %DJ%", nullptr, "%GENRE% %DJ%"},
        TweetCase{"a DJ without a trip", "%DJ%", "(カザ)", "カザ"},
        TweetCase{"a DJ with only a trip key vanishes", "[%DJ%]", "[]", "#key"},
        TweetCase{"no DJ name at all", "[%DJ%]", "[]", ""},
        TweetCase{"the name before the first # only", "%DJ%", "(a)", "a#b#c"},
        TweetCase{"an empty template", "", ""},
        TweetCase{"emoji around placeholders survive", "🎵%TITLE%🎵", "🎵深夜ラジオ🎵"}),
    [](const auto& info) { return test::caseName(info.param.what); });

// The body follows the prefix form-encoded as UTF-8: blanks become "+", ":" and "&" are
// percent-escaped, and the CJK character becomes its three UTF-8 bytes.
TEST(TweetAddress, IsThePrefixAndTheFormEncodedUtf8Body) {
    EXPECT_EQ(BuildTweetURL(QStringLiteral("https://x.example/intent/tweet?text="),
                            QStringLiteral("On air: A&B 曲")),
              QStringLiteral("https://x.example/intent/tweet?text=On+air%3A+A%26B+%E6%9B%B2"));
    // The body comes back whole from the query, whatever it holds.
    const QString body = QStringLiteral("100% #radio\r\n+1 = \"曲\"");
    const QUrl url(BuildTweetURL(QString::fromLatin1(kDefaultTweetIntentPrefix), body));
    EXPECT_EQ(url.scheme(), QStringLiteral("https"));
    EXPECT_EQ(url.path(), QStringLiteral("/intent/tweet"));
    QString decoded = QUrlQuery(url).queryItemValue(QStringLiteral("text"), QUrl::FullyDecoded);
    // Both sides map "+" to a blank because, once decoded by QUrlQuery, the body's own "+" and a
    // blank encoded as "+" both read as "+".
    EXPECT_EQ(decoded.replace(u'+', u' '), QString(body).replace(u'+', u' '));
    // No raw blank may remain anywhere in the fully encoded address.
    EXPECT_FALSE(url.toString(QUrl::FullyEncoded).contains(u' '));
}

class ListenUrlHandlers : public ::testing::Test {
protected:
    ListenUrlHandlers() {
        messages.setText("MSG_TWEETTEMPLATE_NOW", QStringLiteral("NOW %TITLE% %PURL% %DURL%"));
        messages.setText("MSG_TWEETTEMPLATE_YET", QStringLiteral("SOON %TITLE% %DJ%"));
        f.EditServer.setText(QStringLiteral("radio.example"));
        f.SpinPort.setValue(8000);
        f.EditMount.setText(QStringLiteral("/live"));
        f.EditTitle.setText(QStringLiteral("My Show"));
        model.InfoAddDlg.EditDJ.setText(QStringLiteral("DJ#trip"));
        // Records the address instead of launching anything and reports success.
        listen.OpenUrl = [this](const QString& url) {
            opened << url;
            return true;
        };
    }
    // value(0) gives an empty string when nothing was opened, so a missing open fails the
    // comparison instead of indexing past the list.
    QString openedText() const {
        return QUrlQuery(QUrl(opened.value(0))).queryItemValue(QStringLiteral("text"), QUrl::FullyDecoded);
    }

    TControlModel model;
    TMainForm& f = model.Form1;
    TMessages messages;
    TScriptedDialogs dialogs;
    TBroadcaster broadcaster{model, messages, dialogs};
    TListenURL listen{model, messages, broadcaster};
    QStringList opened;
};

// Each tick rewrites EditCast from the current form fields; radio type index 1 gives the server's
// root with the padded port, as in the SHOUTcast table rows.
TEST_F(ListenUrlHandlers, TheTimerFollowsTheServerFieldsOnAirOrNot) {
    listen.Timer10Timer();
    EXPECT_EQ(f.EditCast.text(), QStringLiteral("http://radio.example:8000/live.m3u"));
    f.GroupRadioType.setItemIndex(1);
    f.SpinPort.setValue(443);
    listen.Timer10Timer();
    EXPECT_EQ(f.EditCast.text(), QStringLiteral("http://radio.example:0443/"));
    // Before the fields are filled in there is no address to give a listener.
    f.EditServer.setText(QString());
    listen.Timer10Timer();
    EXPECT_EQ(f.EditCast.text(), QString());
    f.EditServer.setText(QStringLiteral("radio.example"));
    f.GroupRadioType.setItemIndex(0);
    // For the playlist type, a mount that is empty, a bare slash or a blank leaves no address at
    // all.
    for (const char* mount : {"", "/", " "}) {
        f.EditMount.setText(QString::fromLatin1(mount));
        listen.Timer10Timer();
        EXPECT_EQ(f.EditCast.text(), QString()) << "mount \"" << mount << '"';
    }
}

// The broadcaster is never started here, so the click uses MSG_TWEETTEMPLATE_YET; the expected
// text has "(DJ)" with the trip key dropped.
TEST_F(ListenUrlHandlers, OffAirTheTweetUsesTheComingSoonTemplate) {
    listen.TweetDirectoryURL = [] { return QStringLiteral("https://dir.example/p/9"); };
    listen.TwitterBtnClick();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(opened[0].startsWith(QString::fromLatin1(kDefaultTweetIntentPrefix)))
        << opened[0].toStdString();
    EXPECT_TRUE(opened[0].contains(QStringLiteral("SOON+My+Show+(DJ)"))) << "blanks as +, no trip key";
    EXPECT_EQ(openedText().replace(u'+', u' '), QStringLiteral("SOON My Show (DJ)"));
}

TEST_F(ListenUrlHandlers, TheTweetQuotesTheAddressShownAndTheDirectoryPage) {
    // With only the two addresses in the template, the first tweet shows that a missing directory
    // page expands to nothing and leaves its separating blank behind as the trailing "+".
    messages.setText("MSG_TWEETTEMPLATE_YET", QStringLiteral("%PURL% %DURL%"));
    // The tick fills EditCast first; the %PURL% in both tweets is expected to equal that address.
    listen.Timer10Timer();
    listen.TwitterBtnClick(); // no directory page yet
    listen.TweetDirectoryURL = [] { return QStringLiteral("https://dir.example/p/9"); };
    listen.TwitterBtnClick();
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(QUrlQuery(QUrl(opened[0])).queryItemValue(QStringLiteral("text"), QUrl::FullyDecoded),
              QStringLiteral("http://radio.example:8000/live.m3u+"));
    EXPECT_EQ(QUrlQuery(QUrl(opened[1])).queryItemValue(QStringLiteral("text"), QUrl::FullyDecoded),
              QStringLiteral("http://radio.example:8000/live.m3u+https://dir.example/p/9"));
}

// Even with an empty body, the prefix alone is opened.
TEST_F(ListenUrlHandlers, AnEmptyTemplateStillOpensTheForm) {
    messages.setText("MSG_TWEETTEMPLATE_YET", QString());
    listen.TwitterBtnClick();
    EXPECT_EQ(opened, QStringList{QString::fromLatin1(kDefaultTweetIntentPrefix)});
}

// Each of these prefixes, the empty one included, is refused, so only the final http prefix
// reaches OpenUrl.
TEST_F(ListenUrlHandlers, APrefixThatIsNoWebAddressIsNotOpened) {
    for (const char* prefix :
         {"javascript:alert(1)//?text=", "file:///etc/passwd?text=", "-x http://a/?text=", ""}) {
        // The prefix hook is set before each click, so each loop turn tries a new prefix.
        listen.TweetIntentPrefix = [prefix] { return QString::fromLatin1(prefix); };
        listen.TwitterBtnClick();
    }
    listen.TweetIntentPrefix = [] { return QStringLiteral("http://intent.example/intent/tweet?text="); };
    listen.TwitterBtnClick();
    EXPECT_EQ(opened.size(), 1);
    EXPECT_TRUE(opened.value(0).startsWith(QStringLiteral("http://intent.example/")));
}

} // namespace
} // namespace kz
