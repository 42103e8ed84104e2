// Fuzz target for the control channel's line protocol: requests, replies, events and escaped text.
// Whatever parses must format back into one line that parses to the same thing; escaped text
// without raw line ends must be the one canonical escaping of its meaning; the line bound must hold.
// Built with -fsanitize=fuzzer and -DKZ_LIBFUZZER it is a libFuzzer target; without, it is a program
// that runs every file named on its command line.
#include "platform/controlline.h"

#include <QByteArray>
#include <QList>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "control_line_fuzz: %s\n", what);
        std::abort();
    }
}

// A formatted line: one LF at its end, no CR anywhere.
QByteArray oneLine(const QByteArray& formatted) {
    check(formatted.endsWith('\n') && formatted.count('\n') == 1, "formatted text is not one line");
    check(!formatted.contains('\r'), "formatted line holds a raw CR");
    return formatted.chopped(1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kz;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    // Every line of the input, as the server would cut them, and the input as one "line" too.
    QList<QByteArray> lines = bytes.split('\n');
    lines.append(bytes);

    for (const QByteArray& line : lines) {
        const qsizetype length = line.size() - (line.endsWith('\r') ? 1 : 0);
        QString error;
        if (const auto request = ParseControlRequest(line, &error)) {
            check(length <= kMaxControlLine, "an over-long request parsed");
            check(IsControlCommandName(request->command), "a request parsed with no command word");
            const auto again = ParseControlRequest(oneLine(FormatControlRequest(*request)), &error);
            check(again && *again == *request, "request does not survive format and parse");
            if (!line.endsWith('\r')) {
                const auto withCr = ParseControlRequest(line + '\r', &error);
                check(withCr && *withCr == *request, "a CR before the LF changes the request");
            }
        } else {
            check(!error.isEmpty(), "request refused without a reason");
        }

        error.clear();
        if (const auto reply = ParseControlReply(line, &error)) {
            check(length <= kMaxControlLine, "an over-long reply parsed");
            const auto again = ParseControlReply(oneLine(FormatControlReply(*reply)), &error);
            check(again && *again == *reply, "reply does not survive format and parse");
        } else {
            check(!error.isEmpty(), "reply refused without a reason");
        }

        error.clear();
        if (const auto event = ParseControlEvent(line, &error)) {
            const auto again = ParseControlEvent(oneLine(FormatControlEvent(*event)), &error);
            check(again && *again == *event, "event does not survive format and parse");
        } else {
            check(!error.isEmpty(), "event refused without a reason");
        }

        error.clear();
        if (const auto text = UnescapeControlText(line, &error)) {
            const QByteArray escaped = EscapeControlText(*text);
            check(!escaped.contains('\n') && !escaped.contains('\r'), "escaped text holds a line end");
            if (!line.contains('\r') && !line.contains('\n'))
                check(escaped == line, "escaped text is not the one canonical escaping");
            const auto again = UnescapeControlText(escaped, &error);
            check(again && *again == *text, "text does not survive escape and unescape");
        } else {
            check(!error.isEmpty(), "text refused without a reason");
        }
    }
    return 0;
}

#include "corpusrunner.h"
