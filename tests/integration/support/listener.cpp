// The listener side of integration tests: a plain HTTP client, ffprobe and MP3 material from lame.
#include "support/peers.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace kz::test {

namespace {

constexpr int kFfprobeTimeoutMs = 20000;
constexpr int kLameTimeoutMs = 60000;

// The value's lowest `bytes` bytes are written little-endian; for example 0x1234 with 2 bytes
// gives 0x34 then 0x12.
void appendLe(QByteArray& out, quint32 value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.append(static_cast<char>((value >> (8 * i)) & 0xff));
}

// The result is the 44-byte PCM WAV header followed by interleaved 16-bit samples; channels can
// only be 1 or 2, since kTones holds two tones.
QByteArray sineWav(double seconds, int sampleRate, int channels) {
    // For example, 1.5 s at 44100 Hz gives 66150 frames, and in stereo 66150 * 2 * 2 = 264600 data
    // bytes.
    const auto frames = static_cast<quint32>(std::lround(seconds * sampleRate));
    const quint32 dataBytes = frames * channels * 2;
    QByteArray wav;
    wav.reserve(44 + dataBytes);
    wav.append("RIFF");
    // The RIFF size counts everything after its own eight bytes: the remaining 36 header bytes
    // plus the data.
    appendLe(wav, 36 + dataBytes, 4);
    wav.append("WAVEfmt ");
    appendLe(wav, 16, 4);
    appendLe(wav, 1, 2); // PCM
    appendLe(wav, channels, 2);
    appendLe(wav, sampleRate, 4);
    // The byte rate is sampleRate * channels * 2, and the block alignment on the next line is the
    // bytes in one frame.
    appendLe(wav, sampleRate * channels * 2, 4);
    appendLe(wav, channels * 2, 2);
    appendLe(wav, 16, 2);
    wav.append("data");
    appendLe(wav, dataBytes, 4);
    // Different tones left and right, so a stereo encoding really carries two channels.
    constexpr double kTones[] = {440.0, 660.0};
    for (quint32 frame = 0; frame < frames; ++frame) {
        for (int channel = 0; channel < channels; ++channel) {
            const double phase = 2 * std::numbers::pi * kTones[channel] * frame / sampleRate;
            // An amplitude of 9830 is about 30% of the 16-bit full scale; the cast through qint16
            // keeps the two's-complement bits of negative samples.
            appendLe(wav, static_cast<quint16>(static_cast<qint16>(std::lround(9830 * std::sin(phase)))), 2);
        }
    }
    return wav;
}

StreamInfo probeFailure(const QString& error) {
    StreamInfo info;
    info.error = error;
    return info;
}

} // namespace

// The result is the value for an HTTP Authorization header: "Basic " followed by the base64 of
// "user:password".
QByteArray basicAuth(const QString& user, const QString& password) {
    return "Basic " + (user + u':' + password).toUtf8().toBase64();
}

