#include "offline/formoffline.h"

#include "core/errors.h"
#include "offline/framesync.h"
#include "offline/loopbacklistener.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <algorithm>

namespace kz {

namespace {

constexpr int kDisconnectWaitMs = 5000; // clients notice a disconnect within one queue wait

// The received content type as a response header value: control characters would let a source
// inject header lines into the web server's answer.
QByteArray headerValue(const QByteArray& raw) {
    QByteArray value;
    value.reserve(raw.size());
    for (const char c : raw)
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) value.append(c);
    return value.trimmed();
}

QByteArray responseHeader(const QByteArray& contentType) {
    QByteArray header = "HTTP/1.0 200 OK\r\n";
    const QByteArray type = headerValue(contentType);
    if (!type.isEmpty()) header += "Content-Type: " + type + "\r\n";
    header += "Cache-Control: no-cache\r\nConnection: close\r\nServer: Kazaguru offline monitor\r\n\r\n";
    return header;
}

QString kbpsText(qint64 bytes) {
    return QString::asprintf("%.03f kbps", static_cast<double>(bytes) * 8 / 1024);
}

// Reads a header block (source handshake or request head) within the byte, line and time bounds.
bool readHeader(TLoopbackConnection& c, TOfflineHeaderReader& reader, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    QByteArray bytes;
    while (reader.status() == TOfflineHeaderReader::Status::NeedMore) {
        if (c.kicked() || c.peerClosed() || clock.elapsed() > timeoutMs) return false;
        if (!c.waitReadable(100)) continue;
        bytes.clear();
        c.receive(bytes, TOfflineHeaderReader::kMaxHeaderBytes);
        reader.feed(bytes);
    }
    return reader.status() == TOfflineHeaderReader::Status::Complete;
}

// Counts a connection thread as serving for as long as it lives.
class ServingScope {
public:
    explicit ServingScope(std::atomic<int>& count) : m_count(count) { ++m_count; }
    ~ServingScope() { --m_count; }
    ServingScope(const ServingScope&) = delete;
    ServingScope& operator=(const ServingScope&) = delete;

private:
    std::atomic<int>& m_count;
};

} // namespace

