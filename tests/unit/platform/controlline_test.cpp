// The control channel's line protocol: what a request, reply or event line means, what is refused and
// why, and that formatting then parsing gives back what was formatted.
#include "platform/controlline.h"

#include <QStringDecoder>
#include <gtest/gtest.h>

using namespace kz;

namespace {

// Builds a byte array from a C string so that EXPECT_EQ compares it with what the Format functions
// return; the copy ends at the first NUL.
QByteArray bytes(const char* text) {
    return QByteArray(text);
}

// Like QString::fromUtf8, but a leading byte-order mark stays.
QString utf8(const char* text) {
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    return decoder.decode(QByteArrayView(text));
}

} // namespace

// Each line is given without its LF, as a reader would pass it once the line end is cut off.
TEST(ControlRequest, ParsesCommandAndEscapedArgument) {
    // A null `argument` means the expected argument is every byte after "meta " (five bytes); it
    // serves the NUL case, where a C string would end at the NUL.
    const struct {
        QByteArray line;
        const char* command;
        const char* argument;
    } cases[] = {
        {"ping", "ping", ""},
        {"meta Hello World", "meta", "Hello World"},
        {"set EditTitle some text", "set", "EditTitle some text"},
        {"Open /x", "Open", "/x"}, // case as sent: the dispatcher decides
        {"meta ", "meta", ""},
        {"meta  lead", "meta", " lead"},
        {"meta a\\nb\\\\c\\rd", "meta", "a\nb\\c\rd"},
        {"meta \\\\n", "meta", "\\n"},
        {"ping\r", "ping", ""}, // CR LF line end
        {"meta x\r", "meta", "x"},
        {"meta x\r\r", "meta", "x\r"}, // only the last CR belongs to the line end
        {"meta tab\there", "meta", "tab\there"},
        {"meta 日本語 ♪ 🎵", "meta", "日本語 ♪ 🎵"},
        {QByteArray("meta a\0b", 8), "meta", nullptr}, // NUL is text like any other
        {"\xef\xbb\xbfping", "\uFEFFping", ""},        // a byte-order mark is not dropped
    };
    // The error text goes into the failure message, so a refused line shows the parser's reason.
    for (const auto& c : cases) {
        QString error;
        const std::optional<TControlRequest> request = ParseControlRequest(c.line, &error);
        ASSERT_TRUE(request) << c.line.toStdString() << ": " << error.toStdString();
        EXPECT_EQ(request->command, utf8(c.command)) << c.line.toStdString();
        // For the 8-byte line "meta a\0b", mid(5) gives the three characters 'a', NUL, 'b', NUL
        // included.
        const QString argument =
            c.argument ? QString::fromUtf8(c.argument) : QString::fromUtf8(c.line.mid(5));
        EXPECT_EQ(request->argument, argument) << c.line.toStdString();
    }
}

// Only part of the message is checked (contains), so the parser may add detail such as the
// offending escape after the reason.
TEST(ControlRequest, RefusesBrokenLinesWithTheReason) {
    const struct {
        QByteArray line;
        const char* reason;
    } cases[] = {
        {"", "empty command"},
        {"\r", "empty command"},
        {" meta x", "empty command"},
        {"pi\\ng", "bad command name"},
        {"pi\tng x", "bad command name"},
        {QByteArray("pi\0ng", 5), "bad command name"},
        {"meta bad\\t", "bad escape: \\t"},
        {"meta bad\\é", "bad escape: \\é"},
        {"meta trailing\\", "bad escape"},
        {"meta trailing\\\r", "bad escape"},
        {"meta \xff", "invalid UTF-8"},
        {"meta \xc0\xaf", "invalid UTF-8"},         // overlong '/'
        {"meta \xe0\x80\xaf", "invalid UTF-8"},     // overlong '/'
        {"meta \xed\xa0\x80", "invalid UTF-8"},     // a surrogate
        {"meta \xf4\x90\x80\x80", "invalid UTF-8"}, // above U+10FFFF
        {"meta \xe3\x81", "invalid UTF-8"},         // cut short
        {"m\xe9ta x", "invalid UTF-8"},             // Latin-1, not UTF-8
    };
    // Every line here must be refused, and the error must name the reason given for it.
    for (const auto& c : cases) {
        QString error;
        EXPECT_FALSE(ParseControlRequest(c.line, &error)) << c.line.toStdString();
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.reason)))
            << c.line.toStdString() << ": " << error.toStdString();
    }
}

