#pragma once
// Starting and stopping a broadcast: the checks, the stream description, the hand-over of its
// recording to the show recorder, the connection and the source handshake, the stop and the reconnect timer.
// A broadcast is on air once the server has accepted the source (TSourceConnection::accepted), never before;
// the show (TShowRun) lasts across the reconnects of lost connections and counts their drops.
//
// Threads: main thread only. The capture and encoder threads read `EncoderKind` (atomic) and only
// feed an encoder that reports itself active.
#include "broadcast/broadcastpipeline.h"
#include "broadcast/chunkqueue.h"
#include "broadcast/destination.h"
#include "broadcast/destinationset.h"
#include "broadcast/destinationstatus.h"
#include "broadcast/showrun.h"
#include "broadcast/sourceconnection.h"
#include "broadcast/streamdescription.h"
#include "broadcast/threadsyncs.h"

#include <QDateTime>
#include <QFile>
#include <QSet>
#include <QTimer>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <vector>

namespace kz {

class IDialogs;
class TControl;
class TControlModel;
class TMessages;
class TRadioButton;

// The offline monitor's source listener.
inline constexpr quint16 kOfflineSourcePort = 28996;

class TBroadcaster : public QObject {
    Q_OBJECT
public:
    TBroadcaster(TControlModel& model, const TMessages& messages, IDialogs& dialogs,
                 QObject* parent = nullptr);
    ~TBroadcaster() override;

    void setPipeline(IBroadcastPipeline* pipeline) { m_pipeline = pipeline; }
    // Seam for tests: the wall clock.
    void setClock(std::function<QDateTime()> now) { m_now = std::move(now); }

    // ---- handlers (named after their controls: names table in docs/ARCHITECTURE.md) ----
    void BitStartClick();
    void BitFinalClick();
    // The recording folder's "..." button (Button3): a folder chooser for EditSaveStream.
    void Button3Click();
    void GroupRadioTypeClick(bool byUser);
    void EditDJChange();
    // The mount point the chosen format goes on air at, into `EditMount`: an Ogg Vorbis stream's
    // ends in ".ogg", an MP3 or AAC stream's has no extension. Where that differs from what the DJ
    // typed, the bar says why (once) and the typed one is kept: another format starts from it.
    void ShowFormatMount();
    void Timer7Timer();
    void Timer2Timer();
    // The DJ calls off a reconnect that waits: the show is over.
    void CancelReconnect();

    // ---- operations ----
    void StartBroadcast();
    void FinalBroadcast();
    void EnableControls(bool value);
    QString GetMountPoint();
    // The broadcast's part of the application-wide error path for a socket error; returns the text
    // to show (a failed start says so before the reason; a lost connection that is not retried says
    // that reconnecting is off), or nothing when a retry failed for the reason already shown.
    QString HandleSocketError(const QString& text);
    // The certificate (its SHA-256) the last attempt refused because it did not check out; empty
    // when the last attempt refused none.
    QByteArray refusedCertificate() const { return m_connection.refusedFingerprint(); }
    // The last connection was lost on air and no retry follows because reconnecting is off.
    bool endedWithReconnectOff() const { return m_endedWithReconnectOff; }
    // The send step (main thread; run by ThreadSyncs when chunks arrived and whenever the socket
    // has room again): the connection's queue into the socket while its backlog is under
    // kMaxSendBacklog.
    void SendStep();
    // The recording (WAV, encoded or both, as the boxes say) is the show recorder's (recorder/,
    // wired in app/): the start asks for it when a box is checked, named by the start time (it
    // throws TKazaguruError when it cannot begin), and the end of the stream lets go of it.
    // Unset, a broadcast records nothing.
    std::function<void(const QDateTime& start)> beginRecording;
    std::function<void()> endRecording;
    // The show recorder could not write the broadcast's recording: the recording stops, with one
    // message; the broadcast goes on.
    void RecordingFailed(const QString& why);

    // ---- state ----
    TStreamDescription Description;
    std::atomic<TEncoderKind> EncoderKind{ekMP3};
    std::set<TEncoderKind> AvailableEncoders{ekMP3};
    bool StopRequested = false;
    bool Stopping = false;
    bool SocketErrorSeen = false;
    QString StationURL; // filled from the directory list while on air
    QString OffMemoryFile;
    TThreadSyncs ThreadSyncs;
    // Timer7 and Timer2 keep their historical numbers (names table in docs/ARCHITECTURE.md).
    QTimer Timer7; // reconnect
    QTimer Timer2; // speed, total and on-air clock, once a second while on air
    // Bytes of this connection that have left (handshake included): in the last speed tick, and in
    // all up to it. Bytes still in the socket's send queue count once they leave.
    int32_t bytesThisSecond() const { return m_main.bytesThisSecond(); }
    int64_t totalBytesSent() const { return m_main.totalBytesSent(); }

