// Decoding files and http streams with FFmpeg: each format made by ffmpeg decodes to its length with
// its tags, seeking lands where asked, an http URL decodes (also as a plain ADTS stream), and
// whatever cannot be opened gives no stream and a message.
#include "audio/streams/audiofile.h"
#include "audio/streams/decodestream.h"
#include "pcmtools.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace kz;
using namespace kz::test;

namespace {

constexpr int kRate = 44100;
constexpr int kFrames = 2 * kRate; // every file holds two seconds of sound
const QString kTitle = QStringLiteral("風の歌 = wind");
const QString kArtist = QStringLiteral("Kaze Trio");
const double kSineDb = 20 * std::log10(0.125); // the peak level of ffmpeg's sine source

struct FormatCase {
    const char* ext;
    QStringList codec;
    bool tags;
    // Decoded frames beyond the two seconds that the format's framing explains (see the table).
    int extraMin, extraMax;
    // How far the length from the headers may be off the decoded length, in frames.
    int lengthSlack;
    bool lossless = false;
    friend void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.ext; }
};

// Made once per run, shared by the cases.
class DecodeFiles {
public:
    static DecodeFiles& instance() {
        static DecodeFiles files;
        return files;
    }
    QString path(const char* ext) const {
        return m_dir.filePath(QStringLiteral("tone.") + QLatin1String(ext));
    }
    QString make(const FormatCase& c) {
        const QString file = path(c.ext);
        if (QFile::exists(file)) return {};
        return ffmpeg(QStringList{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                  QStringLiteral("sine=frequency=1000:sample_rate=44100:duration=2"),
                                  // Both channels at the sine's own level (-ac 2 would take 3 dB off).
                                  QStringLiteral("-af"), QStringLiteral("pan=stereo|c0=c0|c1=c0"),
                                  QStringLiteral("-metadata"), QStringLiteral("title=") + kTitle,
                                  QStringLiteral("-metadata"), QStringLiteral("artist=") + kArtist,
                                  QStringLiteral("-metadata"), QStringLiteral("album=Breeze")} +
                      c.codec + QStringList{file});
    }
    QTemporaryDir m_dir;
};

// Extra frames per format, and how well the headers know the length:
// - WAVE and FLAC are exact.
// - MP3: the LAME header tells the decoder the encoder delay and padding, so the output is exact
//   up to one granule (576) of the decoder's delay handling. The length counts the end padding
//   (under one frame of 1152).
// - Ogg Vorbis: granule positions end the stream on the exact sample.
// - MP4: the edit list cuts the 1024 priming samples, but the padding of the last 1024-sample frame
//   comes out (0..1024 more); the length is the exact one.
// - ADTS has no place for either: the priming stays and the last frame is padded, so 1024..2048
//   more come out; its length is only estimated from the bit rate (allow two frames either way).
// - WMA (wmav2): 2048-sample frames; the encoder drops the last partial one, so up to one frame
//   less; the header's length is in milliseconds and counts the preroll.
class DecodeStreamFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(DecodeStreamFormat, DecodesToItsLengthWithItsTagsAndSeeks) {
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is missing";
    const FormatCase& c = GetParam();
    const QString made = DecodeFiles::instance().make(c);
    ASSERT_TRUE(made.isEmpty()) << made.toStdString();
    const QString file = DecodeFiles::instance().path(c.ext);

    TAudioError error;
    auto stream = TDecodeStream::open(file, &error);
    ASSERT_TRUE(stream) << error.message.toStdString();
    EXPECT_EQ(stream->format(), (TAudioFormat{kRate, 2}));
    const Pcm all = readAll(*stream, qint64(10) * kFrames * 4);
    const qint64 frames = qint64(all.size()) / 2;
    EXPECT_GE(frames - kFrames, c.extraMin) << stream->codecName().toStdString();
    EXPECT_LE(frames - kFrames, c.extraMax) << stream->codecName().toStdString();
    EXPECT_TRUE(stream->atEnd());
    EXPECT_EQ(stream->position(), frames * 4);
    EXPECT_NEAR(double(stream->length() / 4), double(frames), c.lengthSlack);
    EXPECT_NEAR(stream->lengthSeconds(), 2.0, (c.lengthSlack + c.extraMax) / double(kRate) + 1e-9);
    const Pcm left = channelOf(all, 2, 0);
    EXPECT_NEAR(peakFrequency(slice(left, kRate / 2, kRate), kRate), 1000.0, 5.0);
    EXPECT_NEAR(sineLevelDb(slice(left, kRate / 2, kRate)), kSineDb, 0.5);