HttpReply httpGet(const QUrl& url, int timeoutMs, qint64 maxBytes) {
    HttpReply reply;
    const QHostAddress host(url.host() == u"localhost" ? QStringLiteral("127.0.0.1") : url.host());
    if (host.isNull() || !host.isLoopback()) {
        reply.error =
            QStringLiteral("refusing to connect to %1: tests talk to loopback only").arg(url.host());
        return reply;
    }
    if (url.scheme() != u"http" || url.port() <= 0) {
        reply.error = QStringLiteral("need an http URL with a port: %1").arg(url.toString());
        return reply;
    }

    QByteArray target = url.path(QUrl::FullyEncoded).toUtf8();
    // An empty path becomes "/", and an encoded query is appended after '?'.
    if (target.isEmpty()) target = "/";
    if (url.hasQuery()) target += '?' + url.query(QUrl::FullyEncoded).toUtf8();
    // HTTP/1.0 makes the server close the connection after its reply, and that disconnect ends the
    // wait.
    QByteArray request = "GET " + target + " HTTP/1.0\r\nHost: " + url.host().toUtf8() + ':' +
                         QByteArray::number(url.port()) + "\r\nUser-Agent: kazaguru-tests\r\n";
    if (!url.userName().isEmpty())
        request += "Authorization: " +
                   basicAuth(url.userName(QUrl::FullyDecoded), url.password(QUrl::FullyDecoded)) + "\r\n";
    request += "\r\n";

    QTcpSocket socket;
    QEventLoop loop;
    QTimer deadline;
    QByteArray raw;
    bool headerDone = false;
    bool finished = false;
    auto finish = [&] {
        finished = true;
        loop.quit();
    };

    // The request is written only once the connection is up.
    QObject::connect(&socket, &QTcpSocket::connected, [&] { socket.write(request); });
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] {
        // Bytes build up in raw until the blank line after the headers; whatever follows it in the
        // same read starts the body.
        if (!headerDone) {
            raw += socket.readAll();
            const qsizetype end = raw.indexOf("\r\n\r\n");
            if (end < 0) return;
            const qsizetype lineEnd = raw.indexOf("\r\n");
            const QList<QByteArray> statusLine = raw.left(lineEnd).split(' ');
            // The status is the second space-separated field, for example 401 from "HTTP/1.0 401
            // Unauthorized", and 0 when the line has only one field.
            reply.status = statusLine.size() > 1 ? statusLine[1].toInt() : 0;
            // The headers run from after the status line through the CRLF that ends the last
            // header line.
            reply.headers = raw.mid(lineEnd + 2, end - lineEnd);
            reply.body = raw.mid(end + 4);
            headerDone = true;
        } else {
            reply.body += socket.readAll();
        }
        // A negative maxBytes means no limit; reaching the limit trims the body and ends the read
        // early, which is how an endless stream is sampled.
        if (maxBytes >= 0 && reply.body.size() >= maxBytes) {
            reply.body.truncate(maxBytes);
            finish();
        }
    });
    QObject::connect(&socket, &QTcpSocket::disconnected, finish);
    QObject::connect(&socket, &QTcpSocket::errorOccurred, [&](QAbstractSocket::SocketError error) {
        // A close by the server is the normal end of an HTTP/1.0 reply, so it sets no error.
        if (error != QAbstractSocket::RemoteHostClosedError) reply.error = socket.errorString();
        finish();
    });
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, [&] {
        reply.timedOut = true;
        finish();
    });

    deadline.start(timeoutMs);
    socket.connectToHost(host, static_cast<quint16>(url.port()));
    // A handler may already have finished during connectToHost; QEventLoop::exec ignores a quit
    // that came before it, so it is entered only if nothing has finished yet.
    if (!finished) loop.exec();
    // The handlers are disconnected before abort so that signals raised by abort cannot touch
    // reply or the loop after the wait.
    QObject::disconnect(&socket, nullptr, nullptr, nullptr);
    socket.abort();

    // Without headers and without a recorded error, the only causes left are the deadline or a
    // silent close.
    if (!headerDone && reply.error.isEmpty())
        reply.error = reply.timedOut
                          ? QStringLiteral("no reply from %1 within %2 ms").arg(url.toString()).arg(timeoutMs)
                          : QStringLiteral("%1 closed without a reply").arg(url.toString());
    return reply;
}

// curl runs with authority as its CA file; --max-time bounds the capture to `seconds`, and the
// process time-out allows 5 s more.
QByteArray listenOverHttps(const QUrl& url, const QString& authority, double seconds) {
    const ProcessResult r =
        runProcess(QStringLiteral("curl"),
                   {QStringLiteral("-sS"), QStringLiteral("--cacert"), authority,
                    QStringLiteral("--max-time"), QString::number(seconds), url.toString()},
                   static_cast<int>(seconds * 1000) + 5000);
    // curl ends a stream it was still receiving with 28 (time-out).
    EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 28) << r.exitCode << " " << r.err.constData();
    return r.out;
}

