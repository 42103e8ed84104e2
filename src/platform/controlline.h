#pragma once
// The line protocol of the local control channel, as pure functions (no sockets).
//
//   request: COMMAND[ SP ARGUMENT] LF     reply: "ok" | "ok TEXT" | "error TEXT" | "usage TEXT" LF
//   event: "event TEXT"
//   LF
//
// Lines are UTF-8 of at most kMaxControlLine bytes (LF and a tolerated CR before it not counted). In
// ARGUMENT and TEXT a backslash escapes: "\\" a backslash, "\n" a LF, "\r" a CR, so a text of several
// lines fits on one line. The command is a word kept as sent (the dispatcher decides about case).
//
// Threads: any thread; the functions share nothing.
#include <QByteArray>
#include <QString>

#include <optional>

namespace kz {

struct TControlRequest {
    QString command;
    QString argument;
    friend bool operator==(const TControlRequest&, const TControlRequest&) = default;
};

struct TControlReply {
    bool ok = true;
    QString text;
    bool usage = false; // not ok: the request itself was wrong (an unknown command, a bad argument)
    static TControlReply success(QString t = {});
    static TControlReply failure(QString t);
    friend bool operator==(const TControlReply&, const TControlReply&) = default;
};

inline constexpr qsizetype kMaxControlLine = 64 * 1024;

// A command word: not empty, without spaces, control characters or backslashes.
bool IsControlCommandName(const QString& command);

// Backslash, CR and LF escaped; UTF-8.
QByteArray EscapeControlText(const QString& text);
// The text of escaped UTF-8 bytes; nothing and *error set for invalid UTF-8 or a bad escape.
std::optional<QString> UnescapeControlText(const QByteArray& escaped, QString* error);

// One request line (without its LF). Nothing and *error set for an over-long line, invalid UTF-8, a
// bad escape, an empty command or one that is not a command word.
std::optional<TControlRequest> ParseControlRequest(const QByteArray& lineWithoutLF, QString* error);
// The request line with its LF. A command that is no command word goes out escaped, so the line
// stays one line (and the program refuses it).
QByteArray FormatControlRequest(const TControlRequest& request);

// The reply line with its LF ("ok", "ok TEXT", "error", "error TEXT" or "usage TEXT").
QByteArray FormatControlReply(const TControlReply& reply);
std::optional<TControlReply> ParseControlReply(const QByteArray& lineWithoutLF, QString* error);

// An event line for `notify` connections, with its LF ("event TEXT").
QByteArray FormatControlEvent(const QString& text);
std::optional<QString> ParseControlEvent(const QByteArray& lineWithoutLF, QString* error);

} // namespace kz
