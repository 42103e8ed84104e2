// The control channel's line protocol: escaping, and parsing with clear reasons for what is refused.
#include "platform/controlline.h"

#include <cstring>

#include <QStringDecoder>

namespace kz {

namespace {

void setError(QString* error, const QString& text) {
    if (error) *error = text;
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(const QByteArray& bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const auto* end = p + bytes.size();
    while (p < end) {
        const unsigned char lead = *p;
        if (lead < 0x80) {
            ++p;
            continue;
        }
        int extra;
        unsigned char low = 0x80, high = 0xBF; // bounds of the first continuation byte
        if (lead >= 0xC2 && lead <= 0xDF) {
            extra = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            extra = 2;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            extra = 3;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        } else {
            return false;
        }
        // Needs all `extra` continuation bytes after the lead, so end - p must exceed extra: a
        // lead 0xE2 with only two bytes left gives 2 <= 2 and fails.
        if (end - p <= extra) return false;
        // Only the first continuation byte has narrowed bounds. 0xE0 and 0xF0 raise the low end to
        // refuse overlong forms, 0xED lowers the high end to refuse surrogates, and 0xF4 lowers it
        // to stay at or below U+10FFFF. Because low >= 0x80 and high <= 0xBF, this check also
        // proves the byte is a continuation byte.
        if (p[1] < low || p[1] > high) return false;
        for (int i = 2; i <= extra; ++i)
            if ((p[i] & 0xC0) != 0x80) return false;
        p += extra + 1;
    }
    return true;
}

// Valid UTF-8 as text, a leading byte-order mark kept as a character (QString::fromUtf8 drops it).
QString decodeUtf8(const QByteArray& utf8) {
    // A fresh Stateless decoder per call keeps no partial sequence between calls; the input has
    // been validated, so no replacement characters appear.
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    return decoder.decode(utf8);
}

// The line without a CR before its (already removed) LF, if it is within the bound and UTF-8.
std::optional<QByteArray> checkedLine(const QByteArray& lineWithoutLF, QString* error) {
    QByteArray line = lineWithoutLF;
    // The CR is removed before the length check, so kMaxControlLine counts only the bytes without
    // CR and LF.
    if (line.endsWith('\r')) line.chop(1);
    if (line.size() > kMaxControlLine) {
        setError(error, QStringLiteral("line too long (more than %1 bytes)").arg(kMaxControlLine));
        return std::nullopt;
    }
    if (!isValidUtf8(line)) {
        setError(error, QStringLiteral("invalid UTF-8"));
        return std::nullopt;
    }
    return line;
}

// "WORD" or "WORD TEXT" with TEXT unescaped; nothing when the line has another first word.
std::optional<std::optional<QString>> wordAndText(const QByteArray& line, const QByteArray& word,
                                                  QString* error) {
    // Three outcomes: no value means the line starts with another word; a value holding nullopt
    // means the word matched but the text had a bad escape, with *error set; otherwise it is the
    // text. The text is empty for a bare word and also for the word followed by one space. "okay"
    // matches nothing, because a space must follow the word.
    if (line == word) return std::optional<QString>(QString());
    if (!line.startsWith(word + ' ')) return std::nullopt;
    return UnescapeControlText(line.mid(word.size() + 1), error);
}

QByteArray withText(const QByteArray& word, const QString& text) {
    QByteArray line = word;
    // Empty text yields the bare word, which wordAndText reads back as empty text, so the round
    // trip holds.
    if (!text.isEmpty()) line += ' ' + EscapeControlText(text);
    return line + '\n';
}

} // namespace

TControlReply TControlReply::success(QString t) {
    return TControlReply{true, std::move(t)};
}

TControlReply TControlReply::failure(QString t) {
    return TControlReply{false, std::move(t)};
}

bool IsControlCommandName(const QString& command) {
    if (command.isEmpty()) return false;
    for (const QChar c : command)
        if (c.isSpace() || c.category() == QChar::Other_Control || c == u'\\') return false;
    return true;
}

QByteArray EscapeControlText(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    QByteArray escaped;
    escaped.reserve(utf8.size());
    // Works on UTF-8 bytes. Multi-byte sequences never contain the ASCII bytes backslash, LF or
    // CR, so they pass through unchanged. For example, text a, LF, b becomes the four bytes a,
    // backslash, n, b.
    for (const char c : utf8) {
        switch (c) {
        case '\\':
            escaped += "\\\\";
            break;
        case '\n':
            escaped += "\\n";
            break;
        case '\r':
            escaped += "\\r";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

std::optional<QString> UnescapeControlText(const QByteArray& escaped, QString* error) {
    // Validating before unescaping is enough: escapes only ever produce ASCII bytes, so the result
    // stays valid UTF-8.
    if (!isValidUtf8(escaped)) {
        setError(error, QStringLiteral("invalid UTF-8"));
        return std::nullopt;
    }
    QByteArray utf8;
    utf8.reserve(escaped.size());
    for (qsizetype i = 0; i < escaped.size(); ++i) {
        const char c = escaped[i];
        if (c != '\\') {
            utf8 += c;
            continue;
        }
        if (++i == escaped.size()) {
            setError(error, QStringLiteral("bad escape: a backslash ends the text"));
            return std::nullopt;
        }
        switch (escaped[i]) {
        case '\\':
            utf8 += '\\';
            break;
        case 'n':
            utf8 += '\n';
            break;
        case 'r':
            utf8 += '\r';
            break;
        default:
            // The character after the backslash, whole (it may take several bytes).
            const QString rest = QString::fromUtf8(escaped.mid(i, 4));
            setError(error,
                     QStringLiteral("bad escape: \\%1").arg(rest.left(rest.at(0).isHighSurrogate() ? 2 : 1)));
            return std::nullopt;
        }
    }
    return decodeUtf8(utf8);
}

std::optional<TControlRequest> ParseControlRequest(const QByteArray& lineWithoutLF, QString* error) {
    const std::optional<QByteArray> line = checkedLine(lineWithoutLF, error);
    if (!line) return std::nullopt;
    // Only the first space splits the line. Everything after it is the escaped argument, so "cmd
    // x" has the argument " x", and "cmd " has an empty one.
    const qsizetype space = line->indexOf(' ');
    TControlRequest request;
    request.command = decodeUtf8(space < 0 ? *line : line->left(space));
    // Happens for an empty line or for one that starts with a space.
    if (request.command.isEmpty()) {
        setError(error, QStringLiteral("empty command"));
        return std::nullopt;
    }
    if (!IsControlCommandName(request.command)) {
        setError(error, QStringLiteral("bad command name"));
        return std::nullopt;
    }
    if (space >= 0) {
        std::optional<QString> argument = UnescapeControlText(line->mid(space + 1), error);
        if (!argument) return std::nullopt;
        request.argument = *argument;
    }
    return request;
}

QByteArray FormatControlRequest(const TControlRequest& request) {
    return withText(EscapeControlText(request.command), request.argument);
}

QByteArray FormatControlReply(const TControlReply& reply) {
    // ok takes precedence over usage, so the usage flag shows only on a failure.
    return withText(reply.ok ? "ok" : reply.usage ? "usage" : "error", reply.text);
}

std::optional<TControlReply> ParseControlReply(const QByteArray& lineWithoutLF, QString* error) {
    const std::optional<QByteArray> line = checkedLine(lineWithoutLF, error);
    if (!line) return std::nullopt;
    for (const char* word : {"ok", "error", "usage"}) {
        const auto text = wordAndText(*line, word, error);
        if (!text) continue;
        // The word matched but its text failed to unescape; UnescapeControlText has already set
        // *error.
        if (!*text) return std::nullopt;
        const bool ok = std::strcmp(word, "ok") == 0;
        return TControlReply{ok, **text, std::strcmp(word, "usage") == 0};
    }
    setError(error, QStringLiteral("not a reply: it starts with neither \"ok\", \"error\" nor \"usage\""));
    return std::nullopt;
}

QByteArray FormatControlEvent(const QString& text) {
    return withText("event", text);
}

std::optional<QString> ParseControlEvent(const QByteArray& lineWithoutLF, QString* error) {
    const std::optional<QByteArray> line = checkedLine(lineWithoutLF, error);
    if (!line) return std::nullopt;
    const auto text = wordAndText(*line, "event", error);
    // Only a line with another first word gets this message; a bad escape after "event" falls
    // through to the return below as nullopt, keeping the unescape error.
    if (!text) {
        setError(error, QStringLiteral("not an event line"));
        return std::nullopt;
    }
    return *text;
}

} // namespace kz
