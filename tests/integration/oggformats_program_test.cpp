// The program itself, headless with a tone, on air to real icecast2s in Opus and FLAC: listeners,
// late listeners and the encoded recording decode; a title change travels inside the Opus stream as
// a new chained stream without a gap in the sound and without the server's metadata request; the
// bytes on the wire keep the set bit rate; destinations of other formats decode beside it and equal
// ones share an encoder; settings out of range are brought to the nearest valid value and said once.
#include "support/headless_program.h"
#include "support/peers.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

using namespace kz::test;

namespace {

const QString kArtist = QStringLiteral("風車バンド");
const QString kTrack = QStringLiteral("夜の曲 Zoë");
constexpr int kOpusRate = 48000;
constexpr int kOpusPacket = 960; // 20 ms at 48 kHz, libopusenc's frame
// The program's test input. Its phase shows samples lost or added at a change, unless they are a
// whole number of its periods: the smallest such number is 9600 samples (200 ms, 89 periods), more
// than the wall clock lets through. (440 Hz would hide a lost 100 ms block: 44 whole periods.)
constexpr int kToneHz = 445;
constexpr int kToneWindow = 9600; // whole periods of the tone at 48 kHz
// What an Ogg page may hold back behind the sound made so far: a page ends once it holds the
// muxing delay (100 ms, 5 packets), so up to 4 packets of a 100 ms block wait for the next page.
constexpr int kPagePacking = 4 * 960;

qint64 nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// --- A listener that notes when each byte arrived ------------------------------------------------

// What a listener got, with the arrival time of every read (ms on the steady clock), so a page's
// arrival is known. Runs on a thread of its own: the test's event loop may be busy meanwhile (a
// remote command), and a late read would make the stream look late.
struct TimedListening {
    qint64 connectedMs = -1;
    QByteArray headers;
    QByteArray body;
    QList<std::pair<qint64, qint64>> reads; // (body bytes so far, ms)
    QString error;

    qint64 arrivalOf(qint64 endOffset) const {
        for (const auto& [bytes, ms] : reads)
            if (bytes >= endOffset) return ms;
        return -1;
    }
};

class TimedListener {
public:
    TimedListener(quint16 port, const QString& path, int ms)
        : m_thread([this, port, path = path.toUtf8(), ms] { run(port, path, ms); }) {}
    ~TimedListener() { join(); }
    const TimedListening& result() {
        join();
        return m_result;
    }

private:
    void join() {
        if (m_thread.joinable()) m_thread.join();
    }
    void run(quint16 port, const QByteArray& path, int ms) {
        TimedListening& r = m_result;
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            r.error = QStringLiteral("no connection to port %1").arg(port);
            if (fd >= 0) ::close(fd);
            return;
        }
        timeval timeout{0, 50000};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        const QByteArray request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
        ::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL);
        r.connectedMs = nowMs();
        QByteArray head;
        char buffer[16384];
        while (nowMs() < r.connectedMs + ms) {
            const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            const qint64 at = nowMs();
            if (got == 0) {
                r.error = QStringLiteral("the server closed the stream after %1 ms").arg(at - r.connectedMs);
                break;
            }
            if (got < 0) continue; // the read timed out: look at the clock again
            if (r.headers.isEmpty()) {
                head.append(buffer, got);
                const qsizetype end = head.indexOf("\r\n\r\n");
                if (end < 0) continue;
                r.headers = head.left(end);
                r.body = head.mid(end + 4);
            } else {
                r.body.append(buffer, got);
            }
            r.reads.append({r.body.size(), at});
        }
        ::close(fd);
        if (r.error.isEmpty() && !r.headers.startsWith("HTTP/1.0 200"))
            r.error = QStringLiteral("no 200: %1").arg(QString::fromUtf8(r.headers.left(200)));
    }

    TimedListening m_result;
    std::thread m_thread;
};

// --- Ogg, as far as a listener needs it ------------------------------------------------------------