// The limit counts the line's bytes without LF or CR. "meta " plus kMaxControlLine - 5 letters is
// exactly kMaxControlLine bytes and passes, with or without a trailing CR; one more letter makes
// it too long.
TEST(ControlRequest, LineLimitCountsNeitherLfNorCr) {
    const QByteArray longest = "meta " + QByteArray(kMaxControlLine - 5, 'a');
    QString error;
    EXPECT_TRUE(ParseControlRequest(longest, &error)) << error.toStdString();
    EXPECT_TRUE(ParseControlRequest(longest + '\r', &error)) << error.toStdString();
    EXPECT_FALSE(ParseControlRequest(longest + 'a', &error));
    EXPECT_TRUE(error.contains(QStringLiteral("too long"))) << error.toStdString();
    // "ok " plus kMaxControlLine letters is kMaxControlLine + 3 bytes, so replies are held to the
    // same limit.
    EXPECT_FALSE(ParseControlReply("ok " + QByteArray(kMaxControlLine, 'a'), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("too long"))) << error.toStdString();
}

// Formatting must give one line: a single LF at its end and no CR, so any LF or CR in the argument
// has to be escaped. Parsing that line without its LF must give back an equal request.
TEST(ControlRequest, FormatThenParseGivesTheSameRequest) {
    const TControlRequest cases[] = {
        {"ping", ""},
        {"meta", "Hello World"},
        {"meta", "two\nlines\r\nand a \\ backslash\\"},
        {"meta", "\\n is not a line end"},
        {"meta", "  leading and trailing  "},
        {"meta", QStringLiteral("\uFEFFbom ♪ 🎵")},
        {"meta", QString::fromUtf8("nul\0inside", 10)},
        {"Open", "/music/a b.mp3"},
    };
    for (const TControlRequest& request : cases) {
        const QByteArray line = FormatControlRequest(request);
        ASSERT_TRUE(line.endsWith('\n'));
        EXPECT_EQ(line.count('\n'), 1) << line.toStdString();
        EXPECT_FALSE(line.contains('\r')) << line.toStdString();
        QString error;
        // chopped(1) cuts off the LF, as a line reader would before parsing.
        const std::optional<TControlRequest> parsed = ParseControlRequest(line.chopped(1), &error);
        ASSERT_TRUE(parsed) << line.toStdString() << ": " << error.toStdString();
        EXPECT_EQ(*parsed, request) << line.toStdString();
    }
    // The argument a, backslash, b, LF, c, CR, d becomes a\\b\nc\rd: a backslash doubles, and LF
    // and CR become \n and \r.
    EXPECT_EQ(FormatControlRequest({"meta", "a\\b\nc\rd"}), bytes("meta a\\\\b\\nc\\rd\n"));
    EXPECT_EQ(FormatControlRequest({"ping", ""}), bytes("ping\n"));
}

// A command holding LF, backslash or CR is no command name. Formatting it still yields a single
// line with no CR, and parsing that line fails with exactly "bad command name".
TEST(ControlRequest, CommandThatIsNoWordStaysOneLineAndIsRefused) {
    for (const QString& command : {QStringLiteral("a\nb"), QStringLiteral("a\\b"), QStringLiteral("a\rb")}) {
        EXPECT_FALSE(IsControlCommandName(command));
        const QByteArray line = FormatControlRequest({command, "x"});
        EXPECT_EQ(line.count('\n'), 1) << line.toStdString();
        EXPECT_FALSE(line.contains('\r')) << line.toStdString();
        QString error;
        EXPECT_FALSE(ParseControlRequest(line.chopped(1), &error)) << line.toStdString();
        EXPECT_EQ(error, QStringLiteral("bad command name"));
    }
    // The empty string and names holding a space, a no-break space (U+00A0) or a next-line
    // character (U+0085) are refused.
    for (const char* word : {"", " ", "a b", "a\u00a0b", "a\u0085b"})
        EXPECT_FALSE(IsControlCommandName(QString::fromUtf8(word))) << word;
    // Letters beyond ASCII, upper case and a hyphen are all allowed in a name.
    for (const char* word : {"ping", "NOTIFY", "set-x", "ünïcode"})
        EXPECT_TRUE(IsControlCommandName(QString::fromUtf8(word))) << word;
}

