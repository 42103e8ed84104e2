// kazaguru-remote: sends one command to the running program over its control socket and prints the
// reply; after `notify` it prints the program's events until the program closes the connection.
// Exit status: 0 done, 1 refused or failed (the reason on standard error), 2 no program running or
// bad usage. Every wait is bounded (kReplyTimeoutMs), except the open-ended wait for events.
#include "platform/controlchannel.h"
#include "platform/controlline.h"
#include "platform/remotehelp.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalSocket>
#include <QRegularExpression>

#include <cstdio>

using namespace kz;

namespace {

// One deadline covers the connect, the write and the first reply; lineFailure gives it in whole
// seconds (10000 / 1000 = 10 s).
constexpr int kReplyTimeoutMs = 10000;
constexpr int kExitDone = 0;
constexpr int kExitFailed = 1;
constexpr int kExitNoProgram = 2;
// It shares the value 2 with kExitNoProgram, as the exit statuses above say.
constexpr int kExitUsage = 2;

const char* const kUsage = kRemoteHelp;

void complain(const QString& text) {
    std::fprintf(stderr, "kazaguru-remote: %s\n", text.toUtf8().constData());
}

// Flushes after every line so that a reader on a pipe gets each event as it arrives, not when the
// buffer fills.
void printLine(std::FILE* stream, const QString& text) {
    const QByteArray bytes = text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fflush(stream);
}

enum class LineResult { Line, Closed, TimedOut, TooLong };

// The next line from the program (without its LF), waiting at most until the deadline.
LineResult readLine(QLocalSocket& socket, QByteArray& buffer, QByteArray* line,
                    const QDeadlineTimer& deadline) {
    for (;;) {
        // The buffer outlives the call: bytes after the first LF stay in it for the next call.
        // main hands the same buffer to printEvents, so an event that arrived in the same read as
        // the reply is not lost.
        const qsizetype end = buffer.indexOf('\n');
        if (end >= 0) {
            *line = buffer.left(end);
            buffer.remove(0, end + 1);
            return LineResult::Line;
        }
        // Each read stops at kMaxControlLine + 2 bytes of buffer, so it stays bounded. Once it
        // holds more than kMaxControlLine + 1 bytes with no LF, the line is reported too long.
        if (buffer.size() > kMaxControlLine + 1) return LineResult::TooLong;
        if (socket.bytesAvailable() > 0) {
            buffer += socket.read(kMaxControlLine + 2 - buffer.size());
            continue;
        }
        // Buffered and pending bytes are used before the state is checked. A reply sent just
        // before the program closed is still returned; only an empty, disconnected socket counts
        // as Closed.
        if (socket.state() != QLocalSocket::ConnectedState) return LineResult::Closed;
        if (deadline.hasExpired()) return LineResult::TimedOut;
        // A forever deadline waits without limit (-1). A wait that returns false only loops back,
        // and the state and deadline checks above end the loop.
        socket.waitForReadyRead(deadline.isForever() ? -1 : static_cast<int>(deadline.remainingTime()));
    }
}

// Callers pass only failures; Line gives an empty string.
QString lineFailure(LineResult result) {
    switch (result) {
    case LineResult::Closed:
        return QStringLiteral("the program closed the connection without a reply");
    case LineResult::TimedOut:
        return QStringLiteral("no reply within %1 s").arg(kReplyTimeoutMs / 1000);
    case LineResult::TooLong:
        return QStringLiteral("the program sent a line over %1 bytes").arg(kMaxControlLine);
    case LineResult::Line:
        break;
    }
    return {};
}

// `open` takes a file of the caller's working folder; a URL goes as it is.
QString absoluteForOpen(const QString& argument) {
    static const QRegularExpression url(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*://"));
    if (argument.isEmpty() || url.match(argument).hasMatch()) return argument;
    return QDir::current().absoluteFilePath(argument);
}

// Events until the program closes the connection.
int printEvents(QLocalSocket& socket, QByteArray& buffer) {
    for (;;) {
        QByteArray line;
        // A closed connection is the normal end of a notify session and exits 0; a line too long
        // or an unreadable event exits 1.
        const LineResult result = readLine(socket, buffer, &line, QDeadlineTimer(QDeadlineTimer::Forever));
        if (result == LineResult::Closed) return kExitDone;
        if (result != LineResult::Line) {
            complain(lineFailure(result));
            return kExitFailed;
        }
        QString error;
        const std::optional<QString> text = ParseControlEvent(line, &error);
        if (!text) {
            complain(QStringLiteral("the program sent an unreadable event: %1").arg(error));
            return kExitFailed;
        }
        printLine(stdout, *text);
    }
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Drops the program's own path, leaving the command word and its arguments.
    QStringList args = QCoreApplication::arguments().mid(1);
    if (args.isEmpty()) {
        std::fputs(kUsage, stderr);
        return kExitUsage;
    }
    if (args.first() == QLatin1String("--help") || args.first() == QLatin1String("-h")) {
        std::fputs(kUsage, stdout);
        return kExitDone;
    }
    // Only the first word is checked for an option; later words starting with '-' become part of
    // the argument.
    if (args.first().startsWith(QLatin1Char('-'))) {
        complain(QStringLiteral("unknown option %1; see kazaguru-remote --help").arg(args.first()));
        return kExitUsage;
    }
    // The first word is the command and the rest are joined by single spaces, e.g. `open my
    // song.mp3` as two words gives the argument "my song.mp3".
    TControlRequest request{args.takeFirst(), args.join(QLatin1Char(' '))};
    if (!IsControlCommandName(request.command)) {
        complain(QStringLiteral("not a command word: \"%1\"").arg(request.command));
        std::fputs(kUsage, stderr);
        return kExitUsage;
    }
    const bool notify = request.command.compare(QLatin1String("notify"), Qt::CaseInsensitive) == 0;
    if (request.command.compare(QLatin1String("open"), Qt::CaseInsensitive) == 0)
        request.argument = absoluteForOpen(request.argument);
    // `playlist load|add FILE...`: each file made absolute, one per line, so a name may hold spaces.
    if (request.command.compare(QLatin1String("playlist"), Qt::CaseInsensitive) == 0 && args.size() >= 2 &&
        (args.first() == QLatin1String("load") || args.first() == QLatin1String("add"))) {
        // args no longer holds the command, so its first word is load or add. Checking size >= 2
        // ensures at least one file: `playlist add a.mp3 b.mp3` gives "add
        // /cwd/a.mp3\n/cwd/b.mp3".
        const QString verb = args.takeFirst();
        for (QString& file : args)
            file = absoluteForOpen(file);
        request.argument = verb + QLatin1Char(' ') + args.join(QLatin1Char('\n'));
    }
    const QByteArray line = FormatControlRequest(request);
    // The limit is compared with one byte less than the formatted line.
    if (line.size() - 1 > kMaxControlLine) {
        complain(QStringLiteral("the request is too long (%1 bytes, the limit is %2)")
                     .arg(line.size() - 1)
                     .arg(kMaxControlLine));
        return kExitFailed;
    }

    QString error;
    const QString path = ControlSocketPath(false, &error);
    // An empty path means the socket was refused; error holds the reason.
    if (path.isEmpty()) {
        complain(QStringLiteral("refusing the control socket: %1").arg(error));
        return kExitFailed;
    }
    // Started before the connect so that the connect, the write and the reply together wait at
    // most kReplyTimeoutMs.
    const QDeadlineTimer deadline(kReplyTimeoutMs);
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(static_cast<int>(deadline.remainingTime()))) {
        const QLocalSocket::LocalSocketError code = socket.error();
        // Nothing listening at the path means no program is running (exit 2); any other connect
        // error exits 1.
        if (code == QLocalSocket::ServerNotFoundError || code == QLocalSocket::ConnectionRefusedError) {
            complain(QStringLiteral("no Kazaguru program is running (nothing answers at %1)").arg(path));
            return kExitNoProgram;
        }
        complain(QStringLiteral("cannot connect to %1: %2").arg(path, socket.errorString()));
        return kExitFailed;
    }
    // The loop stops when all is written, the deadline passes or a wait fails. None of these is an
    // error; the reply is read next either way.
    socket.write(line);
    // A program that refuses the connection may close it before the request is out; its reply
    // is read all the same.
    while (socket.bytesToWrite() > 0 && !deadline.hasExpired() &&
           socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime()))) {
    }

    QByteArray buffer;
    QByteArray replyLine;
    // buffer is declared outside the read so that it can go on to printEvents.
    const LineResult result = readLine(socket, buffer, &replyLine, deadline);
    if (result != LineResult::Line) {
        complain(lineFailure(result));
        return kExitFailed;
    }
    const std::optional<TControlReply> reply = ParseControlReply(replyLine, &error);
    if (!reply) {
        complain(QStringLiteral("the program sent an unreadable reply: %1").arg(error));
        return kExitFailed;
    }
    // A refusal prints the program's text, or a fallback, on standard error; a usage refusal exits
    // 2, any other exits 1.
    if (!reply->ok) {
        printLine(stderr, reply->text.isEmpty() ? QStringLiteral("kazaguru-remote: refused") : reply->text);
        return reply->usage ? kExitUsage : kExitFailed;
    }
    if (!reply->text.isEmpty()) printLine(stdout, reply->text);
    // For notify the same socket and buffer are kept, and events are read until the program
    // closes.
    return notify ? printEvents(socket, buffer) : kExitDone;
}