    if (c.tags) {
        EXPECT_EQ(stream->tag(QStringLiteral("title")), kTitle);
        EXPECT_EQ(stream->tag(QStringLiteral("Artist")), kArtist);
        EXPECT_EQ(stream->tag(QStringLiteral("ALBUM")), QStringLiteral("Breeze"));
    }

    // Seek to one second: the position says so, and the rest is what is left of the file.
    ASSERT_TRUE(stream->seek(stream->secondsToBytes(1.0)));
    EXPECT_EQ(stream->position(), qint64(kRate) * 4);
    EXPECT_FALSE(stream->atEnd());
    const Pcm rest = readAll(*stream, qint64(10) * kFrames * 4);
    // Sample-accurate; WMA time stamps are whole milliseconds (44 frames).
    EXPECT_NEAR(double(rest.size()) / 2, double(frames - kRate), 64) << "seek landed elsewhere";
    if (c.lossless) { // the very samples
        ASSERT_EQ(rest.size(), all.size() - size_t(kRate) * 2);
        EXPECT_TRUE(std::equal(rest.begin(), rest.end(), all.begin() + kRate * 2));
    }
    // Back to the start, as a looping input does.
    ASSERT_TRUE(stream->seek(0));
    EXPECT_EQ(qint64(readAll(*stream, qint64(10) * kFrames * 4).size()), frames * 2);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, DecodeStreamFormat,
    ::testing::Values(
        FormatCase{"wav", {QStringLiteral("-c:a"), QStringLiteral("pcm_s16le")}, true, 0, 0, 0, true},
        FormatCase{"flac", {QStringLiteral("-c:a"), QStringLiteral("flac")}, true, 0, 0, 0, true},
        FormatCase{"mp3", {QStringLiteral("-c:a"), QStringLiteral("libmp3lame")}, true, -576, 576, 1152},
        FormatCase{"ogg", {QStringLiteral("-c:a"), QStringLiteral("libvorbis")}, true, 0, 0, 0},
        FormatCase{"m4a", {QStringLiteral("-c:a"), QStringLiteral("aac")}, true, 0, 1024, 1024},
        FormatCase{
            "aac",
            {QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-f"), QStringLiteral("adts")},
            false,
            1024,
            2048,
            4096},
        FormatCase{"wma", {QStringLiteral("-c:a"), QStringLiteral("wmav2")}, true, -2048, 0, 2048 + 4410}),
    [](const auto& info) { return std::string(info.param.ext); });

TEST(DecodeStream, ConvertsToAnAskedFormat) {
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is missing";
    const FormatCase flac{"flac", {QStringLiteral("-c:a"), QStringLiteral("flac")}, true, 0, 0, 0};
    ASSERT_TRUE(DecodeFiles::instance().make(flac).isEmpty());
    TDecodeOptions options;
    options.format = TAudioFormat{48000, 1};
    TAudioError error;
    auto stream = TDecodeStream::open(DecodeFiles::instance().path("flac"), &error, options);
    ASSERT_TRUE(stream) << error.message.toStdString();
    EXPECT_EQ(stream->format(), (TAudioFormat{48000, 1}));
    EXPECT_EQ(stream->length(), 2 * 48000 * 2);
    const Pcm all = readAll(*stream, 10 * 48000 * 2);
    EXPECT_NEAR(double(all.size()), 2.0 * 48000, 64);
    EXPECT_NEAR(peakFrequency(slice(all, 24000, 48000), 48000), 1000.0, 5.0);
    EXPECT_NEAR(sineLevelDb(slice(all, 24000, 48000)), kSineDb,
                0.5); // both channels alike: the mean keeps it
}

TEST(DecodeStream, DamagedFilesDecodeWhatIsLeft) {
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is missing";
    for (const FormatCase& c :
         {FormatCase{"mp3", {QStringLiteral("-c:a"), QStringLiteral("libmp3lame")}, true, 0, 0, 0},
          FormatCase{"ogg", {QStringLiteral("-c:a"), QStringLiteral("libvorbis")}, true, 0, 0, 0},
          FormatCase{"flac", {QStringLiteral("-c:a"), QStringLiteral("flac")}, true, 0, 0, 0}}) {
        ASSERT_TRUE(DecodeFiles::instance().make(c).isEmpty());
        QFile file(DecodeFiles::instance().path(c.ext));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray whole = file.readAll();
        QByteArray garbled = whole;
        for (qsizetype i = whole.size() / 2; i < whole.size() / 2 + 1500; ++i)
            garbled[i] = char(i * 37);
        // What comes before the damage, at least; Ogg loses its way at garbage and ends there.
        struct Damage {
            const char* name;
            QByteArray bytes;
            double minSeconds, maxSeconds;
        };
        for (const Damage& damage : {Damage{"cut short", whole.left(whole.size() * 3 / 4), 0.3, 1.8},
                                     Damage{"garbled in the middle", garbled, 0.8, 2.1}}) {
            QTemporaryDir dir;
            const QString path = dir.filePath(QStringLiteral("damaged.") + QLatin1String(c.ext));
            QFile out(path);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(damage.bytes);
            out.close();
            TAudioError error;
            auto stream = TDecodeStream::open(path, &error);
            ASSERT_TRUE(stream) << c.ext << " " << damage.name << ": " << error.message.toStdString();
            const double seconds = double(readAll(*stream, qint64(10) * kFrames * 4).size()) / 2 / kRate;
            EXPECT_GE(seconds, damage.minSeconds) << c.ext << " " << damage.name;
            EXPECT_LE(seconds, damage.maxSeconds) << c.ext << " " << damage.name;
            EXPECT_TRUE(stream->atEnd());
        }
    }
}

TEST(DecodeStream, WhatCannotBeOpenedGivesNoStreamAndAMessage) {
    QTemporaryDir dir;
    const QString garbage = dir.filePath(QStringLiteral("noise.mp3"));
    const QString empty = dir.filePath(QStringLiteral("empty.ogg"));
    const QString text = dir.filePath(QStringLiteral("notes.txt"));
    const QString locked = dir.filePath(QStringLiteral("locked.wav"));
    {
        QFile f(garbage);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        QByteArray bytes(20000, '\0');
        for (int i = 0; i < bytes.size(); ++i)
            bytes[i] = char((i * 7919 + 13) % 251);
        f.write(bytes);
        QFile(empty).open(QIODevice::WriteOnly);
        QFile t(text);
        ASSERT_TRUE(t.open(QIODevice::WriteOnly));
        t.write("just some words, no sound at all\n");
        QFile l(locked);
        ASSERT_TRUE(l.open(QIODevice::WriteOnly));
        l.write(QByteArray(1000, 'x'));
    }
    QFile::setPermissions(locked, QFileDevice::Permissions{});
    QStringList paths{
        dir.filePath(QStringLiteral("missing.mp3")), garbage, empty, text, dir.path(), QString()};
    if (geteuid() != 0) paths << locked; // root reads it anyway
    for (const QString& path : paths) {
        TAudioError error;
        EXPECT_EQ(TDecodeStream::open(path, &error), nullptr) << path.toStdString();
        EXPECT_TRUE(error.isError()) << path.toStdString();
        if (!path.isEmpty()) {
            EXPECT_TRUE(error.message.contains(path)) << error.message.toStdString();
        }
        EXPECT_EQ(openAudioFile(path), nullptr) << path.toStdString();
    }
}

// A loopback HTTP/1.0 server on a thread of its own that serves one body to every request. Silent:
// accepts and never answers. Hold: answers, then keeps the connection open as a live stream does.
class HttpFileServer {
public:
    enum class Mode { Serve, Silent, Hold };