struct OggPage {
    qint64 offset = 0; // of the page in the bytes
    qint64 end = 0;    // one past its last byte
    quint8 flags = 0;  // 0x02 beginning of a stream, 0x04 its end
    qint64 granule = -1;
    quint32 serial = 0;
};

// One logical stream of a chain as a listener got it: its pages and its first packets.
struct OggLink {
    quint32 serial = 0;
    QList<OggPage> pages;
    QList<QByteArray> headerPackets; // the first two packets (OpusHead/OpusTags, or FLAC's)
    bool begins() const { return !pages.isEmpty() && (pages.first().flags & 0x02); }
    bool ends() const { return !pages.isEmpty() && (pages.last().flags & 0x04); }
};

// The complete pages of the bytes, linked by serial in the order the links began. Empty with *error
// set when the bytes are not Ogg pages back to back (a listener gets whole pages from icecast).
QList<OggLink> oggLinks(const QByteArray& bytes, QString* error) {
    QList<OggLink> links;
    QByteArray packet;
    for (qint64 at = 0; at + 27 <= bytes.size();) {
        const auto* p = reinterpret_cast<const uchar*>(bytes.constData() + at);
        if (bytes.mid(at, 4) != "OggS") {
            *error = QStringLiteral("no Ogg page at byte %1").arg(at);
            return {};
        }
        const int segments = p[26];
        if (at + 27 + segments > bytes.size()) break;
        qint64 size = 0;
        for (int i = 0; i < segments; ++i)
            size += p[27 + i];
        if (at + 27 + segments + size > bytes.size()) break; // cut off by the end of the listening
        OggPage page;
        page.offset = at;
        page.end = at + 27 + segments + size;
        page.flags = p[5];
        page.granule = qFromLittleEndian<qint64>(p + 6);
        page.serial = qFromLittleEndian<quint32>(p + 14);
        if (links.isEmpty() || links.last().serial != page.serial) {
            links.append(OggLink{});
            links.last().serial = page.serial;
            packet.clear();
        }
        OggLink& link = links.last();
        link.pages.append(page);
        qint64 data = at + 27 + segments;
        for (int i = 0; i < segments; ++i) {
            packet += bytes.mid(data, p[27 + i]);
            data += p[27 + i];
            if (p[27 + i] < 255) {
                if (link.begins() && link.headerPackets.size() < 2) link.headerPackets.append(packet);
                packet.clear();
            }
        }
        at = page.end;
    }
    return links;
}

// The comments of an OpusTags packet, names in upper case.
QMap<QString, QString> opusTags(const QByteArray& packet) {
    QMap<QString, QString> tags;
    if (!packet.startsWith("OpusTags") || packet.size() < 16) return tags;
    const auto* p = reinterpret_cast<const uchar*>(packet.constData());
    qint64 at = 12 + qFromLittleEndian<quint32>(p + 8); // past the vendor string
    if (at + 4 > packet.size()) return tags;
    const quint32 count = qFromLittleEndian<quint32>(p + at);
    at += 4;
    for (quint32 i = 0; i < count && at + 4 <= packet.size(); ++i) {
        const quint32 length = qFromLittleEndian<quint32>(p + at);
        const QString comment = QString::fromUtf8(packet.mid(at + 4, length));
        at += 4 + length;
        const qsizetype equals = comment.indexOf(u'=');
        if (equals > 0) tags.insert(comment.left(equals).toUpper(), comment.mid(equals + 1));
    }
    return tags;
}

int opusPreSkip(const QByteArray& head) {
    return head.startsWith("OpusHead") && head.size() >= 19
               ? qFromLittleEndian<quint16>(reinterpret_cast<const uchar*>(head.constData()) + 10)
               : -1;
}

// --- Media -----------------------------------------------------------------------------------------

QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) return {};
    return path;
}