// A reply starts with exactly "ok" or "error" in lower case, alone or followed by a space. `text`
// holds the reply's text when the line parses, and the words the error must contain when it does
// not.
TEST(ControlReply, ParsesOkErrorAndRefusesTheRest) {
    const struct {
        QByteArray line;
        bool parses;
        bool ok;
        const char* text; // the reply's text, or words of the error
    } cases[] = {
        {"ok", true, true, ""},
        {"ok\r", true, true, ""},
        {"ok ", true, true, ""},
        {"ok some text", true, true, "some text"},
        {"ok two\\nlines\\\\", true, true, "two\nlines\\"},
        {"error unknown command: x", true, false, "unknown command: x"},
        {"error", true, false, ""},
        {"okay", false, false, "not a reply"},
        {"OK", false, false, "not a reply"},
        {"event x", false, false, "not a reply"},
        {"", false, false, "not a reply"},
        {"error \xff", false, false, "invalid UTF-8"},
        {"ok bad\\x", false, false, "bad escape"},
    };
    // A line that should parse but does not stops the loop with the parser's reason.
    for (const auto& c : cases) {
        QString error;
        const std::optional<TControlReply> reply = ParseControlReply(c.line, &error);
        // ASSERT here, so that `reply` is only read below when it is known to exist.
        ASSERT_EQ(bool(reply), c.parses) << c.line.toStdString() << ": " << error.toStdString();
        if (reply) {
            EXPECT_EQ(reply->ok, c.ok) << c.line.toStdString();
            EXPECT_EQ(reply->text, QString::fromUtf8(c.text)) << c.line.toStdString();
        } else {
            EXPECT_TRUE(error.contains(QString::fromUtf8(c.text)))
                << c.line.toStdString() << ": " << error.toStdString();
        }
    }
}

// Each reply must come back equal after formatting and parsing. Its text must also come back from
// an event line, so events escape text the same way replies do.
TEST(ControlReply, FormatThenParseGivesTheSameReplyAndEvent) {
    const TControlReply cases[] = {
        TControlReply::success(),
        TControlReply::success("Now playing: a\nb"),
        TControlReply::failure("unknown command: \\x"),
        TControlReply::failure(""),
        TControlReply::success(" \r "),
    };
    for (const TControlReply& reply : cases) {
        const QByteArray line = FormatControlReply(reply);
        EXPECT_EQ(line.count('\n'), 1) << line.toStdString();
        QString error;
        const std::optional<TControlReply> parsed = ParseControlReply(line.chopped(1), &error);
        ASSERT_TRUE(parsed) << line.toStdString() << ": " << error.toStdString();
        EXPECT_EQ(*parsed, reply) << line.toStdString();

        // The event line is built from the reply's text alone; the ok/error flag plays no part.
        const QByteArray event = FormatControlEvent(reply.text);
        const std::optional<QString> text = ParseControlEvent(event.chopped(1), &error);
        ASSERT_TRUE(text) << event.toStdString() << ": " << error.toStdString();
        EXPECT_EQ(*text, reply.text);
    }
    EXPECT_EQ(FormatControlReply(TControlReply::success()), bytes("ok\n"));
    // "error no\\nway\n" shows the failure text escaped like a request argument: the LF becomes
    // \n.
    EXPECT_EQ(FormatControlReply(TControlReply::failure("no\nway")), bytes("error no\\nway\n"));
    EXPECT_EQ(FormatControlEvent("on air"), bytes("event on air\n"));
    QString error;
    // An event line must start with the word "event": a reply line is refused, and so is "eventx",
    // whose word runs on past "event".
    EXPECT_FALSE(ParseControlEvent("ok", &error));
    EXPECT_FALSE(ParseControlEvent("eventx", &error));
}
