// Real peers for integration tests: free ports, an icecast2 server in a temporary folder, a listener
// that captures a stream, ffprobe to prove it decodes, and lame to make MP3 material.
//
// Thread rules: everything here belongs to the thread that runs the QCoreApplication (the test's main
// thread). Every wait runs a local event loop, so the program under test keeps working on the same
// thread while a helper waits; every wait is bounded in time. Network traffic goes to 127.0.0.1 only.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>

class QProcess;
class QTemporaryDir;

namespace kz::test {

// --- Ports -------------------------------------------------------------------------------------------

// A TCP port that is free on 127.0.0.1 now. Picked at random below the ephemeral range, so that client
// sockets and parallel test programs rarely collide; never the same port twice within one process.
quint16 freeTcpPort();

// A port P such that P and P + 1 are both free (a SHOUTcast-style source connects to P + 1).
quint16 freeTcpPortPair();

// --- Waiting -----------------------------------------------------------------------------------------

// Runs the event loop for ms milliseconds.
void spinEventLoop(int ms);

// Polls condition every pollMs while the event loop runs; true as soon as it holds, false after timeoutMs.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs, int pollMs = 20);

// --- Child processes ---------------------------------------------------------------------------------

struct ProcessResult {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    QString error; // could not start, crashed or timed out
    bool ok() const { return error.isEmpty() && exitCode == 0; }
};

// Ends a peer started by a fixture and drops it: SIGTERM, then SIGKILL when it is still there after
// graceMs (the event loop runs meanwhile). Nothing happens for a peer that is not running.
void stopChild(std::unique_ptr<QProcess>& process, int graceMs = 2000);

// Runs a program to its end (killed after timeoutMs) with the event loop running.
ProcessResult runProcess(const QString& program, const QStringList& args, int timeoutMs);

// --- HTTP listener -----------------------------------------------------------------------------------

struct HttpReply {
    int status = 0;     // 0 when no status line arrived
    QByteArray headers; // the header block without the status line
    QByteArray body;
    QString error; // connection failed, non-loopback address, or no reply
    bool timedOut = false;
};

// "Basic base64(user:password)", the value of an Authorization header.
QByteArray basicAuth(const QString& user, const QString& password);

// HTTP/1.0 GET over a plain socket. User and password in the URL become Basic authorisation. Reads until
// the server closes, maxBytes of body (-1: no limit) or timeoutMs. Only loopback addresses are allowed.
HttpReply httpGet(const QUrl& url, int timeoutMs = 5000, qint64 maxBytes = -1);

// What a listener over https that trusts `authority` (a PEM file) hears in `seconds` (curl).
QByteArray listenOverHttps(const QUrl& url, const QString& authority, double seconds);

// Listens to a stream for the given time (or until maxBytes) and returns the body bytes. *error is set
// when the connection failed or the status was not 200.
QByteArray captureStream(const QUrl& url, double seconds, qint64 maxBytes = 8 << 20,
                         QString* error = nullptr);

// The raw StreamTitle that a listener asking for ICY metadata (Icy-MetaData: 1) on the mount gets
// within timeoutMs: `wanted` as soon as it comes, else the last one seen (empty when none).
QByteArray listenForStreamTitle(quint16 port, const QString& mount, const QByteArray& wanted, int timeoutMs);

// What a listener asking for ICY metadata (Icy-MetaData: 1) hears on a stream: the audio with the
// metadata blocks taken out, and every StreamTitle in the order they came (raw bytes, empty ones too).
struct IcyListening {
    QByteArray headers; // the reply's header block, status line included
    QByteArray audio;
    QList<QByteArray> titles;
    QString error; // no connection, no 200, or no icy-metaint in the reply
    bool ok() const { return error.isEmpty(); }
};

// Listens until `wanted` came as a title (when given) and at least minAudioBytes of audio are in, or
// timeoutMs. Loopback only.
IcyListening listenWithIcyMetadata(const QUrl& url, int timeoutMs, const QByteArray& wanted = {},
                                   qint64 minAudioBytes = 0);

// --- Media tools -------------------------------------------------------------------------------------

// The first audio stream as ffprobe sees it.
struct StreamInfo {
    QString codecName; // "mp3", "vorbis", "aac", ...
    int sampleRate = 0;
    int channels = 0;
    int bitRate = 0; // bit/s, as the first frames give it (0 when ffprobe does not say)
    // The stream's tags (a Vorbis stream's comments) and the container's, names in lower case; of a
    // chained Ogg stream only the first link's.
    QMap<QString, QString> tags;
    QString error;
    bool ok() const { return error.isEmpty(); }
};

StreamInfo ffprobeStreams(const QByteArray& bytes);
StreamInfo ffprobeFile(const QString& path);

// A whole file decoded by ffmpeg: the seconds of audio it gave and what ffmpeg reported on the way
// (empty for a clean file; a stream caught mid-frame by a listener starts with a complaint).
struct DecodeResult {
    double seconds = 0;
    QString complaints;
    QString error; // ffmpeg could not run or gave up on the file
    bool ok() const { return error.isEmpty(); }
};
DecodeResult decodeFile(const QString& path);

// CBR MP3 of a sine tone (440 Hz left, 660 Hz right) made with lame, without a Xing/LAME tag frame, so
// the bytes can be sent as a live stream. Adds a test failure and returns nothing if lame fails.
QByteArray makeMp3(double seconds, int sampleRate = 44100, int bitrateKbps = 128, bool mono = false);

// --- Listening to PCM ------------------------------------------------------------------------------

// Which of the frequencies dominates the left channel of a stretch of 16-bit stereo PCM at 44100 Hz
// (Goertzel); 0 when the stretch is quieter than about -50 dBFS.
int dominantTone(const int16_t* stereo, qint64 frames, const QList<int>& frequencies);

// The amplitude of one frequency in the left channel of a stretch of 16-bit stereo PCM at 44100 Hz
// (Goertzel; exact when the stretch holds whole periods).
double toneAmplitude(const int16_t* stereo, qint64 frames, int hz);

// What a recording (16-bit stereo, 44100 Hz) says of one tone: in how many 100 ms windows it stands
// out (above 200), its median amplitude there, and its largest amplitude anywhere.
struct Heard {
    int windows = 0;
    double median = 0;
    double loudest = 0;
};
Heard listen(const QByteArray& stereoPcm, int hz);

// --- icecast2 ----------------------------------------------------------------------------------------

struct IcecastOptions {
    QString sourcePassword = QStringLiteral("hackme");
    QString adminUser = QStringLiteral("admin");
    QString adminPassword = QStringLiteral("adminpw");
    bool shoutcastSocket = false;                   // a second socket for SHOUTcast-style sources
    QString shoutcastMount = QStringLiteral("/sc"); // the mount that socket's source feeds
    quint16 port = 0;                               // 0: pick a free port
    quint16 shoutcastPort = 0;                      // 0: pick a free pair
    QStringList shiftJisMounts{};                   // mounts whose title updates are read as Shift_JIS
    QStringList utf8Mounts{};                       // mounts that keep titles in UTF-8 for listeners
    // Pieces of icecast.xml as a station engineer writes them, placed inside <icecast> as given: a
    // relay's <relay> blocks and <master-update-interval>, a mount's own settings.
    QStringList configPieces{};
    // A PEM holding certificate and key: icecast2 then also listens over TLS on tlsPort() and takes
    // a SHOUTcast-style source over TLS on tlsShoutcastPort() (for shoutcastMount).
    QString tlsBundle{};
};

// An icecast2 child process with its config and logs in a fresh temporary folder. Ports are fixed at
// construction (a first start may move auto-picked ports if another program took one meanwhile) and
// kept across stop() and start(), so a test can take the server away mid-broadcast and bring it back.
class IcecastServer {
public:
    explicit IcecastServer(IcecastOptions options = {});
    ~IcecastServer(); // stops the server by PID: SIGTERM, then SIGKILL shortly after
    IcecastServer(const IcecastServer&) = delete;
    IcecastServer& operator=(const IcecastServer&) = delete;

