/*
 * Sends the now-playing title to the broadcast's server. SendSong emits titleAsked, then either
 * holds the song behind a single-shot timer or hands it to sendNow. sendNow first tries to put the
 * title inside the stream. Otherwise it starts one HTTP job, or parks the song in m_pending while
 * a job runs. m_job is filled on the main thread before the job starts, written with the status on
 * the job's thread, and read by finished(), which reports a 2xx and starts the pending song.
 */
#include "metadata/metadatasender.h"

#include "broadcast/broadcaster.h"
#include "settings/controlmodel.h"

#include <utility>

namespace kz {

TMetadataSender::TMetadataSender(TControlModel& model, const TBroadcaster& broadcaster, QObject* parent)
    : QObject(parent), m_model(model), m_broadcaster(broadcaster) {
    // The work reads and writes only m_job; finished() reads it only after the work has ended.
    KThdComp5.setWork([this](THttpJob& job) { KThdComp5Execute(job); });
    KThdComp5.setOnDone([this] { finished(); });
    // Defaults that read the running broadcast; tests replace these functions.
    Target = [this] { return broadcastTarget(); };
    StreamKind = [this] { return m_broadcaster.Description.Kind; };
    DelaySeconds = [this] { return m_model.TitleDelaySeconds; };
    // Single-shot, so each restart in SendSong replaces the held song and begins its whole delay
    // again.
    m_delay.setSingleShot(true);
    connect(&m_delay, &QTimer::timeout, this, [this] {
        // exchange empties m_held before sending, so heldSong() is already empty during sendNow.
        if (const std::optional<QString> song = std::exchange(m_held, std::nullopt)) sendNow(*song);
    });
}

// A request still running at shutdown is abandoned: nothing is reported and nothing follows it.
TMetadataSender::~TMetadataSender() {
    KThdComp5.cancelAndWait();
}

void TMetadataSender::SendMeta() {
    SendSong(m_model.Form1.EditMetaData.text());
}

void TMetadataSender::SendSong(const QString& song) {
    emit titleAsked(song);
    // An unset DelaySeconds counts as 0; zero or a negative value sends at once.
    const int delay = DelaySeconds ? DelaySeconds() : 0;
    if (delay > 0) {
        m_held = song;
        // Seconds to milliseconds, e.g. 5 gives 5000; start() restarts a timer that is already
        // running.
        m_delay.start(delay * 1000);
        return;
    }
    sendNow(song);
}

std::optional<QString> TMetadataSender::heldSong() const {
    return m_held;
}

TStreamTags StreamTagsOf(const QString& song) {
    const qsizetype dash = song.indexOf(QLatin1String(" - "));
    // dash is -1 when there is no " - " and 0 when the text starts with it; either way the whole
    // text is the title.
    if (dash <= 0) return {song.trimmed(), {}};
    // "Artist - Title" has dash 6: mid(9) gives "Title" and left(6) gives "Artist".
    return {song.mid(dash + 3).trimmed(), song.left(dash).trimmed()};
}

bool TMetadataSender::chainedIntoStream(const QString& song) {
    const TEncoderKind kind = StreamKind ? StreamKind() : m_broadcaster.Description.Kind;
    // Without ChainTitle, or when the route is not in-stream, false lets the caller send the
    // request.
    if (!ChainTitle || TitleRoute(kind, m_model.InStreamTitle) != TTitleRoute::InStream) return false;
    if (ChainTitle(StreamTagsOf(song))) emit metadataSent(song);
    // True even when ChainTitle failed: then metadataSent is not emitted either.
    return true; // no request either way: the server would refuse it for this stream
}

void TMetadataSender::sendNow(const QString& song) {
    if (chainedIntoStream(song)) return;
    // Only the newest song is kept: a later call overwrites m_pending.
    if (KThdComp5.running()) {
        m_pending = song;
        return;
    }
    startRequest(song, false);
}

void TMetadataSender::BroadcastStarted() {
    // A new source has no title on the server: an empty one would only start a new Ogg stream.
    if (!m_model.Form1.ButtonSendMetaAuto.down() || m_model.Form1.EditMetaData.text().isEmpty()) return;
    if (chainedIntoStream(m_model.Form1.EditMetaData.text())) return;
    if (KThdComp5.running()) {
        m_pending = m_model.Form1.EditMetaData.text();
        return;
    }
    // Only the start's request may retry an unknown mount.
    startRequest(m_model.Form1.EditMetaData.text(), true);
}

std::optional<TMetadataTarget> TMetadataSender::broadcastTarget() const {
    if (m_broadcaster.isOffline()) return std::nullopt;
    return BroadcastEndpoint(m_model, m_broadcaster);
}

TTitleCharset TMetadataSender::titleCharset() const {
    // The server writes an Ogg title into the Vorbis comment, which is UTF-8 by definition.
    if (StreamFormat(StreamKind ? StreamKind() : m_broadcaster.Description.Kind).ogg)
        return TTitleCharset::Utf8;
    return m_model.Form1.SelectMetaCharset.itemIndex() == kMetaCharsetShiftJis ? TTitleCharset::ShiftJis
                                                                               : TTitleCharset::Utf8;
}

void TMetadataSender::startRequest(const QString& song, bool retryUnknownMount) {
    // Cleared before the target check, so a parked song is dropped when there is no target; the
    // reset m_job leaves status at 0.
    m_pending.reset();
    m_job = {};
    // Set before Target() runs, which is why songAsked() is valid inside it.
    m_job.song = song;
    const std::optional<TMetadataTarget> target = Target ? Target() : std::nullopt;
    if (!target) return;
    m_job.target = *target;
    m_job.charset = titleCharset();
    m_job.retryUnknownMount = retryUnknownMount;
    KThdComp5.start();
}

void TMetadataSender::KThdComp5Execute(THttpJob& job) {
    // Runs on the job's thread from the fields fixed in startRequest.
    THttpRequest request = BrowserRequest(BuildMetadataUrl(m_job.target, m_job.song, m_job.charset));
    request.maxBodyBytes = 64 * 1024;
    request.trust = m_job.target.Trust;
    // The Icecast-style server wants the source credentials as well as pass=.
    if (m_job.target.ServerType == kIcecastServer) {
        request.user = m_job.target.User;
        request.password = m_job.target.Password;
    }
    THttpResponse response = job.fetch(request).response;
    if (response.status == 400 && m_job.retryUnknownMount) {
        // One more fetch after startRetryDelayMs (1000 by default), but only when pause returns
        // true.
        if (job.pause(startRetryDelayMs)) response = job.fetch(request).response;
    }
    // A response that did not complete counts as status 0, never as 2xx.
    m_job.status = response.completed ? response.status : 0;
}

void TMetadataSender::finished() {
    if (m_job.status >= 200 && m_job.status < 300) emit metadataSent(m_job.song);
    // A parked song goes without the unknown-mount retry.
    if (m_pending) startRequest(*m_pending, false);
}

} // namespace kz
