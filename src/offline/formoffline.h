#pragma once
// TFormOffline: the offline monitor. In offline mode the broadcast goes to this monitor on the
// DJ's own machine instead of a server: a source listener takes the handshake and the encoded
// stream, a bounded history of received blocks buffers it, a small web server serves it to every
// listener from the listener's own position (a new one starting on a frame or page boundary), and
// an internal player fetches it from there and plays it, so the DJ hears the stream as a listener
// would. It can also record what it receives and play the recording back. It lives from the start
// of an offline broadcast to its stop. UI-free: the Qt window (ui/offlinewindow.h) and the headless
// runner both show its state.
//
// Threads:
// - Construction, destruction, the button handlers, the timers, state() and the setters: main
//   thread, which runs a Qt event loop (the timers and the player job need it).
// - The source listener (IdTCPServer1) serves one source at a time on its own connection thread:
//   it parses the header, writes blocks into the history, counts m_received and appends to the
//   recording.
// - The web server (IdHTTPServer1) serves each client on its own connection thread: it reads the
//   history through the client's own reader, counts m_served and calls the Ogg header function.
// - The player job (KThdComp1) opens the stream through IOfflinePlayer on its own thread and hands
//   the playing stream to the main thread through synchronize.
// - Shared: m_history (TStreamHistory, under its own lock; written by the listener, read by each
//   web client through its reader, trimmed by Timer1); the counters and flags (atomics; a lost
//   update only touches the speed display); m_contentType and m_headerLines under m_streamLock; the
//   recording (its own lock makes an append and a close exclude each other).
#include "core/kthdcomp.h"
#include "offline/offlineplayback.h"
#include "offline/offlinerecording.h"
#include "offline/sourceheader.h"
#include "offline/streamhistory.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace kz {

class TLoopbackConnection;
class TLoopbackListener;

// What the window shows, by the names of its controls. Main thread only.
// Shape1: the record lamp; SpinQueue: the queue's length (names table in docs/ARCHITECTURE.md)
struct TFormOfflineState {
    static constexpr uint32_t kLampRed = 0xFF0000;
    static constexpr uint32_t kLampWhite = 0xFFFFFF;

    int SpinQueue = 0; // blocks in the queue
    QString LabelReceive = QStringLiteral("0.000 kbps");
    int ProgressBarReceive = 0;
    QString LabelPlaying = QStringLiteral("0.000 kbps");
    int ProgressBarPlaying = 0;
    uint32_t Shape1Color = kLampWhite; // red while recording
    bool SpeedRecordDown = false;
    bool SpeedRecPlayDown = false;

    bool operator==(const TFormOfflineState&) const = default;
};

// Only what tests change; the program uses the defaults.
struct TOfflineOptions {
    int gatherMs = 100;          // the listener makes one queue block of what arrives in this time
    int stuckClientMs = 5000;    // a peer that takes no byte for this long is dropped
    int headerTimeoutMs = 10000; // a source or client that has not finished its header by then is dropped
    int syncWaitMs = 500;        // a new listener waits at most this long for its first frame's bytes
    bool startTimers = true;     // false: tests call Timer1Timer etc. themselves
};

// TFormOffline: the offline monitor, UI-free (names table in docs/ARCHITECTURE.md)
class TFormOffline : public QObject {
    Q_OBJECT
public:
    static constexpr quint16 kSourcePort = 28996; // IdTCPServer1
    static constexpr quint16 kStreamPort = 28998; // IdHTTPServer1
    static constexpr int kChunkBytes = 128;       // the web server's send size
    static constexpr int kQueueCapacity = 100;    // blocks, about 10 s; also each listener's backlog bound
    static constexpr int kIdleBlocks = 20;        // kept before a player connects, about 2 s
    static constexpr int kMinQueuedBlocks = 10;   // kept between source and player, about 1 s
    static constexpr int kProgressMax = 20000;    // bytes per second on the progress bars
    // One gathering takes at most this much (20 Mbit/s at 100 ms, far above any stream), so a
    // runaway source holds at most kQueueCapacity of these.
    static constexpr qint64 kMaxBlockBytes = 256 * 1024;
    static constexpr int kMaxClients = 4;               // further web clients are refused
    static constexpr int kClientSendBuffer = 64 * 1024; // keeps a stalled client's backlog small
    // How far a new listener looks ahead for its first frame: more than the longest Ogg page.
    static constexpr qsizetype kSyncWindowBytes = 128 * 1024;
    static constexpr int kTimer1Ms = 1000, kTimer2Ms = 50, kTimer3Ms = 1000;