QByteArray captureStream(const QUrl& url, double seconds, qint64 maxBytes, QString* error) {
    // The deadline doubles as the capture length: an endless stream is read until the seconds run
    // out or maxBytes arrive, and timedOut alone is not reported as a problem.
    const HttpReply reply = httpGet(url, static_cast<int>(seconds * 1000), maxBytes);
    QString problem = reply.error;
    if (problem.isEmpty() && reply.status != 200)
        problem = QStringLiteral("%1 answered HTTP %2: %3")
                      .arg(url.toString())
                      .arg(reply.status)
                      .arg(QString::fromUtf8(reply.headers + reply.body.left(200)));
    // The body is returned even when a problem is reported, and error may be null.
    if (error) *error = problem;
    return reply.body;
}

// The result is the first title equal to wanted, otherwise the last title seen, or empty when the
// connection fails or the headers carry no icy-metaint.
QByteArray listenForStreamTitle(quint16 port, const QString& mount, const QByteArray& wanted, int timeoutMs) {
    QTcpSocket s;
    s.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!s.waitForConnected(3000)) return {};
    s.write("GET " + mount.toUtf8() + " HTTP/1.0\r\nIcy-MetaData: 1\r\n\r\n");
    QByteArray buffer;
    int metaint = -1;
    qsizetype pos = 0;
    QByteArray last;
    QElapsedTimer clock;
    clock.start();
    // 64 << 20 is 64 MiB; the buffer is never trimmed here, so this cap bounds its size.
    while (clock.elapsed() < timeoutMs && buffer.size() < (64 << 20)) {
        // A test's own source may send from this thread's event loop: keep it turning.
        if (s.bytesAvailable() == 0) {
            spinEventLoop(20);
            // With nothing to read, continue goes back to the time check.
            if (s.bytesAvailable() == 0 && !s.waitForReadyRead(20)) continue;
        }
        buffer += s.readAll();
        if (metaint < 0) {
            const qsizetype end = buffer.indexOf("\r\n\r\n");
            if (end < 0) continue;
            for (const QByteArray& line : buffer.left(end).split('\n'))
                if (line.toLower().startsWith("icy-metaint:")) metaint = line.mid(12).trimmed().toInt();
            if (metaint <= 0) return {};
            pos = end + 4;
        }
        // Audio, one length byte, the metadata block; repeat.
        while (buffer.size() > pos + metaint) {
            const int length = static_cast<unsigned char>(buffer[pos + metaint]) * 16;
            if (buffer.size() < pos + metaint + 1 + length) break;
            const QByteArray block = buffer.mid(pos + metaint + 1, length);
            pos += metaint + 1 + length;
            // The title is taken after the 13 characters of "StreamTitle='" and compared with
            // wanted as raw bytes.
            const qsizetype start = block.indexOf("StreamTitle='");
            if (start >= 0) {
                const qsizetype end = block.indexOf("';", start);
                last = block.mid(start + 13, end - start - 13);
                if (last == wanted) return last;
            }
        }
    }
    return last;
}

StreamInfo ffprobeStreams(const QByteArray& bytes) {
    if (bytes.isEmpty()) return probeFailure(QStringLiteral("nothing to probe: no bytes"));
    // The temporary folder and its file are removed when this function returns, after ffprobeFile
    // has finished with them.
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("capture.bin")));
    if (!dir.isValid() || !file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return probeFailure(QStringLiteral("cannot write %1: %2").arg(file.fileName(), file.errorString()));
    file.close();
    return ffprobeFile(file.fileName());
}