// What a listener or a recording holds: the codec, rate and channels ffprobe sees, and a clean decode
// of at least `seconds`. An Ogg chain is decoded link by link: ffmpeg 5.1 decodes a whole chain but
// now and then reports "failed to create or replace stream" at a link's start, also for a chain
// of two files it wrote itself.
void expectDecodes(const QByteArray& bytes, const char* codec, int rate, int channels, double seconds,
                   bool clean = true) {
    QList<QByteArray> parts{bytes};
    if (bytes.startsWith("OggS")) {
        QString error;
        const QList<OggLink> links = oggLinks(bytes, &error);
        ASSERT_FALSE(links.isEmpty()) << error.toStdString();
        parts.clear();
        for (const OggLink& link : links)
            parts.append(
                bytes.mid(link.pages.first().offset, link.pages.last().end - link.pages.first().offset));
    }
    QTemporaryDir dir;
    double total = 0;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        SCOPED_TRACE(parts.size() > 1 ? "link " + std::to_string(i + 1) : std::string());
        const QString path = writeFile(dir, QStringLiteral("heard"), parts[i]);
        ASSERT_FALSE(path.isEmpty());
        const StreamInfo info = ffprobeFile(path);
        EXPECT_EQ(info.codecName.toStdString(), codec) << info.error.toStdString();
        EXPECT_EQ(info.sampleRate, rate);
        EXPECT_EQ(info.channels, channels);
        const DecodeResult decoded = decodeFile(path);
        ASSERT_TRUE(decoded.ok()) << decoded.error.toStdString();
        if (clean) {
            EXPECT_TRUE(decoded.complaints.isEmpty()) << decoded.complaints.toStdString();
        }
        total += decoded.seconds;
    }
    EXPECT_GE(total, seconds) << bytes.size() << " bytes";
}

// Decoded mono float PCM at 48 kHz.
QList<float> decodedPcm(const QString& path, QString* complaints) {
    const ProcessResult r = runProcess(QStringLiteral("ffmpeg"),
                                       {"-nostdin", "-v", "error", "-i", path, "-ac", "1", "-ar",
                                        QString::number(kOpusRate), "-f", "f32le", "-"},
                                       30000);
    *complaints = QString::fromUtf8(r.err.trimmed()) + r.error;
    QList<float> samples(r.out.size() / qsizetype(sizeof(float)));
    memcpy(samples.data(), r.out.constData(), size_t(samples.size()) * sizeof(float));
    return samples;
}

// A sine of `hz` fitted to n samples whose first is sample t0 of a timeline at 48 kHz.
struct Tone {
    double phase = 0;
    double amplitude = 0;
};
Tone toneIn(const float* x, int n, qint64 t0, double hz) {
    double i = 0, q = 0;
    for (int k = 0; k < n; ++k) {
        const double angle = 2 * M_PI * hz * double(t0 + k) / kOpusRate;
        i += x[k] * std::cos(angle);
        q += x[k] * std::sin(angle);
    }
    return {std::atan2(-q, i), 2 * std::hypot(i, q) / n};
}

// A late listener's first page begins the stream it joins and carries its identification header.
void expectStartsWithHeader(const QByteArray& bytes, const QByteArray& magic) {
    QString error;
    const QList<OggLink> links = oggLinks(bytes, &error);
    ASSERT_FALSE(links.isEmpty()) << error.toStdString();
    EXPECT_TRUE(links.first().begins()) << "the first page does not begin a stream";
    ASSERT_FALSE(links.first().headerPackets.isEmpty());
    EXPECT_TRUE(links.first().headerPackets.first().contains(magic))
        << links.first().headerPackets.first().left(16).toHex(' ').toStdString();
}

QJsonObject statusOf(const HeadlessProgram& program) {
    return QJsonDocument::fromJson(program.remote({QStringLiteral("status")}).out).object();
}

QString destinationState(const QJsonObject& status, int index) {
    for (const QJsonValue& d : status.value(u"destinations").toArray())
        if (d.toObject().value(u"index").toInt(-1) == index) return d.toObject().value(u"state").toString();
    return {};
}

