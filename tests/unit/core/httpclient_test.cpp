// Addresses made fit for logs and error texts: secrets in the query and the user part go.
#include "core/httpclient.h"

#include <gtest/gtest.h>

using kz::RedactUrl;

TEST(RedactUrl, HidesPasswordsAndKeysAndKeepsTheRest) {
    const struct {
        const char* url;
        const char* expected;
    } cases[] = {
        {"http://h:8000/admin/metadata?mode=updinfo&pass=hackme&song=A",
         "http://h:8000/admin/metadata?mode=updinfo&pass=***&song=A"},
        {"http://h/?password=a&key=b&pass=c", "http://h/?password=***&key=***&pass=***"},
        {"http://h/?PASS=a&Key=b", "http://h/?PASS=***&Key=***"},
        {"http://h/?p%61ss=a", "http://h/?p%61ss=***"},       // the name as the server reads it
        {"http://h/?pass=&x=1", "http://h/?pass=***&x=1"},    // even an empty one: its presence shows nothing
        {"http://h/?pass=a=b&x=1", "http://h/?pass=***&x=1"}, // the value up to the next field
        {"http://h/?pass=a&pass=b", "http://h/?pass=***&pass=***"},
        {"http://h/p?pass=a#pass=frag", "http://h/p?pass=***#pass=frag"}, // a fragment is not sent
        {"http://h/p#?pass=frag", "http://h/p#?pass=frag"},
        {"http://h/?passphrase=a&apikey=b&song=pass", "http://h/?passphrase=a&apikey=b&song=pass"},
        {"http://h/?pass", "http://h/?pass"},
        {"http://h/p&pass=a", "http://h/p&pass=a"}, // no query at all
        {"http://dj:hackme@h:8000/live", "http://dj:***@h:8000/live"},
        {"http://dj:p@ss@h/live?key=k", "http://dj:***@h/live?key=***"},
        {"https://dj:hackme@h?pass=x", "https://dj:***@h?pass=***"},
        {"http://dj@h/live", "http://dj@h/live"},
        {"http://h/a:b@c", "http://h/a:b@c"}, // an '@' in the path is no user part
        {"http://h:8000/x?u=http://a:b@c", "http://h:8000/x?u=http://a:b@c"},
        {"h/x?pass=a", "h/x?pass=***"},
        {"http://ｈ/曲?pass=秘密&曲=歌", "http://ｈ/曲?pass=***&曲=歌"},
        {"", ""},
        {"?", "?"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RedactUrl(QString::fromUtf8(c.url)), QString::fromUtf8(c.expected)) << c.url;
}