    HttpFileServer(QByteArray body, QByteArray contentType, Mode mode = Mode::Serve)
        : m_body(std::move(body)), m_type(std::move(contentType)), m_mode(mode) {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            ::listen(m_listener, 4) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            return;
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~HttpFileServer() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        for (int fd : m_open)
            ::close(fd);
        ::close(m_listener);
    }
    QString url(const char* path) const {
        return QStringLiteral("http://127.0.0.1:%1/%2").arg(m_port).arg(QLatin1String(path));
    }
    QByteArray request() const {
        std::lock_guard lock(m_lock);
        return m_request;
    }

private:
    bool waitReadable(int fd) {
        pollfd p{fd, POLLIN, 0};
        while (!m_stop)
            if (::poll(&p, 1, 20) > 0) return true;
        return false;
    }
    void serve() {
        while (waitReadable(m_listener)) {
            const int fd = ::accept(m_listener, nullptr, nullptr);
            if (fd < 0) continue;
            m_open.push_back(fd);
            QByteArray request;
            char buffer[4096];
            while (!request.contains("\r\n\r\n") && waitReadable(fd)) {
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                request.append(buffer, int(n));
            }
            {
                std::lock_guard lock(m_lock);
                m_request = request;
            }
            if (m_mode == Mode::Silent) continue;
            const QByteArray reply = "HTTP/1.0 200 OK\r\nContent-Type: " + m_type + "\r\n\r\n" + m_body;
            for (qsizetype sent = 0; sent < reply.size();) {
                const ssize_t n =
                    ::send(fd, reply.constData() + sent, size_t(reply.size() - sent), MSG_NOSIGNAL);
                if (n <= 0) break;
                sent += n;
            }
            if (m_mode == Mode::Serve) {
                ::close(fd);
                m_open.pop_back();
            }
        }
    }