    // Opens both servers on 127.0.0.1 (a port of 0 picks a free one); throws ESocketError when a
    // port cannot be bound. `oggHeader` yields the main window's captured Ogg stream header; it is
    // called from the web server's threads. `player` may be null (nothing plays) and must outlive
    // the monitor.
    TFormOffline(quint16 sourcePort, quint16 streamPort, std::function<QByteArray()> oggHeader,
                 IOfflinePlayer* player, TOfflineOptions options = {}, QObject* parent = nullptr);
    // Stops the player and the web clients, disconnects the source, deletes the recording, stops
    // the replay and frees the queue, in this order.
    ~TFormOffline() override;

    quint16 sourcePort() const;
    quint16 streamPort() const;
    QString streamUrl() const; // http://127.0.0.1:<stream port>/

    // How messages reach the DJ ("Bufferring"); without one they are dropped.
    void setShowMessage(std::function<void(const QString&)> show) { m_showMessage = std::move(show); }

    const TFormOfflineState& state() const { return m_state; }

    // ---- the DJ's buttons ----
    void BitPlayClick();
    void BitStopClick();
    // The handlers act on the buttons' new state; the setters press or release a button as a click
    // does (pressing one of the Record group releases the other without its handler) and then run
    // its handler.
    void SpeedRecordClick();
    void SpeedRecPlayClick();
    void setSpeedRecordDown(bool down);
    void setSpeedRecPlayDown(bool down);

    // ---- timers ----
    void Timer1Timer(); // trims the queue while no client is served
    void Timer2Timer(); // SpinQueue
    void Timer3Timer(); // speeds and the record lamp

    // ---- what the monitor knows (any thread) ----
    QByteArray contentType() const;
    int streamKind() const { return m_streamKind.load(); }
    QList<QByteArray> headerLines() const;
    bool sourceConnected() const { return m_sourceConnected.load(); }
    bool serving() const { return m_serving.load() > 0; }
    int listeners() const { return m_serving.load(); } // web clients being served now
    int queuedBlocks() const { return m_history.count(); }
    // Stream bytes taken from sources since creation (queued and recorded by now).
    qint64 receivedTotal() const { return m_receivedTotal.load(); }
    int refusedSources() const;
    QString recordingPath() const { return m_recording.path(); }
    bool recordingOpen() const { return m_recording.isOpen(); }
    // Main thread.
    bool playerJobRunning() const { return KThdComp1.running(); }
    bool playing() const { return m_playerStream != nullptr; }
    bool replaying() const { return m_replayStream != nullptr; }

signals:
    // The state changed (a timer tick or a button); emitted on the main thread.
    void stateChanged();

private:
    void serveSource(TLoopbackConnection& connection);
    void serveClient(TLoopbackConnection& connection);
    // Waits for the stream, moves a new listener's reader to its first frame (or page) and sends the
    // captured Ogg header where that start needs it. False when the listener is gone or dropped.
    bool joinOnFrameBoundary(TLoopbackConnection& connection, TStreamHistory::Reader& reader);
    void runPlayerJob(TKThdComp& job);
    void disconnectClients(); // and waits, processing events, until none is served
    void publish(const TFormOfflineState& before);

    std::function<QByteArray()> m_oggHeader;
    IOfflinePlayer* m_player;
    TOfflineOptions m_options;
    std::function<void(const QString&)> m_showMessage;
    TFormOfflineState m_state;

    TStreamHistory m_history{kQueueCapacity};
    TOfflineRecording m_recording;
    std::atomic<bool> m_sourceConnected{false};
    std::atomic<int> m_serving{0};
    std::atomic<qint64> m_received{0};
    std::atomic<qint64> m_served{0};
    std::atomic<qint64> m_receivedTotal{0};
    mutable std::mutex m_streamLock; // guards m_contentType and m_headerLines
    QByteArray m_contentType;
    QList<QByteArray> m_headerLines;
    std::atomic<int> m_streamKind{okMpeg};

    std::unique_ptr<IOfflinePlayback> m_playerStream;
    std::unique_ptr<IOfflinePlayback> m_replayStream;
    // Timer1..3: history trim, SpinQueue, speeds and lamp (names table in docs/ARCHITECTURE.md)
    QTimer Timer1, Timer2, Timer3;
    // Declared after what their threads use, so they go first.
    // IdTCPServer1, IdHTTPServer1: source listener, web server (names table in docs/ARCHITECTURE.md)
    std::unique_ptr<TLoopbackListener> IdTCPServer1;
    std::unique_ptr<TLoopbackListener> IdHTTPServer1;
    // KThdComp1: the player job (names table in docs/ARCHITECTURE.md)
    TKThdComp KThdComp1;
};

// "Bufferring": Play pressed while the player is still opening the stream.
inline const char* const kOfflineBuffering = "Bufferring";

} // namespace kz