TFormOffline::TFormOffline(quint16 sourcePort, quint16 streamPort, std::function<QByteArray()> oggHeader,
                           IOfflinePlayer* player, TOfflineOptions options, QObject* parent)
    : QObject(parent), m_oggHeader(std::move(oggHeader)), m_player(player), m_options(options) {
    // Both servers listen on 127.0.0.1 only: offline mode is the DJ's own machine talking to itself,
    // and nothing else on the network has any business sending or fetching this stream.
    IdTCPServer1 = std::make_unique<TLoopbackListener>(QStringLiteral("Offline source listener"), sourcePort,
                                                       1, [this](TLoopbackConnection& c) { serveSource(c); });
    IdHTTPServer1 = std::make_unique<TLoopbackListener>(
        QStringLiteral("Offline stream server"), streamPort, kMaxClients,
        [this](TLoopbackConnection& c) { serveClient(c); }, kClientSendBuffer);

    KThdComp1.setExecute([this](TKThdComp& job) { runPlayerJob(job); });

    const std::pair<QTimer*, int> timers[] = {
        {&Timer1, kTimer1Ms}, {&Timer2, kTimer2Ms}, {&Timer3, kTimer3Ms}};
    for (auto [timer, ms] : timers)
        timer->setInterval(ms);
    connect(&Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
    connect(&Timer2, &QTimer::timeout, this, [this] { Timer2Timer(); });
    connect(&Timer3, &QTimer::timeout, this, [this] { Timer3Timer(); });
    if (m_options.startTimers)
        for (auto [timer, ms] : timers)
            timer->start();
}

TFormOffline::~TFormOffline() {
    Timer1.stop();
    Timer2.stop();
    Timer3.stop();
    // 1. The player, then every web client; no new client is taken from here on.
    KThdComp1.stop();
    m_playerStream.reset();
    IdHTTPServer1->close();
    KThdComp1.waitFinished();
    // 2. The source; the broadcast has normally closed it already.
    IdTCPServer1->close();
    // 3. The recording goes with the monitor.
    m_recording.remove();
    // 4. The replay read the deleted file; it stops now.
    m_replayStream.reset();
    // 5. Lets queued steps of the player job and the window run while everything still exists.
    for (int i = 0; i < 10; ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(10);
    }
    // 6. No thread is left that could touch the history.
    m_history.clear();
}

quint16 TFormOffline::sourcePort() const {
    return IdTCPServer1->port();
}
quint16 TFormOffline::streamPort() const {
    return IdHTTPServer1->port();
}
QString TFormOffline::streamUrl() const {
    return QStringLiteral("http://127.0.0.1:%1/").arg(streamPort());
}
int TFormOffline::refusedSources() const {
    return IdTCPServer1->refused();
}

QByteArray TFormOffline::contentType() const {
    std::lock_guard guard(m_streamLock);
    return m_contentType;
}

QList<QByteArray> TFormOffline::headerLines() const {
    std::lock_guard guard(m_streamLock);
    return m_headerLines;
}

// ---- source listener ----------------------------------------------------------------------------

void TFormOffline::serveSource(TLoopbackConnection& c) {
    m_sourceConnected = true;
    struct Leave {
        std::atomic<bool>& flag;
        ~Leave() { flag = false; }
    } leave{m_sourceConnected};

    TOfflineHeaderReader reader;
    if (!readHeader(c, reader, m_options.headerTimeoutMs)) return; // no header, or an endless one
    const TOfflineSourceHeader header = ParseOfflineSourceHeader(reader.lines());
    {
        std::lock_guard guard(m_streamLock);
        m_headerLines = reader.lines();
        m_contentType = header.ContentType;
    }
    m_streamKind = header.StreamKind;
    c.sendAll(QByteArrayLiteral("hahaha\r\n"), m_options.stuckClientMs); // a source never has to read it

    // Whatever arrived with the header is the start of the stream.
    QByteArray block = reader.takeRest();
    for (;;) {
        c.receive(block, std::max<qint64>(kMaxBlockBytes - block.size(), 0));
        m_received += block.size();
        m_recording.append(block.constData(), block.size());
        // The last bytes before the source closed go to the listeners too.
        m_history.write(block.constData(), block.size());
        m_receivedTotal += block.size();
        if (c.peerClosed() || c.kicked()) break;
        block.clear();
        c.pause(m_options.gatherMs);
    }
}

// ---- web server ---------------------------------------------------------------------------------

void TFormOffline::serveClient(TLoopbackConnection& c) {
    TOfflineHeaderReader request;
    if (!readHeader(c, request, m_options.headerTimeoutMs)) return;
    const QByteArray method = request.lines().value(0).split(' ').value(0);
    if (method != "GET" && method != "HEAD") {
        c.sendAll(QByteArrayLiteral("HTTP/1.0 405 Method Not Allowed\r\nAllow: GET, HEAD\r\n"
                                    "Content-Length: 0\r\nConnection: close\r\n\r\n"),
                  m_options.stuckClientMs);
        return;
    }

    const ServingScope serving(m_serving);
    if (!c.sendAll(responseHeader(contentType()), m_options.stuckClientMs) || method == "HEAD") return;
    // Each listener reads the one history from its own position; a new one starts where a lone
    // listener would after Timer1's trimming, at most kIdleBlocks back.
    const std::unique_ptr<TStreamHistory::Reader> reader = m_history.attach(kIdleBlocks);
    if (!joinOnFrameBoundary(c, *reader)) return;

    char chunk[kChunkBytes];
    while (!c.peerGone() && !reader->dropped()) {
        const qint64 n = reader->read(chunk, kChunkBytes);
        if (n > 0) {
            // A listener the history drops (a whole history behind) stops even in the middle of a send.
            if (!c.sendAll(chunk, n, m_options.stuckClientMs, &reader->droppedFlag())) return;
            m_served += n;
        }
        // Keep about a second between source and player, so the player never runs dry.
        while (reader->backlog() < kMinQueuedBlocks && !c.peerGone() && !reader->dropped())
            c.pause(10);
    }
}

bool TFormOffline::joinOnFrameBoundary(TLoopbackConnection& c, TStreamHistory::Reader& reader) {
    QElapsedTimer sinceFirstBytes;
    QByteArray oggHeader;
    for (;;) {
        if (c.peerGone() || reader.dropped()) return false;
        const QByteArray ahead = reader.peek(kSyncWindowBytes);
        if (ahead.isEmpty()) { // no source yet, or the listener is at the live end
            c.pause(10);
            continue;
        }
        const int kind = m_streamKind.load();
        if (!sinceFirstBytes.isValid()) {
            sinceFirstBytes.start();
            // A player that joins an Ogg stream late cannot decode without the stream header.
            if (kind == okOgg && m_oggHeader) oggHeader = m_oggHeader();
        }
        const TListenerStart start = PlanListenerStart(kind, ahead, !oggHeader.isEmpty());
        // The bytes that confirm the first frame are normally one gathering away.
        if (!start.settled && ahead.size() < kSyncWindowBytes &&
            sinceFirstBytes.elapsed() < m_options.syncWaitMs) {
            c.pause(10);
            continue;
        }
        reader.skip(start.skip);
        return !start.sendOggHeader || c.sendAll(oggHeader, m_options.stuckClientMs);
    }
}

// ---- player -------------------------------------------------------------------------------------

void TFormOffline::runPlayerJob(TKThdComp& job) {
    if (!m_player) return;
    // The AAC reader only for an AAC content type, tested as sent (case-sensitive).
    const bool aacReader = contentType().contains("aac");
    std::unique_ptr<IOfflinePlayback> playback = m_player->openUrl(streamUrl(), aacReader);
    if (!playback) return; // nothing plays, no message
    job.synchronize([&] {
        // Stop pressed while the stream was opening: it must not start playing afterwards.
        if (!KThdComp1.stopRequested()) m_playerStream = std::move(playback);
    });
    // Not taken: it stops here, on the job's thread.
}

void TFormOffline::BitPlayClick() {
    if (KThdComp1.running()) {
        if (m_showMessage) m_showMessage(QString::fromLatin1(kOfflineBuffering));
        return;
    }
    m_playerStream.reset(); // one player at a time: a second would split the stream with the first
    KThdComp1.start();
}

void TFormOffline::BitStopClick() {
    KThdComp1.stop();
    m_playerStream.reset();
    disconnectClients();
}

void TFormOffline::disconnectClients() {
    // A client still sending its request goes too: it would be served a moment later.
    IdHTTPServer1->disconnectAll();
    QElapsedTimer clock;
    clock.start();
    while (serving() && clock.elapsed() < kDisconnectWaitMs) {
        QCoreApplication::processEvents();
        QThread::msleep(10);
    }
}

// ---- recording ----------------------------------------------------------------------------------

void TFormOffline::setSpeedRecordDown(bool down) {
    const TFormOfflineState before = m_state;
    m_state.SpeedRecordDown = down;
    if (down) m_state.SpeedRecPlayDown = false;
    publish(before);
    SpeedRecordClick();
}

void TFormOffline::setSpeedRecPlayDown(bool down) {
    const TFormOfflineState before = m_state;
    m_state.SpeedRecPlayDown = down;
    if (down) m_state.SpeedRecordDown = false;
    publish(before);
    SpeedRecPlayClick();
}

void TFormOffline::SpeedRecordClick() {
    const TFormOfflineState before = m_state;
    if (!m_state.SpeedRecordDown) {
        m_recording.close(); // the file stays until the monitor goes
        publish(before);
        return;
    }
    m_recording.remove();
    m_replayStream.reset();
    const int kind = m_streamKind.load();
    const QByteArray header = kind == okOgg && m_oggHeader ? m_oggHeader() : QByteArray();
    if (!m_recording.start(kind, header)) {
        m_state.SpeedRecordDown = false;
        publish(before);
        throw TKazaguruError(QStringLiteral("Cannot create a recording file in the temporary folder"));
    }
    publish(before);
}

void TFormOffline::SpeedRecPlayClick() {
    const TFormOfflineState before = m_state;
    if (m_state.SpeedRecPlayDown) {
        // Closed first, so that the replay reads every byte recorded so far. Play releases Record.
        m_recording.close();
        m_state.SpeedRecordDown = false;
        const QString path = m_recording.path();
        m_replayStream.reset();
        if (m_player && !path.isEmpty()) m_replayStream = m_player->openFile(path);
    } else {
        m_replayStream.reset();
    }
    publish(before);
}

// ---- timers -------------------------------------------------------------------------------------

void TFormOffline::Timer1Timer() {
    // Before a player connects, only the newest blocks are worth keeping.
    if (!serving() && m_history.count() > kIdleBlocks) m_history.trimTo(kIdleBlocks);
}

void TFormOffline::Timer2Timer() {
    const TFormOfflineState before = m_state;
    m_state.SpinQueue = m_history.count();
    publish(before);
}

void TFormOffline::Timer3Timer() {
    const TFormOfflineState before = m_state;
    const qint64 received = m_received.exchange(0);
    m_state.ProgressBarReceive = static_cast<int>(std::clamp<qint64>(received, 0, kProgressMax));
    m_state.LabelReceive = kbpsText(received);
    const qint64 served = m_served.exchange(0);
    m_state.ProgressBarPlaying = static_cast<int>(std::clamp<qint64>(served, 0, kProgressMax));
    m_state.LabelPlaying = kbpsText(served);
    m_state.Shape1Color = m_recording.isOpen() ? TFormOfflineState::kLampRed : TFormOfflineState::kLampWhite;
    publish(before);
}

void TFormOffline::publish(const TFormOfflineState& before) {
    if (!(before == m_state)) emit stateChanged();
}

} // namespace kz
