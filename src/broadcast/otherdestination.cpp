/*
 * Runs one extra destination through a show. start plans its address and stream from the settings,
 * attaches a queue to either the main encoder or a pipeline stream of its own, and connects. From
 * then on, the connection's signals drive the handshake, going on air, and failures. Each failure
 * closes the link and arms a single-shot retry with a doubling wait, but tells its text only when
 * it differs from the last one told. Settings that plan nothing leave it refused with no link, so
 * no retry can fire. stop tears everything down; start and the destructor both call it.
 */
#include "broadcast/otherdestination.h"

#include "broadcast/broadcastpipeline.h"
#include "broadcast/formhandshake.h"
#include "broadcast/socketerrortext.h"
#include "broadcast/streamchoice.h"
#include "broadcast/threadsyncs.h"
#include "core/errorpath.h"
#include "core/errors.h"
#include "core/formattext.h"
#include "core/messagetexts.h"
#include "settings/controlmodel.h"
#include "settings/messages.h"

#include <algorithm>

namespace kz {

TOtherDestination::TOtherDestination(int index, const TControlModel& model, const TMessages& messages,
                                     QObject* parent)
    : QObject(parent), m_index(index), m_model(model), m_messages(messages) {
    m_retry.setSingleShot(true);
    // The retry only calls connectNow, which does nothing once stopped or without a link.
    connect(&m_retry, &QTimer::timeout, this, [this] { guarded([this] { connectNow(); }); });
}

TOtherDestination::~TOtherDestination() {
    stop();
}

QString TOtherDestination::msg(const char* key, const char* fallback) const {
    const QString text = m_messages.text(key);
    return text.isEmpty() ? QString::fromUtf8(fallback) : text;
}

std::optional<TOtherDestination::TPlan> TOtherDestination::plan(const TDestinationSetting& s,
                                                                const TControlModel& model,
                                                                const TStreamDescription& main,
                                                                QString& error) {
    // The endpoint is built and validated before the format, so an address fault is reported ahead
    // of a format or bit rate fault.
    TPlan p;
    p.endpoint.ServerType = s.ShoutCast ? kShoutcastServer : kIcecastServer;
    p.endpoint.Host = s.Server.trimmed();
    p.endpoint.Port = s.Port;
    p.endpoint.Password = s.Password;
    p.endpoint.Mount = s.Mountpoint.trimmed();
    p.endpoint.Trust = TrustFromSettings(s.Tls, s.TlsFingerprint);
    error = p.endpoint.validate(s.TlsFingerprint);
    if (!error.isEmpty()) return std::nullopt;

    // An empty Format keeps the main stream's kind; a name EncoderKindFromName does not know
    // leaves no kind, and the plan is refused.
    std::optional<TEncoderKind> kind = main.Kind;
    if (!s.Format.isEmpty()) kind = EncoderKindFromName(s.Format);
    if (!kind) {
        error =
            MessageTexts::text("MSG_DEST_BAD_FORMAT",
                               "The format \"%1\" is not one this program makes (mp3, ogg, aac, opus, flac).")
                .arg(s.Format);
        return std::nullopt;
    }
    std::optional<int> kbps;
    // An unparsable bit rate is passed on as -1 rather than as none, so it is not treated like an
    // empty field.
    if (!s.Bitrate.isEmpty()) {
        bool ok = false;
        kbps = s.Bitrate.toInt(&ok);
        if (!ok) kbps = -1;
    }
    std::optional<TStreamDescription> stream = DescribeStream(model.Form1, *kind, kbps);
    // The main stream as it runs (its bit rate checked at the start) when nothing else is asked for.
    if (*kind == main.Kind && s.Bitrate.isEmpty()) stream = main;
    if (!stream) {
        error = MessageTexts::text("MSG_DEST_BAD_BITRATE", "The %1 format cannot be sent at %2 kbit/s.")
                    .arg(EncoderKindName(*kind), s.Bitrate);
        return std::nullopt;
    }
    // The stream keeps the plan's encoding but takes this destination's address;
    // FormHandshakeValues reads the mount from here.
    stream->Host = p.endpoint.Host;
    stream->Port = static_cast<uint16_t>(p.endpoint.Port);
    stream->ServerType = p.endpoint.ServerType;
    stream->MountPoint = p.endpoint.Mount;
    p.stream = *stream;
    return p;
}

void TOtherDestination::start(const TDestinationSetting& settings, const TStreamDescription& main,
                              IBroadcastPipeline* pipeline, TThreadSyncs& mainSyncs,
                              std::function<QByteArray()> mainHeader) {
    // Calling stop first means a second start drops any earlier link, queue and pending retry.
    stop();
    m_settings = settings;
    m_pipeline = pipeline;
    m_mainSyncs = &mainSyncs;
    m_mainHeader = std::move(mainHeader);
    m_running = true;
    m_told.clear();
    m_error.clear();
    m_nextWait = kFirstRetrySeconds;
    QString error;
    const std::optional<TPlan> p = plan(settings, m_model, main, error);
    if (!p) {
        // A failed plan still keeps the host, port and mount as typed, so endpoint() can show
        // them.
        m_plan = {};
        m_plan.endpoint.Host = settings.Server.trimmed();
        m_plan.endpoint.Port = settings.Port;
        m_plan.endpoint.Mount = settings.Mountpoint.trimmed();
        refuseAtStart(error);
        return;
    }
    m_plan = *p;
    m_link = std::make_unique<TDestination>();
    m_link->connection().sendHook = [this](qint64) { pump(); };
    TSourceConnection& c = m_link->connection();
    connect(&c, &TSourceConnection::connected, this,
            [this] { guarded([this] { connectionEstablished(); }); });
    // Being accepted resets the wait to 5 s and clears the told text, so a later failure is told
    // again, even one that repeats an earlier failure.
    connect(&c, &TSourceConnection::accepted, this, [this] {
        m_state = TDestinationState::OnAir;
        m_nextWait = kFirstRetrySeconds;
        m_told.clear();
        m_error.clear();
        emit onAir(m_index, m_settings.name());
        emit changed();
    });
    connect(&c, &TSourceConnection::failed, this,
            [this](QAbstractSocket::SocketError e, const QString& text) {
                failed(ConnectionFailureText(m_messages, m_link->connection(), m_plan.endpoint.ServerType,
                                             false, e, text, m_model.StallSeconds, "MSG_DEST_AUTH_REFUSED"));
            });
    connect(&c, &TSourceConnection::stalled, this, [this] {
        failed(FormatIntegers(m_messages.text("MSG_SOURCE_STALLED"), {m_model.StallSeconds}));
    });
    connect(&c, &TSourceConnection::disconnected, this,
            [this] { failed(msg("MSG_DISCONNECTED", "Disconnected.")); });

    // The stream: the main encoder's when it is the same, else an encoder of its own.
    m_shared = SameStream(p->stream, main);
    // A shared stream puts the queue on the main encoder's syncs; otherwise the pipeline attaches
    // a stream of its own for it.
    try {
        if (m_shared)
            m_mainSyncs->addQueue(m_link->queueHandle());
        else if (m_pipeline)
            m_pipeline->attachStream(p->stream, m_link->queueHandle());
        m_attached = true;
    } catch (const TKazaguruError& e) {
        refuseAtStart(e.message());
        return;
    }
    connectNow();
}

void TOtherDestination::refuseAtStart(const QString& why) {
    m_link.reset(); // nothing to connect: it carries nothing of the show
    m_state = TDestinationState::Refused;
    m_error = why;
    m_told = why;
    emit lost(m_index, m_settings.name(), why);
    emit changed();
}

void TOtherDestination::detachStream() {
    // m_attached is cleared first, so a second call does nothing; the queue is removed from
    // whichever side start added it to.
    if (!m_attached || !m_link) return;
    m_attached = false;
    if (m_shared)
        m_mainSyncs->removeQueue(m_link->queueHandle());
    else if (m_pipeline)
        m_pipeline->detachStream(m_link->queueHandle());
}

void TOtherDestination::stop() {
    m_retry.stop();
    if (m_link) {
        // Signals are cut before close, because m_running is still true here and a failed call
        // would otherwise arm a new retry.
        m_link->connection().disconnect(this);
        m_link->close();
        detachStream();
        m_link.reset();
    }
    m_running = false;
    m_state = TDestinationState::Off;
}

void TOtherDestination::connectNow() {
    if (!m_running || !m_link) return;
    m_state = TDestinationState::Connecting;
    TSourceConnection& c = m_link->connection();
    c.setStallSeconds(m_model.StallSeconds);
    // A SHOUTcast source connects to the port after the listeners' port: with Port 8000 it dials
    // 8001.
    const quint16 port = static_cast<quint16>(
        m_plan.endpoint.ServerType == kShoutcastServer ? m_plan.endpoint.Port + 1 : m_plan.endpoint.Port);
    c.connectToServer(m_plan.endpoint.Host, port, m_plan.endpoint.Trust);
    emit changed();
}

void TOtherDestination::connectionEstablished() {
    if (!m_running || !m_link) return;
    // These are the window's texts, with this destination's stream and its own password in place
    // of the main server's.
    THandshakeValues v = FormHandshakeValues(m_model, m_plan.stream);
    v.Password = m_plan.endpoint.Password;
    const QByteArray handshake = m_plan.endpoint.ServerType == kShoutcastServer
                                     ? BuildShoutcastHandshake(v, false)
                                     : BuildLadioHandshake(v);
    TSourceConnection& c = m_link->connection();
    c.write(handshake);
    // Joining a stream that runs already: a decoder needs its header first (Ogg).
    const QByteArray header =
        m_shared ? (m_mainHeader ? m_mainHeader() : QByteArray())
                 : (m_pipeline ? m_pipeline->joinHeader(m_link->queueHandle()) : QByteArray());
    m_link->beginStream(m_plan.stream.NominalRate, header);
    c.setKeepAlive(true);
    c.setSendBufferSize(static_cast<int>(kMaxSendBacklog));
    c.awaitAcceptance(handshake.size());
}

void TOtherDestination::failed(const QString& text) {
    if (!m_running || !m_link) return;
    m_link->close();
    // A refusal recorded by the connection, or any reply line from the server, counts as Refused;
    // a failure with no answer counts as Retrying. Both schedule a retry.
    const bool refused = m_link->connection().refusal() != TSourceConnection::TRefusal::None ||
                         !m_link->connection().replyLine().isEmpty();
    m_state = refused ? TDestinationState::Refused : TDestinationState::Retrying;
    m_error = text;
    // The wait runs 5, 10, 20, 40, 60, then stays at 60; m_retryAt keeps the deadline that status
    // counts down from.
    m_retry.start(m_nextWait * 1000);
    m_retryAt = QDeadlineTimer(m_nextWait * 1000);
    m_nextWait = std::min(m_nextWait * 2, kLongestRetrySeconds);
    // The same text on consecutive failures is signalled once, but changed is emitted every time.
    if (text != m_told) {
        m_told = text;
        emit lost(m_index, m_settings.name(), text);
    }
    emit changed();
}

bool TOtherDestination::chainTitle(const TStreamTags& tags) const {
    if (!m_attached || !m_link) return false;
    // A shared stream carries whatever the main encoder chained, so this returns true without
    // doing anything itself.
    if (m_shared) return true;
    return m_pipeline && m_pipeline->chainStream(m_link->queueHandle(), tags);
}

void TOtherDestination::pump() {
    if (m_link) m_link->pump();
}

void TOtherDestination::tick() {
    if (!m_link) return;
    if (m_link->connection().isConnected()) m_link->tickSpeed();
    // Drops are reported with the connection's address each time takeUntoldDrops returns true.
    if (m_link->takeUntoldDrops())
        emit lost(m_index, m_settings.name(),
                  msg("MSG_SEND_DROPPED",
                      "%1 takes the stream more slowly than it is made: parts of it were left out.")
                      .arg(m_link->connection().address()));
    // While a retry waits, changed fires every tick so the shown countdown moves.
    if (m_retry.isActive()) emit changed();
}

TDestinationStatus TOtherDestination::status() const {
    TDestinationStatus s;
    s.index = m_index;
    // A blank setting shows no name.
    s.name = m_settings.isBlank() ? QString() : m_settings.name();
    s.format = EncoderKindName(m_plan.stream.Kind);
    s.enabled = m_settings.Enabled;
    s.state = m_state;
    // The remaining wait is rounded up: 4001 ms reads as 5 s, and an expired timer reads as 0.
    s.retryInSeconds = m_retry.isActive() ? int((m_retryAt.remainingTime() + 999) / 1000) : -1;
    // This reads 0 once the link is gone, whether refused at start or stopped.
    s.bytesSent = m_link ? m_link->totalBytesSent() : 0;
    s.error = m_error;
    return s;
}

} // namespace kz