StreamInfo ffprobeFile(const QString& path) {
    const ProcessResult probe = runProcess(
        QStringLiteral("ffprobe"),
        {"-v", "error", "-select_streams", "a", "-show_streams", "-show_format", "-of", "json", path},
        kFfprobeTimeoutMs);
    // The error reports ffprobe's launch error if there is one, otherwise its exit code, plus its
    // trimmed stderr.
    if (!probe.ok())
        return probeFailure(QStringLiteral("ffprobe %1 failed (%2): %3")
                                .arg(path,
                                     probe.error.isEmpty() ? QString::number(probe.exitCode) : probe.error,
                                     QString::fromUtf8(probe.err.trimmed())));
    // -select_streams a limits the JSON to audio streams, so the first entry is the first audio
    // stream.
    const QJsonArray streams = QJsonDocument::fromJson(probe.out).object().value(u"streams").toArray();
    if (streams.isEmpty())
        return probeFailure(QStringLiteral("ffprobe found no audio stream in %1: %2")
                                .arg(path, QString::fromUtf8(probe.err.trimmed())));
    const QJsonObject audio = streams.first().toObject();
    const QJsonObject format = QJsonDocument::fromJson(probe.out).object().value(u"format").toObject();
    // ffprobe writes sample_rate and bit_rate as strings and channels as a number.
    StreamInfo info;
    info.codecName = audio.value(u"codec_name").toString();
    info.sampleRate = audio.value(u"sample_rate").toString().toInt();
    info.channels = audio.value(u"channels").toInt();
    info.bitRate = audio.value(u"bit_rate").toString().toInt();
    // Container tags are read first, then the stream's tags; keys are lower-cased so that "TITLE"
    // and "title" look the same to tests.
    for (const QJsonObject& tags : {format.value(u"tags").toObject(), audio.value(u"tags").toObject()})
        for (auto it = tags.begin(); it != tags.end(); ++it)
            info.tags.insert(it.key().toLower(), it.value().toString());
    return info;
}

DecodeResult decodeFile(const QString& path) {
    // Mono 8000 Hz 16-bit: two bytes a sample, few enough to carry through a pipe.
    constexpr int kRate = 8000;
    // ffmpeg writes raw mono 8 kHz signed 16-bit little-endian PCM to stdout, which runProcess
    // collects as out.
    const ProcessResult decoded = runProcess(QStringLiteral("ffmpeg"),
                                             {"-nostdin", "-v", "error", "-i", path, "-ac", "1", "-ar",
                                              QString::number(kRate), "-f", "s16le", "-"},
                                             kFfprobeTimeoutMs);
    DecodeResult result;
    // ffmpeg's stderr is kept even on success, so tests can look for decoder complaints.
    result.complaints = QString::fromUtf8(decoded.err.trimmed());
    if (!decoded.ok())
        result.error =
            QStringLiteral("ffmpeg could not decode %1 (%2): %3")
                .arg(path, decoded.error.isEmpty() ? QString::number(decoded.exitCode) : decoded.error,
                     result.complaints);
    // The duration comes from the byte count; for example, 32000 bytes / 2 / 8000 gives 2.0 s. It
    // is filled in even when decoding failed.
    result.seconds = decoded.out.size() / 2.0 / kRate;
    return result;
}

// A sine WAV is written to a temporary folder and encoded as constant-bitrate MP3 by lame; any
// failure is recorded as a gtest failure and the result is empty.
QByteArray makeMp3(double seconds, int sampleRate, int bitrateKbps, bool mono) {
    QTemporaryDir dir;
    const QString wavPath = dir.filePath(QStringLiteral("tone.wav"));
    const QString mp3Path = dir.filePath(QStringLiteral("tone.mp3"));
    QFile wav(wavPath);
    const QByteArray pcm = sineWav(seconds, sampleRate, mono ? 1 : 2);
    if (!dir.isValid() || !wav.open(QIODevice::WriteOnly) || wav.write(pcm) != pcm.size()) {
        ADD_FAILURE() << "cannot write " << wavPath.toStdString() << ": " << wav.errorString().toStdString();
        return {};
    }
    wav.close();
    // --resample pins the output rate: without it lame picks a lower rate for low bitrates by itself.
    // Mono or stereo follows the WAV.
    const ProcessResult lame =
        runProcess(QStringLiteral("lame"),
                   {"--silent", "-t", "--cbr", "-b", QString::number(bitrateKbps), "--resample",
                    QString::number(sampleRate / 1000.0), wavPath, mp3Path},
                   kLameTimeoutMs);
    QFile mp3(mp3Path);
    if (!lame.ok() || !mp3.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "lame could not make " << seconds << " s of MP3 at " << sampleRate << " Hz, "
                      << bitrateKbps << " kbps: " << lame.error.toStdString() << " exit " << lame.exitCode
                      << ": " << lame.err.toStdString();
        return {};
    }
    return mp3.readAll();
}

} // namespace kz::test