    // Starts icecast2 and waits (up to 10 s) until it serves valid status JSON on every HTTP port; a
    // start that crashes is tried again. False on failure; errorText() then says why, with icecast's
    // output and error.log.
    bool start();
    // Graceful shutdown as an operator would do it: SIGTERM, SIGKILL after graceMs.
    void stop(int graceMs = 5000);
    // The server vanishes at once, as in a crash: SIGKILL.
    void kill();
    bool isRunning() const;
    qint64 pid() const;

    quint16 port() const { return m_port; }
    quint16 shoutcastPort() const { return m_shoutcastPort; } // 0 without the SHOUTcast socket
    quint16 shoutcastSourcePort() const { return m_shoutcastPort ? m_shoutcastPort + 1 : 0; }
    quint16 tlsPort() const { return m_tlsPort; }                   // 0 without tlsBundle
    quint16 tlsShoutcastPort() const { return m_tlsShoutcastPort; } // 0 without tlsBundle
    QUrl tlsUrl(const QString& path = {}) const;                    // https://127.0.0.1:tlsPort()/path
    // The stream bytes read from the mount's source (admin statistics, refreshed every few seconds
    // while the source is connected); -1: no such source.
    qint64 sourceBytesRead(const QString& mount) const;
    const IcecastOptions& options() const { return m_options; }
    QUrl url(const QString& path = {}) const; // http://127.0.0.1:port()/path
    QString errorText() const { return m_error; }
    QString configPath() const;
    QString logDir() const;
    QByteArray errorLogSinceStart() const;
    QByteArray outputSinceStart() const; // icecast2's stdout and stderr

    // The parsed /status-json.xsl ({"icestats": {...}}); empty with *error set on failure.
    QJsonObject statusJson(QString* error = nullptr) const;
    // The entry of icestats.source (one object or an array) whose listenurl has the path mount, or empty.
    QJsonObject sourceForMount(const QString& mount, QString* error = nullptr) const;
    // Polls the status until the mount is listed and accepted (if given) accepts its entry. Returns the
    // latest entry seen, so on time-out the test's checks show what was there (empty: never listed).
    // Titles and other details show up a little after the source connects.
    QJsonObject waitForSource(const QString& mount, int timeoutMs = 5000,
                              const std::function<bool(const QJsonObject&)>& accepted = {}) const;

private:
    enum class Outcome { Ready, PortTaken, Crashed, Failed };
    void pickPorts();
    bool writeConfig();
    Outcome startOnce();
    bool answers() const;
    void killProcess(int graceMs);
    QString describeFailure(const QString& what) const;
    void pickTlsPorts();
    QString tlsConfig() const;

    IcecastOptions m_options;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QProcess> m_process;
    quint16 m_port = 0;
    quint16 m_shoutcastPort = 0;
    quint16 m_tlsPort = 0;
    quint16 m_tlsShoutcastPort = 0;
    bool m_portsPicked = false;
    bool m_everStarted = false;
    qint64 m_logOffset = 0;
    qint64 m_outputOffset = 0;
    QString m_error;
};

} // namespace kz::test