QString destination(int n, quint16 port, const QString& mount, const QString& format) {
    return QStringLiteral("[Destination%1]\nEnabled=1\nServer=127.0.0.1\nPort=%2\nMountpoint=%3\n"
                          "Password=hackme\nFormat=%4\n")
        .arg(n)
        .arg(port)
        .arg(mount, format);
}

QStringList filesIn(const QString& folder, const QString& pattern) {
    return QDir(folder).entryList({pattern}, QDir::Files);
}

class OggFormatsProgram : public ::testing::Test {
protected:
    std::string context(const IcecastServer& server) {
        QByteArray log;
        for (const QByteArray& line : server.errorLogSinceStart().split('\n'))
            if (!line.contains(" DBUG ")) log += line + '\n';
        return ("program output:\n" + program.output().right(3000) + "\nstatus:\n" +
                QString::fromUtf8(program.remote({QStringLiteral("status")}).out) + "\nicecast log:\n" +
                QString::fromUtf8(log.right(2000)))
            .toStdString();
    }
    QByteArray accessLog(const IcecastServer& server) {
        QFile file(QDir(server.logDir()).filePath(QStringLiteral("access.log")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir recordings;
    HeadlessProgram program{QStringLiteral(KAZAGURU_BIN_DIR)};
};

// One show: main Opus 96 kbit/s with its recording, and on a second server FLAC, MP3 and Opus again
// (the main stream's twin). A listener of the main stream stays 23 s, across a title change in the
// middle; late listeners join each mount a few seconds in.
TEST_F(OggFormatsProgram, OpusShowWithFlacAndMp3DestinationsAndAnInStreamTitle) {
    // MP3 takes its title by the server's request: its own server, so the others' logs show none.
    IcecastServer main, other, mp3Server;
    for (IcecastServer* server : {&main, &other, &mp3Server})
        ASSERT_TRUE(server->start()) << server->errorText().toStdString();
    program.environment().remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    ASSERT_TRUE(program.writeSettings(
        HeadlessProgram::serverSettings(main.port(), QStringLiteral("/live.ogg"),
                                        QStringLiteral("[Encode]\nChannel=1\nSamplingRate=0\n"
                                                       "[Stream]\nUseOpus=1\nSaveMP3=1\nSaveFolder=%1\n"
                                                       "[Opus]\nBitrate=96\n"
                                                       "[Meta]\nCharset=UTF-8\nAutoSend=1\n")
                                            .arg(recordings.path())) +
        destination(1, other.port(), QStringLiteral("/flac.ogg"), QStringLiteral("flac")) +
        destination(2, mp3Server.port(), QStringLiteral("/mp3"), QStringLiteral("mp3")) +
        destination(3, other.port(), QStringLiteral("/twin.ogg"), QStringLiteral("opus"))));
    ASSERT_TRUE(program.start(
        {QStringLiteral("--input"), QStringLiteral("tone:%1").arg(kToneHz), QStringLiteral("--start")}));
    ASSERT_TRUE(program.waitForOutput(QStringLiteral("on air: "), 15000)) << context(main);
    QJsonObject status;
    ASSERT_TRUE(waitUntil(
        [&] {
            status = statusOf(program);
            for (int i = 0; i <= 3; ++i)
                if (destinationState(status, i) != QLatin1String("on_air")) return false;
            return true;
        },
        15000, 250))
        << context(other);
    // Opus (main and twin), FLAC, MP3.
    EXPECT_EQ(status.value(u"encoders").toInt(), 3) << context(main);

    // The main listener, then late ones on every mount while it listens.
    constexpr int kMainListenMs = 23000;
    TimedListener mainListener(main.port(), QStringLiteral("/live.ogg"), kMainListenMs);
    spinEventLoop(5000);
    TimedListener lateOpus(main.port(), QStringLiteral("/live.ogg"), 4000);
    TimedListener twin(other.port(), QStringLiteral("/twin.ogg"), 4000);
    TimedListener flac(other.port(), QStringLiteral("/flac.ogg"), 10000); // across the title change
    TimedListener mp3(mp3Server.port(), QStringLiteral("/mp3"), 4000);
    spinEventLoop(5000);

    // The title change, as a script makes it, 10 s into the main listening.
    const QString title = kArtist + QStringLiteral(" - ") + kTrack;
    ASSERT_EQ(program.remote({QStringLiteral("meta"), title}).exitCode, 0);
    ASSERT_EQ(program.remote({QStringLiteral("press"), QStringLiteral("ButtonSendMeta")}).exitCode, 0);

    {
        SCOPED_TRACE("late Opus listener");
        const TimedListening& late = lateOpus.result();
        ASSERT_TRUE(late.error.isEmpty()) << late.error.toStdString();
        expectStartsWithHeader(late.body, "OpusHead");
        expectDecodes(late.body, "opus", kOpusRate, 2, 3.5);
    }
    {
        SCOPED_TRACE("the twin destination");
        const TimedListening& heard = twin.result();
        ASSERT_TRUE(heard.error.isEmpty()) << heard.error.toStdString();
        expectStartsWithHeader(heard.body, "OpusHead");
        expectDecodes(heard.body, "opus", kOpusRate, 2, 3.5);
    }
    {
        SCOPED_TRACE("the MP3 destination");
        const TimedListening& heard = mp3.result();
        ASSERT_TRUE(heard.error.isEmpty()) << heard.error.toStdString();
        // Joined mid-frame: ffmpeg may say so first.
        expectDecodes(heard.body, "mp3", 44100, 2, 3.5, false);
    }
    {
        SCOPED_TRACE("the FLAC destination");
        const TimedListening& heard = flac.result();
        ASSERT_TRUE(heard.error.isEmpty()) << heard.error.toStdString();
        expectStartsWithHeader(heard.body, "FLAC");
        expectDecodes(heard.body, "flac", 44100, 2, 9);
        // Its title came as a new chained stream too, with the comment in its header.
        QString error;
        const QList<OggLink> links = oggLinks(heard.body, &error);
        ASSERT_GE(links.size(), 2) << error.toStdString() << context(other);
        ASSERT_GE(links.last().headerPackets.size(), 2);
        const QByteArray comments = links.last().headerPackets[1];
        EXPECT_TRUE(comments.contains("TITLE=" + kTrack.toUtf8())) << comments.toHex(' ').toStdString();
        EXPECT_TRUE(comments.contains("ARTIST=" + kArtist.toUtf8())) << comments.toHex(' ').toStdString();
    }

    const TimedListening& heard = mainListener.result();
    ASSERT_TRUE(heard.error.isEmpty()) << heard.error.toStdString();
    QTemporaryDir dir;
    {
        SCOPED_TRACE("the main listener");
        expectStartsWithHeader(heard.body, "OpusHead");
        expectDecodes(heard.body, "opus", kOpusRate, 2, 20);
    }

    // The bit rate on the wire: 20 s after the burst has come (its bytes arrive at once).
    {
        qint64 bytes = 0;
        const qint64 from = heard.connectedMs + 1500, to = from + 20000;
        qint64 before = 0;
        for (const auto& [total, ms] : heard.reads) {
            if (ms > from && ms <= to) bytes += total - before;
            before = total;
        }
        EXPECT_NEAR(double(bytes) * 8 / 20 / 1000, 96.0, 9.6) << bytes << " bytes in 20 s";
    }

    // The title: a second link whose OpusTags carry it, split at " - ".
    QString error;
    const QList<OggLink> links = oggLinks(heard.body, &error);
    ASSERT_EQ(links.size(), 2) << error.toStdString() << "\n" << context(main);
    const OggLink &before = links[0], &after = links[1];
    EXPECT_TRUE(before.ends());
    ASSERT_TRUE(after.begins());
    EXPECT_NE(before.serial, after.serial);
    ASSERT_EQ(after.headerPackets.size(), 2);
    const QMap<QString, QString> tags = opusTags(after.headerPackets[1]);
    EXPECT_EQ(tags.value(QStringLiteral("TITLE")).toStdString(), kTrack.toStdString())
        << after.headerPackets[1].toHex(' ').toStdString();
    EXPECT_EQ(tags.value(QStringLiteral("ARTIST")).toStdString(), kArtist.toStdString());

    // No gap at the change, by the wall clock, within a packet and the page packing. Each page's end is a
    // sample position of the listener's sound (granule positions, each link's pre-skip taken off) and arrived
    // at a time; arrival minus position (in samples) is how far the stream lags behind the tone. A page never
    // arrives before its sound was made, so the smallest lag is the stream's own latency, the same
    // before and after a seamless change, and a gap moves it by the samples lost (or added). The
    // server's burst and delays on the way only make lags larger: they drop out of the minimum.
    // The old link's last page is left out: ending the link flushes the sound the encoder
    // otherwise holds back, so that page alone comes early.
    const int preSkip = opusPreSkip(after.headerPackets[0]);
    ASSERT_GE(preSkip, 0);
    {
        qint64 base = -1, position = 0, minBefore = std::numeric_limits<qint64>::max(), minAfter = minBefore;
        int pagesBefore = 0, pagesAfter = 0;
        for (const OggPage& page : before.pages) {
            if (page.granule <= 0) continue; // header pages
            if (base < 0) base = page.granule;
            position = page.granule - base;
            if (page.flags & 0x04) break;
            minBefore = std::min(minBefore, heard.arrivalOf(page.end) * kOpusRate / 1000 - position);
            ++pagesBefore;
        }
        const qint64 beforeEnds = position;
        for (const OggPage& page : after.pages) {
            if (page.granule <= 0) continue;
            position = beforeEnds + page.granule - preSkip;
            minAfter = std::min(minAfter, heard.arrivalOf(page.end) * kOpusRate / 1000 - position);
            ++pagesAfter;
        }
        ASSERT_GE(pagesBefore, 20);
        ASSERT_GE(pagesAfter, 20);
        EXPECT_NEAR(double(minAfter - minBefore), 0.0, kOpusPacket + kPagePacking)
            << "samples lost (+) or added (-) at the change";
    }

    // No gap at the change, to the sample: the decoded tone goes on in phase and at its level from
    // the old link's last sample into the new link's first. Samples lost or added shift the phase,
    // but for whole periods of the tone, which the wall clock above rules out.
    {
        const auto link = [&](const OggLink& l, const QString& name) {
            return writeFile(
                dir, name,
                heard.body.mid(l.pages.first().offset, l.pages.last().end - l.pages.first().offset));
        };
        QString complaints;
        const QList<float> end = decodedPcm(link(before, QStringLiteral("before.opus")), &complaints);
        EXPECT_TRUE(complaints.isEmpty()) << complaints.toStdString();
        const QList<float> start = decodedPcm(link(after, QStringLiteral("after.opus")), &complaints);
        EXPECT_TRUE(complaints.isEmpty()) << complaints.toStdString();
        // A player decodes the new link to the sample its granule positions say.
        EXPECT_EQ(start.size(), after.pages.last().granule - preSkip);
        constexpr int kWindow = kToneWindow;
        ASSERT_GE(end.size(), kWindow);
        ASSERT_GE(start.size(), kWindow);
        // Sample 0 is the new link's first; the old link's last window ends just before it.
        const Tone old = toneIn(end.constData() + end.size() - kWindow, kWindow, -kWindow, kToneHz);
        const Tone next = toneIn(start.constData(), kWindow, 0, kToneHz);
        QList<float> across = end.mid(end.size() - kWindow / 2) + start.mid(0, kWindow / 2);
        const Tone joint = toneIn(across.constData(), kWindow, -kWindow / 2, kToneHz);
        const double period = double(kOpusRate) / kToneHz;
        double shift = std::remainder(next.phase - old.phase, 2 * M_PI) / (2 * M_PI) * period;
        EXPECT_NEAR(shift, 0.0, 2.0) << "samples lost or added at the change (modulo " << period << ")";
        EXPECT_NEAR(next.amplitude, old.amplitude, 0.1 * old.amplitude);
        EXPECT_NEAR(joint.amplitude, old.amplitude, 0.1 * old.amplitude) << "a dip at the change";
    }

    // The title went inside the Ogg streams only: their servers saw no metadata request, while the
    // MP3 destination's server, which takes the title that way, shows one in the same log.
    spinEventLoop(1000);
    EXPECT_FALSE(accessLog(main).contains("/admin/metadata")) << accessLog(main).toStdString();
    EXPECT_FALSE(accessLog(other).contains("/admin/metadata")) << accessLog(other).toStdString();
    EXPECT_TRUE(accessLog(mp3Server).contains("/admin/metadata")) << accessLog(mp3Server).toStdString();
    EXPECT_EQ(statusOf(program).value(u"title").toString().toStdString(), title.toStdString());

    // The recording, once the show is over, is the Opus stream.
    ASSERT_EQ(program.remote({QStringLiteral("stop")}).exitCode, 0);
    ASSERT_TRUE(waitUntil([&] { return !statusOf(program).value(u"recording").toBool(); }, 10000));
    const QStringList recorded = filesIn(recordings.path(), QStringLiteral("*"));
    ASSERT_EQ(recorded.size(), 1) << recorded.join(u' ').toStdString();
    EXPECT_TRUE(recorded.first().endsWith(QStringLiteral(".opus"))) << recorded.first().toStdString();
    QFile file(QDir(recordings.path()).filePath(recorded.first()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    SCOPED_TRACE("the recording");
    expectDecodes(file.readAll(), "opus", kOpusRate, 2, 20);
}

// A FLAC show: its listener, a late one, and the recording (.oga) decode as FLAC 44100 Hz stereo.
TEST_F(OggFormatsProgram, FlacShowDecodesForListenersAndInItsRecording) {
    IcecastServer server;
    ASSERT_TRUE(server.start()) << server.errorText().toStdString();
    ASSERT_TRUE(program.writeSettings(HeadlessProgram::serverSettings(
        server.port(), QStringLiteral("/flac.ogg"),
        QStringLiteral("[Encode]\nChannel=1\n[Stream]\nUseFLAC=1\nSaveMP3=1\nSaveFolder=%1\n")
            .arg(recordings.path()))));
    ASSERT_TRUE(
        program.start({QStringLiteral("--input"), QStringLiteral("tone:440"), QStringLiteral("--start")}));
    ASSERT_TRUE(program.waitForOutput(QStringLiteral("on air: "), 15000)) << context(server);
    TimedListener first(server.port(), QStringLiteral("/flac.ogg"), 8000);
    spinEventLoop(4000);
    TimedListener late(server.port(), QStringLiteral("/flac.ogg"), 4000);
    for (TimedListener* listener : {&first, &late}) {
        const TimedListening& heard = listener->result();
        ASSERT_TRUE(heard.error.isEmpty()) << heard.error.toStdString();
        expectStartsWithHeader(heard.body, "FLAC");
        expectDecodes(heard.body, "flac", 44100, 2, 3.5);
    }
    ASSERT_EQ(program.remote({QStringLiteral("stop")}).exitCode, 0);
    ASSERT_TRUE(waitUntil([&] { return !statusOf(program).value(u"recording").toBool(); }, 10000));
    const QStringList recorded = filesIn(recordings.path(), QStringLiteral("*"));
    ASSERT_EQ(recorded.size(), 1) << recorded.join(u' ').toStdString();
    EXPECT_TRUE(recorded.first().endsWith(QStringLiteral(".oga"))) << recorded.first().toStdString();
    QFile file(QDir(recordings.path()).filePath(recorded.first()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    expectDecodes(file.readAll(), "flac", 44100, 2, 7);
}

// A setting out of range in setting.ini: the nearest valid value is used and said once at the start.
TEST_F(OggFormatsProgram, SettingsOutOfRangeTakeTheNearestValidValueAndSaySoOnce) {
    struct Case {
        const char* ini;
        const char* control;
        const char* used;
        const char* said; // in the notice
    };
    const Case cases[] = {
        {"[Opus]\nBitrate=0\n", "OpusBitrate", "6", "[Opus] Bitrate=0 → 6"},
        {"[Opus]\nBitrate=100000\n", "OpusBitrate", "256", "[Opus] Bitrate=100000 → 256"},
        {"[FLAC]\nLevel=12\n", "FlacLevel", "8", "[FLAC] Level=12 → 8"},
        {"[Opus]\nSignal=xyz\n", "OpusSignal", "auto", "[Opus] Signal=xyz → auto"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini);
        HeadlessProgram one(QStringLiteral(KAZAGURU_BIN_DIR));
        ASSERT_TRUE(
            one.writeSettings(QStringLiteral("[ETC]\nLanguage=English.lng\n") + QString::fromUtf8(c.ini)));
        ASSERT_TRUE(one.start({QStringLiteral("--input"), QStringLiteral("silence")}));
        EXPECT_TRUE(one.waitForOutput(QString::fromUtf8(c.said), 10000)) << one.output().toStdString();
        const ProcessResult got = one.remote({QStringLiteral("get"), QLatin1String(c.control)});
        EXPECT_EQ(got.exitCode, 0) << got.err.constData();
        EXPECT_TRUE(
            QString::fromUtf8(got.out).trimmed().startsWith(QLatin1String(c.used), Qt::CaseInsensitive))
            << got.out.constData();
        one.remote({QStringLiteral("quit")});
        one.waitForExit(10000);
        EXPECT_EQ(one.output().count(QStringLiteral("the nearest valid ones are used")), 1)
            << one.output().toStdString();
    }

    // Several at once, on air to a server and on air again: one notice names them all, at the
    // start only.
    IcecastServer server;
    ASSERT_TRUE(server.start()) << server.errorText().toStdString();
    HeadlessProgram all(QStringLiteral(KAZAGURU_BIN_DIR));
    ASSERT_TRUE(all.writeSettings(HeadlessProgram::serverSettings(
        server.port(), QStringLiteral("/bad.ogg"),
        QStringLiteral("[ETC]\nLanguage=English.lng\n[Stream]\nUseOpus=1\n"
                       "[Opus]\nBitrate=0\nComplexity=11\nSignal=xyz\n[FLAC]\nLevel=-3\n"))));
    ASSERT_TRUE(all.start({QStringLiteral("--input"), QStringLiteral("tone"), QStringLiteral("--start")}));
    // Stopped as soon as it is on air, three times: a run that got no sound yet ends cleanly.
    for (int run = 1; run <= 3; ++run) {
        SCOPED_TRACE(run);
        ASSERT_TRUE(waitUntil([&] { return all.output().count(QStringLiteral("on air: ")) >= run; }, 15000))
            << all.output().toStdString();
        const ProcessResult stopped = all.remote({QStringLiteral("stop")});
        ASSERT_EQ(stopped.exitCode, 0) << stopped.err.constData() << all.output().toStdString();
        ASSERT_TRUE(waitUntil([&] { return !statusOf(all).value(u"on_air").toBool(); }, 10000));
        if (run < 3) {
            ASSERT_EQ(all.remote({QStringLiteral("start")}).exitCode, 0);
        }
    }
    all.remote({QStringLiteral("quit")});
    EXPECT_EQ(all.waitForExit(10000), 0);
    const QString output = all.output();
    EXPECT_EQ(output.count(QStringLiteral("the nearest valid ones are used")), 1) << output.toStdString();
    for (const char* said : {"[Opus] Bitrate=0 → 6", "[Opus] Complexity=11 → 10", "[Opus] Signal=xyz → auto",
                             "[FLAC] Level=-3 → 0"})
        EXPECT_TRUE(output.contains(QString::fromUtf8(said))) << said << "\n" << output.toStdString();
}

} // namespace