    QByteArray m_body, m_type;
    Mode m_mode;
    int m_listener = -1;
    quint16 m_port = 0;
    std::vector<int> m_open; // server thread only, then the destructor
    mutable std::mutex m_lock;
    QByteArray m_request;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

struct UrlCase {
    const char* ext;
    QStringList codec;
    const char* contentType;
    bool adts;
    friend void PrintTo(const UrlCase& c, std::ostream* os) { *os << c.ext; }
};

class DecodeStreamUrl : public ::testing::TestWithParam<UrlCase> {};

TEST_P(DecodeStreamUrl, DecodesAnHttpStream) {
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is missing";
    const UrlCase& c = GetParam();
    const FormatCase format{c.ext, c.codec, false, 0, 0, 0};
    ASSERT_TRUE(DecodeFiles::instance().make(format).isEmpty());
    QFile file(DecodeFiles::instance().path(c.ext));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    HttpFileServer server(file.readAll(), c.contentType);
    TDecodeOptions options;
    options.adts = c.adts;
    options.timeoutMs = 5000;
    TAudioError error;
    auto stream = TDecodeStream::open(server.url("stream"), &error, options);
    ASSERT_TRUE(stream) << error.message.toStdString();
    EXPECT_EQ(stream->length(), -1); // no length from a stream without one
    const qint64 frames = qint64(readAll(*stream, qint64(10) * kFrames * 4).size() / 2);
    EXPECT_NEAR(double(frames), double(kFrames), 2048 + 1024); // the framing of the formats above
    EXPECT_TRUE(stream->atEnd());
    EXPECT_TRUE(server.request().startsWith("GET /stream HTTP/1.1\r\n")) << server.request().toStdString();
    // A stream that cannot seek starts over by asking again.
    ASSERT_TRUE(stream->seek(0));
    EXPECT_EQ(stream->position(), 0);
    EXPECT_EQ(qint64(readAll(*stream, qint64(10) * kFrames * 4).size() / 2), frames);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, DecodeStreamUrl,
    ::testing::Values(
        UrlCase{"mp3", {QStringLiteral("-c:a"), QStringLiteral("libmp3lame")}, "audio/mpeg", false},
        UrlCase{"aac",
                {QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-f"), QStringLiteral("adts")},
                "audio/aac",
                true},
        UrlCase{"ogg", {QStringLiteral("-c:a"), QStringLiteral("libvorbis")}, "application/ogg", false}),
    [](const auto& info) { return std::string(info.param.ext) + (info.param.adts ? "AsAdts" : ""); });

TEST(DecodeStream, SilentServerTimesOutInsteadOfHanging) {
    HttpFileServer server({}, "audio/mpeg", HttpFileServer::Mode::Silent);
    TDecodeOptions options;
    options.timeoutMs = 300;
    QElapsedTimer timer;
    timer.start();
    TAudioError error;
    EXPECT_EQ(TDecodeStream::open(server.url("stream"), &error, options), nullptr);
    EXPECT_TRUE(error.message.contains(QStringLiteral("timed out"))) << error.message.toStdString();
    EXPECT_LT(timer.elapsed(), 10000); // and not the minutes a dead server could take
}

TEST(DecodeStream, AbortEndsAWaitForTheServer) {
    // A stream that has begun, then the server goes quiet: abort() from another thread ends the read.
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is missing";
    const FormatCase mp3{"mp3", {QStringLiteral("-c:a"), QStringLiteral("libmp3lame")}, false, 0, 0, 0};
    ASSERT_TRUE(DecodeFiles::instance().make(mp3).isEmpty());
    QFile file(DecodeFiles::instance().path("mp3"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    HttpFileServer server(file.readAll(), "audio/mpeg", HttpFileServer::Mode::Hold);
    TAudioError error;
    auto stream = TDecodeStream::open(server.url("live"), &error); // ten seconds of patience by default
    ASSERT_TRUE(stream) << error.message.toStdString();
    QElapsedTimer timer;
    timer.start();
    std::thread aborter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        stream->abort();
    });
    const qint64 frames = qint64(readAll(*stream, qint64(10) * kFrames * 4).size() / 2);
    aborter.join();
    EXPECT_NEAR(double(frames), double(kFrames), 2048); // what was sent, then the end
    EXPECT_LT(timer.elapsed(), 5000);
}

} // namespace
