#include "broadcast/broadcaster.h"

#include "broadcast/endpoint.h"
#include "broadcast/formhandshake.h"
#include "broadcast/recording.h"
#include "broadcast/socketerrortext.h"
#include "broadcast/streamchoice.h"
#include "broadcast/streamrules.h"
#include "broadcast/trip.h"
#include "core/dialogs.h"
#include "core/errorpath.h"
#include "core/formattext.h"
#include "settings/controlmodel.h"
#include "settings/messages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <algorithm>
#include <cmath>

namespace kz {
namespace {

bool folderExists(const QString& folder) {
    return !folder.isEmpty() && QFileInfo(folder).isDir();
}

} // namespace

TBroadcaster::TBroadcaster(TControlModel& model, const TMessages& messages, IDialogs& dialogs,
                           QObject* parent)
    : QObject(parent), m_model(model), m_messages(messages), m_dialogs(dialogs),
      m_now([] { return QDateTime::currentDateTime(); }),
      m_randomIndex([](int n) { return static_cast<int>(QRandomGenerator::global()->bounded(n)); }) {
    Timer7.setSingleShot(false);
    Timer2.setInterval(1000);
    connect(&Timer2, &QTimer::timeout, this, [this] { guarded([this] { Timer2Timer(); }); });
    // Room in the socket again: more of the queue goes.
    m_connection.sendHook = [this](qint64) { SendStep(); };
    ThreadSyncs.setDrainStep([this] { SendStep(); });
    connect(&Timer7, &QTimer::timeout, this, [this] { guarded([this] { Timer7Timer(); }); });
    connect(&m_connection, &TSourceConnection::connected, this,
            [this] { guarded([this] { connectionEstablished(); }); });
    connect(&m_connection, &TSourceConnection::accepted, this, [this] { guarded([this] { goOnAir(); }); });
    m_retryTick.setInterval(1000);
    connect(&m_retryTick, &QTimer::timeout, this, [this] { showRetryStatus(); });
    connect(&m_connection, &TSourceConnection::progress, this,
            [this](TSourceConnection::TStage stage, const QString& host) {
                m_model.Form1.LabelStatus.setCaption(progressText(stage, host));
            });
    connect(&m_connection, &TSourceConnection::failed, this,
            [this](QAbstractSocket::SocketError error, const QString& text) {
                ErrorPath::report(ESocketError(failureText(error, text)));
            });
    connect(&m_connection, &TSourceConnection::stalled, this, [this] {
        ErrorPath::report(ESocketError(FormatIntegers(msg("MSG_SOURCE_STALLED"), {m_stallSeconds})));
    });
    connect(&m_connection, &TSourceConnection::disconnected, this,
            [this] { guarded([this] { FinalBroadcast(); }); });
}

TBroadcaster::~TBroadcaster() {
    m_destinations.stop();
    ThreadSyncs.close();
    m_connection.close();
    endRecordings();
    removeOffMemoryFile();
}

QString TBroadcaster::msg(const char* key) const {
    return m_messages.text(key);
}

// The status line must say something even in a folder without language files.
QString TBroadcaster::msgOr(const char* key, const char* fallback) const {
    const QString text = m_messages.text(key);
    return text.isEmpty() ? QString::fromLatin1(fallback) : text;
}

QString TBroadcaster::failureText(QAbstractSocket::SocketError error, const QString& systemText) const {
    return ConnectionFailureText(m_messages, m_connection, Description.ServerType, m_offline, error,
                                 systemText, m_stallSeconds);
}

QString TBroadcaster::progressText(TSourceConnection::TStage stage, const QString& host) const {
    switch (stage) {
    case TSourceConnection::TStage::Resolving:
        return msgOr("MSG_RESOLVING", "Resolving hostname %1.").arg(host);
    case TSourceConnection::TStage::Connecting:
        return msgOr("MSG_CONNECTING", "Connecting to %1.").arg(host);
    case TSourceConnection::TStage::Connected:
        break;
    }
    return msgOr("MSG_CONNECTED", "Connected.");
}

QString TBroadcaster::GetMountPoint() {
    return kz::GetMountPoint(m_model.MountDictionary, m_now(), m_randomIndex);
}

// ---- handlers ----

void TBroadcaster::BitStartClick() {
    StartBroadcast();
}

void TBroadcaster::BitFinalClick() {
    StopRequested = true;
    // A stop while a retry waits calls the retry off.
    if (!m_active) CancelReconnect();
    FinalBroadcast();
}

void TBroadcaster::Button3Click() {
    TEdit& folder = m_model.Form1.EditSaveStream;
    if (const auto chosen = m_dialogs.chooseFolder(msg("MSG_CHOOSE_FOLDER"), folder.text()))
        folder.setText(*chosen);
}

void TBroadcaster::Timer2Timer() {
    if (SocketErrorSeen || !m_connection.isConnected()) return;
    tellDrops();
    TMainForm& f = m_model.Form1;
    const int activity = f.ProgressBar1.position() + 15;
    f.ProgressBar1.setPosition(activity >= 100 ? 0 : activity);
    m_main.tickSpeed();
    // The speed shown is the average of the last few seconds: an Ogg stream leaves in pages, a
    // second's figure would jump between 0 and twice the rate.
    const double average = m_main.averageBytesPerSecond();
    f.ProgressBar2.setPosition(static_cast<int>(std::lround(average)));
    f.LabelSpeed.setCaption(QString::asprintf("%.03f kbps", average * 8 / 1024.0));
    f.LabelStatus.setCaption(
        msgOr("MSG_TOTAL_SENT", "Total of %1 MB sent").arg(m_main.totalBytesSent() / 1048576.0, 0, 'f', 4));
    f.EditTime.setText(clockText(showSeconds()));
}

void TBroadcaster::tellDrops() {
    if (!m_main.takeUntoldDrops()) return;
    m_dialogs.showNotice(msgOr("MSG_SEND_DROPPED",
                               "%1 takes the stream more slowly than it is made: parts of it were left out.")
                             .arg(m_connection.address()));
}

QString TBroadcaster::clockText(qint64 seconds) const {
    const auto t = static_cast<quint32>(std::max<qint64>(0, seconds));
    return FormatIntegers(msg("MSG_TIME_FORMAT"), {t / 3600, t / 60 % 60, t % 60});
}

qint64 TBroadcaster::showSeconds() const {
    return m_show.running() ? m_show.start().secsTo(m_now()) : 0;
}

int TBroadcaster::retryInSeconds() const {
    return Timer7.isActive() ? (Timer7.remainingTime() + 999) / 1000 : 0;
}

void TBroadcaster::showRetryStatus() {
    if (!Timer7.isActive()) {
        m_retryTick.stop();
        return;
    }
    const QString in = QString::number(retryInSeconds());
    const QString text =
        m_show.running()
            ? msgOr("MSG_RETRYING", "Off air since %1, retrying in %2 s: %3")
                  .arg(m_show.offAirSince().toString(QStringLiteral("HH:mm:ss")), in, m_show.reason())
            : msgOr("MSG_RETRYING_FIRST", "Not on air yet, retrying in %1 s: %2").arg(in, m_show.reason());
    m_model.Form1.LabelStatus.setCaption(text);
}

void TBroadcaster::CancelReconnect() {
    Timer7.stop();
    m_retryTick.stop();
    m_show.end();
    // A retry waited while the other destinations carried the show: it is over for them too.
    if (!m_active && m_encoderRunning) endStream();
}

void TBroadcaster::Timer7Timer() {
    Timer7.stop();
    m_retryTick.stop();
    StartBroadcast();
    // A retry whose start stopped at a check (a box the DJ answered, a folder gone) ends the show.
    if (!m_active && !Timer7.isActive()) m_show.end();
}

void TBroadcaster::GroupRadioTypeClick(bool byUser) {
    TMainForm& f = m_model.Form1;
    const bool shoutcast = f.GroupRadioType.itemIndex() == 1;
    m_model.InfoAddDlg.GroupShout.setVisible(shoutcast);
    m_model.InfoAddDlg.GroupLadioAdd.setVisible(!shoutcast);
    f.ButtonDetectJam.setVisible(!shoutcast);
    f.EditMount.setEnabled(!shoutcast);
    if (!byUser) return;
    if (shoutcast)
        f.EditServer.setText(QStringLiteral("localhost"));
    else if (!f.EditServer.items().isEmpty())
        f.EditServer.setItemIndex(0);
    f.SpinPort.setValue(8000);
}

void TBroadcaster::ShowFormatMount() {
    TMainForm& f = m_model.Form1;
    const QString shown = f.EditMount.text();
    const QString typed = !m_formatMount.isEmpty() && shown == m_formatMount ? m_typedMount : shown;
    const TStreamFormat& format = StreamFormat(ChosenEncoderKind(f));
    const bool ogg = format.ogg;
    const QString used = ogg ? MountWithOggExtension(typed) : MountWithoutExtension(typed);
    if (used == typed || typed.isEmpty()) {
        m_typedMount.clear();
        m_formatMount.clear();
        if (shown != typed) f.EditMount.setText(typed);
        return;
    }
    m_typedMount = typed;
    m_formatMount = used;
    f.EditMount.setText(used);
    const QString key = typed + u'\n' + used;
    if (m_toldMounts.contains(key)) return;
    m_toldMounts.insert(key);
    m_dialogs.showNotice(
        (ogg ? msgOr("MSG_MOUNT_OGG",
                     "Ogg streams (Vorbis, Opus, FLAC) go on air at a mount point ending in .ogg: %1 (you "
                     "typed %2).")
             : msgOr("MSG_MOUNT_NO_EXTENSION",
                     "MP3 and AAC go on air at a mount point without an extension: %1 (you typed %2)."))
            .arg(used, typed));
}

void TBroadcaster::EditDJChange() {
    m_model.InfoAddDlg.EditDJDisplay.setText(TripPreview(m_model.InfoAddDlg.EditDJ.text()));
}

std::vector<TControl*> TBroadcaster::heldSettings() const {
    TMainForm& f = m_model.Form1;
    return {
        &f.EditServer,         &f.SpinPort,     &f.EditPassword,     &f.GroupInfo,           &f.EncodeChannel,
        &f.EncodeSRate,        &f.EncodeBrate,  &f.EncodeBrateConst, &f.EncodeUsePsyAnalize, &f.EncodeUseLPF,
        &f.GroupStreamSave,    &f.EncodeBuffer, &f.ButtonDetectJam,  &f.UseAntiNyquist,      &f.TrackQuality,
        &f.ComboAACBit,        &f.ComboAACType, &f.GroupRadioType,   &f.SpeedOfflineMode,    &f.CheckTls,
        &f.EditTlsFingerprint, &f.OpusBitrate,  &f.OpusComplexity,   &f.OpusSignal,          &f.FlacLevel};
}

std::vector<std::pair<TRadioButton*, TEncoderKind>> TBroadcaster::encoderButtons() const {
    TMainForm& f = m_model.Form1;
    std::vector<std::pair<TRadioButton*, TEncoderKind>> buttons;
    for (const TStreamFormat& format : kStreamFormats)
        buttons.emplace_back(&FormatChoice(f, format.kind), format.kind);
    return buttons;
}

bool TBroadcaster::heldOnAir(const TControl& control) const {
    if (!m_active) return false;
    std::vector<TControl*> held = heldSettings();
    for (const auto& [button, kind] : encoderButtons())
        held.push_back(button);
    held.push_back(&m_model.Form1.BitStart);
    for (const TControl* c = &control; c; c = c->parent())
        if (std::find(held.begin(), held.end(), c) != held.end()) return true;
    return false;
}

void TBroadcaster::EnableControls(bool value) {
    for (TControl* c : heldSettings())
        c->setEnabled(value);
    // An encoder whose library is missing stays disabled.
    for (const auto& [button, kind] : encoderButtons()) {
        if (!value)
            button->setEnabled(false);
        else if (AvailableEncoders.count(kind))
            button->setEnabled(true);
    }
}

// ---- the start ----

bool TBroadcaster::configureStream(TStreamDescription& d) {
    TMainForm& f = m_model.Form1;
    const bool offMemory = f.EncodeBuffer.itemIndex() == 1;

    const TEncoderKind kind = ChosenEncoderKind(f);
    const std::optional<TStreamDescription> described = DescribeStream(f, kind);
    if (!described) {
        m_dialogs.showMessage(msg("MSG_INVALID_BITRATE"));
        return false;
    }
    const TStreamDescription base = d;
    d = *described;
    d.RecordBaseName = base.RecordBaseName;
    d.Host = base.Host;
    d.ServerType = base.ServerType;
    ShowFormatMount();

    if (offMemory) {
        OffMemoryFile = MakeTempFileName();
        if (OffMemoryFile.isEmpty())
            throw TKazaguruError(
                QStringLiteral("Cannot create a temporary file in %1").arg(QDir::tempPath()));
    }
    const int antiNyquist = d.Kind == ekMP3 ? AntiNyquistCutoff(d.SampleRate, f.UseAntiNyquist.checked()) : 0;
    if (m_pipeline) {
        m_pipeline->configureEncoder(d, OffMemoryFile);
        m_pipeline->setAntiNyquist(antiNyquist);
    }
    return true;
}

void TBroadcaster::beginRecordings() {
    const TMainForm& f = m_model.Form1;
    if (!f.CheckSaveStreamMP3.checked() && !f.CheckSaveStreamWave.checked()) return;
    try {
        if (beginRecording) beginRecording(m_recordStart);
    } catch (const TKazaguruError& e) {
        // A recording is never a reason to stay off air: the broadcast starts without it.
        stopRecording(e.message());
    }
}

void TBroadcaster::StartBroadcast() {
    TMainForm& f = m_model.Form1;
    // The directory's address of the last broadcast goes; this one's is found once on air.
    StationURL.clear();
    if (!checkMountPoint() || !checkRecordingFolder() || !checkEndpoint()) return;

    // The encoder still runs for the other destinations (a retry of the main server): the stream,
    // its description and its recording go on as they are.
    const bool streamRuns = m_encoderRunning;
    // The stream's description: where it goes and under which name its recording is kept.
    TStreamDescription d = streamRuns ? Description : TStreamDescription{};
    const int port = f.SpinPort.value();

    if (!streamRuns) {
        m_recordStart = m_now();
        d.RecordBaseName = RecordBaseName(f.EditSaveStream.text(), f.EditTitle.text(), m_recordStart);
        d.Host = f.EditServer.text();
        d.ServerType = f.GroupRadioType.itemIndex() == 1 ? 1 : 0;
        if (m_pipeline) m_pipeline->setAntiNyquist(0);
        // The encoder and the recording files. A failure here leaves nothing open behind.
        try {
            if (!configureStream(d)) return;
        } catch (...) {
            removeOffMemoryFile();
            throw;
        }
        d.MountPoint = f.EditMount.text();
    }
    Description = d;
    EncoderKind = d.Kind;

    // From here the broadcast is under way: the buttons swap and a pending reconnect is done. The
    // stop of an earlier broadcast is no stop of this one: its failures are retried.
    m_active = true;
    StopRequested = false;
    m_endedWithReconnectOff = false;
    f.BitStart.setEnabled(false);
    f.BitFinal.setEnabled(true);
    Timer7.stop();
    m_retryTick.stop();
    f.EditTime.setText(m_show.running() ? clockText(showSeconds()) : QString());

    // The address: the offline monitor on this machine, or the server.
    m_offline = f.SpeedOfflineMode.down();
    if (m_offline) {
        Description.Host = QStringLiteral("127.0.0.1");
        const int listener = m_pipeline ? m_pipeline->openOfflineMonitor() : kOfflineSourcePort;
        Description.Port = static_cast<quint16>(Description.ServerType == 1 ? listener - 1 : listener);
    } else {
        Description.Port = static_cast<quint16>(port); // checked by checkEndpoint
    }

    // The other destinations start with the show (never for the offline monitor, a rehearsal): the
    // encoder runs from here for them, whatever the main connection does.
    // A destination the DJ turns on later in the show starts at once.
    if (!m_offline && !m_destinations.running()) {
        if (m_destinations.anyEnabled() && !m_encoderRunning) startMainEncoder();
        if (!m_active) return;
        m_destinations.start(Description, m_pipeline, ThreadSyncs,
                             [this] { return m_pipeline ? m_pipeline->streamHeader() : QByteArray(); });
    }

    // The connection: it completes in connectionEstablished; failures reach the socket-error path.
    // Over TLS it completes once the server's certificate checked out and the session is encrypted.
    const quint16 target = Description.ServerType == 1 ? Description.Port + 1 : Description.Port;
    m_stallSeconds = m_model.StallSeconds;
    m_connection.setStallSeconds(m_stallSeconds);
    m_connection.connectToServer(Description.Host, target,
                                 m_offline ? TTlsTrust{} : FormEndpoint(m_model).Trust);
}

bool TBroadcaster::checkEndpoint() {
    // The offline monitor on this machine needs no server fields.
    if (m_model.Form1.SpeedOfflineMode.down()) return true;
    const QString wrong = FormEndpoint(m_model).validate(m_model.Form1.EditTlsFingerprint.text());
    if (wrong.isEmpty()) return true;
    m_dialogs.showMessage(wrong);
    return false;
}

bool TBroadcaster::checkMountPoint() {
    TMainForm& f = m_model.Form1;
    // A SHOUTcast server has no mount points.
    if (f.GroupRadioType.itemIndex() != 0) return true;
    if (f.EditMount.text().isEmpty()) {
        const bool yes =
            m_dialogs.askYesNo(msg("MSG_LEAVE_MOUNTPOINT"), msg("MSG_NOTIFY"), DialogIcon::Information);
        if (yes) f.EditMount.setText(GetMountPoint());
        if (!yes || f.EditMount.text().isEmpty()) {
            m_dialogs.showMessage(msg("MSG_ENTER_MOUNTPOINT"));
            return false;
        }
    }
    if (!f.EditMount.text().startsWith(u'/')) f.EditMount.setText(u'/' + f.EditMount.text());
    return true;
}

bool TBroadcaster::checkRecordingFolder() {
    const TMainForm& f = m_model.Form1;
    const bool recording = f.CheckSaveStreamWave.checked() || f.CheckSaveStreamMP3.checked();
    if (!recording || folderExists(f.EditSaveStream.text())) return true;
    m_dialogs.showMessage(msg("MSG_STREAMSAVE_NOTFOUND"));
    return false;
}

void TBroadcaster::connectionEstablished() {
    if (!m_active) return;
    m_model.Form1.ProgressBar1.setPosition(0);
    const THandshakeValues v = FormHandshakeValues(m_model, Description);
    const QByteArray handshake =
        Description.ServerType == 1 ? BuildShoutcastHandshake(v, m_offline) : BuildLadioHandshake(v);
    m_connection.write(handshake);
    // The stream's chunks are kept for the server from here on; joining an encoder that runs
    // already, its header (Ogg's) comes first.
    const bool joining = m_encoderRunning;
    m_main.beginStream(Description.NominalRate,
                       joining && m_pipeline ? m_pipeline->streamHeader() : QByteArray());

    // The socket for a long stream: kept alive, and a send queue no longer than the backlog.
    m_connection.setKeepAlive(true);
    m_connection.setSendBufferSize(static_cast<int>(kMaxSendBacklog));
    SocketErrorSeen = false;
    if (!joining) startMainEncoder();
    // After chunks were dropped, a decoder picks the stream up again from its header.
    if (m_pipeline) m_main.setRestartHeader(m_pipeline->streamHeader());
    // The encoder's start hands over the Ogg header at once and the send step runs with it: a
    // failure there may have ended the broadcast meanwhile, and it must stay ended.
    if (!m_active) return;
    // The settings the stream was made from are held still; on air once the server says yes.
    EnableControls(false);
    Stopping = false;
    m_connection.awaitAcceptance(handshake.size());
}

void TBroadcaster::startMainEncoder() {
    m_encoderRunning = true;
    // The compression-noise filter and the encoder for this stream.
    if (m_pipeline) {
        m_pipeline->setupCompressionFilter(Description);
        m_pipeline->startEncoder(Description);
    }
}

void TBroadcaster::endStream() {
    m_destinations.stop();
    // Also for a start that never got its encoder going: the off-memory reader runs from the start.
    if (m_pipeline) m_pipeline->finishEncoder(EncoderKind, m_model.Form1.UseAntiNyquist.checked());
    m_encoderRunning = false;
    removeOffMemoryFile();
    // A start that never got a byte into its recording (a retry while the server is down) leaves
    // no empty files behind.
    endRecordings();
    EnableControls(true);
}

void TBroadcaster::goOnAir() {
    if (!m_active || m_onAir) return;
    Timer2.start();
    m_onAir = true;
    m_lastFailure.clear();
    // The broadcast's recording starts with the connection: a retry while the server is down
    // leaves no files behind (one already running, by hand or from before, goes on).
    m_recordStart = m_now();
    beginRecordings();
    const std::optional<TShowRun::TGap> gap = m_show.onAir(m_now());
    m_model.Form1.EditTime.setText(clockText(showSeconds()));
    emit started();
    if (gap) {
        const QString format = QStringLiteral("HH:mm:ss");
        m_dialogs.showNotice(msgOr("MSG_BACK_ON_AIR", "On air again: off air %1–%2 (%3 s).")
                                 .arg(gap->from.toString(format), gap->to.toString(format))
                                 .arg(gap->seconds()));
    }
    if (!m_toldReconnectOff && !m_offline && !m_model.Form1.CheckReconnect.checked()) {
        m_toldReconnectOff = true;
        emit onAirWithoutReconnect();
    }
}

// ---- the stop ----

void TBroadcaster::endRecordings() {
    if (endRecording) endRecording();
}

void TBroadcaster::RecordingFailed(const QString& why) {
    stopRecording(why);
}

void TBroadcaster::stopRecording(const QString& why) {
    // WAV and encoded files live in the same folder: what stopped one would soon stop the other,
    // so the recording stops as a whole, with one message.
    endRecordings();
    const QString said = msg("MSG_RECORDING_STOPPED");
    emit recordingStopped(said.isEmpty() ? why : QStringLiteral("%1 (%2)").arg(said, why));
}

void TBroadcaster::removeOffMemoryFile() {
    if (!OffMemoryFile.isEmpty() && QFile::exists(OffMemoryFile)) QFile::remove(OffMemoryFile);
}

void TBroadcaster::FinalBroadcast() {
    if (Stopping || !m_active) return;
    Stopping = true;
    struct ClearFlags {
        TBroadcaster* b;
        ~ClearFlags() {
            b->Stopping = false;
            b->SocketErrorSeen = false;
        }
    } clearFlags{this};
    TMainForm& f = m_model.Form1;

    const bool wasOnAir = m_onAir;
    m_onAir = false;
    Timer2.stop();
    // Whether it got as far as connecting or not, the connection goes, and what waited for it.
    m_main.close();
    if (m_offline && m_pipeline) m_pipeline->closeOfflineMonitor();
    const bool retry = !StopRequested && f.CheckReconnect.checked();
    // While a retry of the main server waits, the other destinations carry the show: the encoder
    // and the recording go on.
    const bool streamGoesOn = retry && m_destinations.anyRunning();
    if (!streamGoesOn) endStream();
    if (retry) {
        Timer7.setInterval(f.SpinReconnect.value() * 1000);
        Timer7.start();
        m_show.retrying(m_now(),
                        m_lastFailure.isEmpty() ? msgOr("MSG_DISCONNECTED", "Disconnected.") : m_lastFailure);
    } else {
        m_endedWithReconnectOff = wasOnAir && !StopRequested;
        m_show.end();
    }
    f.LabelSpeed.setCaption(msgOr("MSG_SPEED", "Speed"));
    f.ProgressBar1.setPosition(0);
    f.ProgressBar2.setPosition(0);
    f.EditTime.setText({});
    f.BitStart.setEnabled(true);
    f.BitFinal.setEnabled(false);
    f.RadioIndex.setEnabled(false);
    f.RadioIndex.setChecked(false);
    // A lost or refused connection leaves its reason on the status line; a waiting retry counts down.
    if (!SocketErrorSeen) f.LabelStatus.setCaption(msgOr("MSG_DISCONNECTED", "Disconnected."));
    m_active = false;
    m_lastFailure.clear();
    if (Timer7.isActive()) {
        m_retryTick.start();
        showRetryStatus();
    }
    emit stopped();
}

void TBroadcaster::SendStep() {
    if (!SocketErrorSeen) m_main.pump();
    m_destinations.pump();
}

QString TBroadcaster::HandleSocketError(const QString& text) {
    // A start that never got on air says so; the status line, the error display and the remote's
    // listeners all get the same words. A retry that fails as the last attempt did says nothing
    // new: the status line counts down to the next one.
    const bool beforeOnAir = m_active && !m_onAir;
    const bool repeated = m_show.isRetrying() && text == m_show.reason();
    const QString failed = msg("MSG_START_FAILED");
    QString shown = beforeOnAir && !failed.isEmpty() ? failed + u' ' + text : text;
    m_model.Form1.LabelStatus.setCaption(shown);
    SocketErrorSeen = true;
    m_lastFailure = text;
    const bool wasActive = m_active;
    FinalBroadcast();
    if (m_endedWithReconnectOff)
        shown += u' ' + msgOr("MSG_RECONNECT_IS_OFF", "Reconnecting is off: the show has ended.");
    if (repeated) shown.clear();
    if (wasActive) emit connectionFailed(shown);
    return shown;
}

std::vector<TDestinationStatus> TBroadcaster::destinationStatuses() const {
    TDestinationStatus main;
    const TEndpoint endpoint = FormEndpoint(m_model);
    TDestinationSetting named;
    named.Server = endpoint.Host;
    named.Port = endpoint.Port;
    named.ShoutCast = endpoint.ServerType == kShoutcastServer;
    named.Mountpoint = m_active ? Description.MountPoint : endpoint.Mount;
    main.name = named.name();
    main.format =
        EncoderKindName(m_active || m_encoderRunning ? Description.Kind : ChosenEncoderKind(m_model.Form1));
    main.enabled = true;
    main.state = m_onAir             ? TDestinationState::OnAir
                 : m_active          ? TDestinationState::Connecting
                 : Timer7.isActive() ? TDestinationState::Retrying
                                     : TDestinationState::Off;
    if (main.state == TDestinationState::Retrying) main.retryInSeconds = retryInSeconds();
    if (m_active && m_connection.refusal() != TSourceConnection::TRefusal::None)
        main.state = TDestinationState::Refused;
    main.bytesSent = m_active ? totalBytesSent() : 0;
    main.error = m_show.isRetrying() ? m_show.reason() : QString();
    std::vector<TDestinationStatus> list{main};
    for (const TDestinationStatus& s : m_destinations.statuses())
        list.push_back(s);
    return list;
}

} // namespace kz