    // From the swap of the buttons in a start to the end of the stop.
    bool isActive() const { return m_active; }
    // A control the broadcast holds still (the server, the format, the start button) while it is on.
    bool heldOnAir(const TControl& control) const;
    // The server has accepted the source and the stream flows.
    bool isOnAir() const { return m_onAir; }
    // The show across its reconnects: its start, drops, off-air time and the retry that waits.
    const TShowRun& show() const { return m_show; }
    // Seconds since the show began (0 before), and the seconds until the waiting retry.
    qint64 showSeconds() const;
    int retryInSeconds() const;
    // The main server: its connection and the chunks waiting for it (dropped whole when it cannot
    // keep up).
    TSourceConnection& connection() { return m_main.connection(); }
    const TSourceConnection& connection() const { return m_main.connection(); }
    const TChunkQueue& sendQueue() const { return m_main.queue(); }
    // The other servers the show goes to ([Destination1] … [Destination8]).
    TDestinationSet& destinations() { return m_destinations; }
    const TDestinationSet& destinations() const { return m_destinations; }
    // Every server of the show, the main one first (index 0), then the destinations with a server.
    std::vector<TDestinationStatus> destinationStatuses() const;
    // The main encoder runs (it may outlast the main connection while other destinations carry the
    // show and a retry waits).
    bool encoderRunning() const { return m_encoderRunning; }
    // Encoders making a stream now: the main one and the destinations' own (equal streams share one).
    int runningEncoders() const { return m_pipeline ? m_pipeline->runningEncoders() : 0; }
    // This broadcast goes to the offline monitor on this machine, not to a server.
    bool isOffline() const { return m_offline; }
    // The message texts of the chosen language.
    const TMessages& messages() const { return m_messages; }

private:
    // The settings a stream is made from, held still while on air (EnableControls(false)).
    std::vector<TControl*> heldSettings() const;
    // The format buttons, each with the encoder it chooses.
    std::vector<std::pair<TRadioButton*, TEncoderKind>> encoderButtons() const;

signals:
    void started(); // on air
    void stopped(); // the stop has finished
    // A start ended before it got on air, or a connection on air was lost; `shown` is what the DJ
    // was told (empty when a retry failed again for the reason already told).
    void connectionFailed(const QString& shown);
    // On air for the first time with reconnecting off: a lost connection will end the show.
    void onAirWithoutReconnect();
    // The recording stopped (or could not start) because a file could not be written; the text
    // says so for the DJ. Once per stop: the broadcast itself goes on.
    void recordingStopped(const QString& message);

private:
    void connectionEstablished();
    // The server accepted the source: on air.
    void goOnAir();
    // The status line while a retry waits.
    void showRetryStatus();
    QString clockText(qint64 seconds) const;
    // The start's checks; false when one refused (the DJ has been told).
    bool checkMountPoint();
    bool checkRecordingFolder();
    // The server fields make an address (host, port, mount, a trusted certificate's fingerprint).
    bool checkEndpoint();
    // The encoder for the chosen format; false when a check refused the settings (the DJ has been
    // told).
    bool configureStream(TStreamDescription& d);
    void beginRecordings();
    // Tells the DJ once per episode that the server could not keep up and chunks were dropped.
    void tellDrops();
    void stopRecording(const QString& why);
    // The main encoder, for the main connection and the destinations sharing its stream.
    void startMainEncoder();
    // The show is over for every destination: the encoder, the other destinations and the
    // recordings end.
    void endStream();
    // Lets go of the recording the broadcast began.
    void endRecordings();
    void removeOffMemoryFile();
    QString msg(const char* key) const;
    QString msgOr(const char* key, const char* fallback) const;
    QString progressText(TSourceConnection::TStage stage, const QString& host) const;
    // What the DJ is told of a failed connection.
    QString failureText(QAbstractSocket::SocketError error, const QString& systemText) const;

    TControlModel& m_model;
    const TMessages& m_messages;
    IDialogs& m_dialogs;
    IBroadcastPipeline* m_pipeline = nullptr;
    std::function<QDateTime()> m_now;
    std::function<int(int)> m_randomIndex;
    TDestination m_main{ThreadSyncs};
    TSourceConnection& m_connection = m_main.connection();
    TDestinationSet m_destinations{m_model, m_messages};
    bool m_encoderRunning = false;
    bool m_active = false;
    bool m_onAir = false;
    bool m_offline = false;
    bool m_endedWithReconnectOff = false;
    bool m_toldReconnectOff = false;
    int m_stallSeconds = 15;
    TShowRun m_show;
    QDateTime m_recordStart; // the time the recordings of this stream are named by
    QString m_lastFailure;   // why the last attempt failed, for the show's retry state
    QString m_typedMount;    // what the DJ typed, while the field shows a format's mount instead
    QString m_formatMount;   // the format's mount shown in the field
    QSet<QString> m_toldMounts;
    QTimer m_retryTick; // the status line's countdown while a retry waits
};

} // namespace kz
