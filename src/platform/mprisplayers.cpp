/*
 * Keeps a cache of the MPRIS players on a bus and answers from it. The constructor subscribes to
 * NameOwnerChanged and to PropertiesChanged from any sender, then lists the bus names. Each player
 * name goes through addPlayer, which asks for its unique owner when it is not yet known and
 * fetches its properties with GetAll. Every asynchronous answer is matched back to its player by
 * service name and serial, so answers for a player that left or changed owner are dropped.
 * PropertiesChanged updates every player owned by the sender and passes new metadata to the
 * handler; currentTrack prefers a playing player with a title, then any player with a title.
 */
#include "platform/mprisplayers.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include <algorithm>
#include <utility>

namespace kz {

namespace {

const QString kBusService = QStringLiteral("org.freedesktop.DBus");
const QString kBusPath = QStringLiteral("/org/freedesktop/DBus");
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kPlayerPrefix = QStringLiteral("org.mpris.MediaPlayer2.");
const QString kPlayerPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString kMetadata = QStringLiteral("Metadata");
const QString kPlaybackStatus = QStringLiteral("PlaybackStatus");
// Entries beyond this many in xesam:artist are dropped before joining.
constexpr int kMaxArtists = 32;

// The first part of the MPRIS names of the web browsers in use on Linux desktops (the browsers'
// own names and their media-session bridges).
const QStringList kBrowserNames{QStringLiteral("firefox"),       QStringLiteral("chromium"),
                                QStringLiteral("chrome"),        QStringLiteral("google-chrome"),
                                QStringLiteral("brave"),         QStringLiteral("vivaldi"),
                                QStringLiteral("opera"),         QStringLiteral("microsoft-edge"),
                                QStringLiteral("msedge"),        QStringLiteral("epiphany"),
                                QStringLiteral("falkon"),        QStringLiteral("qutebrowser"),
                                QStringLiteral("librewolf"),     QStringLiteral("waterfox"),
                                QStringLiteral("midori"),        QStringLiteral("plasma-browser-integration"),
                                QStringLiteral("yandex-browser")};

// At most `limit` characters, never ending in half of a surrogate pair.
QString capped(QString text, int limit = TMprisPlayers::kMaxTextLength) {
    // Counts UTF-16 code units: with limit 1023, truncate keeps units 0..1022, and if unit 1022 is
    // a high surrogate its low half was cut off, so it is chopped too, leaving 1022.
    if (text.size() > limit) {
        text.truncate(limit);
        if (text.back().isHighSurrogate()) text.chop(1);
    }
    return text;
}

// An a{sv} as Qt hands it over: still marshalled inside a message, or already a map. Anything else
// (a player that sends the wrong type) is an empty map.
QVariantMap toMap(const QVariant& value) {
    // The signature check keeps a differently typed argument from being demarshalled as a map.
    if (value.metaType() == QMetaType::fromType<QDBusArgument>()) {
        const auto arg = value.value<QDBusArgument>();
        if (arg.currentSignature() != QLatin1String("a{sv}")) return {};
        QVariantMap map;
        arg >> map;
        return map;
    }
    if (value.metaType() == QMetaType::fromType<QVariantMap>()) return value.toMap();
    return {};
}

QString toText(const QVariant& value) {
    // A value of any other type gives an empty text; a player whose title is empty is skipped by
    // currentTrack.
    return value.metaType() == QMetaType::fromType<QString>() ? capped(value.toString()) : QString();
}

// xesam:artist is a list of strings; some players send a single string instead.
QString toArtists(const QVariant& value) {
    QStringList artists;
    if (value.metaType() == QMetaType::fromType<QStringList>())
        artists = value.toStringList();
    else if (value.metaType() == QMetaType::fromType<QString>())
        artists << value.toString();
    // Each artist is capped, empty ones are removed so the join has no gaps, and the joined text
    // is capped again: "A", "", "B" gives "A, B".
    if (artists.size() > kMaxArtists) artists.resize(kMaxArtists);
    for (QString& artist : artists)
        artist = capped(artist);
    artists.removeAll(QString());
    return capped(artists.join(QStringLiteral(", ")));
}

TPlayerTrack toTrack(const QVariant& metadata) {
    const QVariantMap map = toMap(metadata);
    // A key that is missing gives an invalid QVariant and thus an empty title or artist.
    return {toText(map.value(QStringLiteral("xesam:title"))),
            toArtists(map.value(QStringLiteral("xesam:artist")))};
}

} // namespace

TMprisPlayers::TMprisPlayers(QDBusConnection bus, QString ownService, QObject* parent)
    : QObject(parent), m_bus(std::move(bus)), m_ownService(std::move(ownService)) {
    // Without a connected bus nothing is subscribed and no names are listed; the destructor skips
    // its disconnects on the same test.
    if (!m_bus.isConnected()) return;
    m_bus.connect(kBusService, kBusPath, kBusService, QStringLiteral("NameOwnerChanged"), this,
                  SLOT(onNameOwnerChanged(QString, QString, QString)));
    // Any sender: only those that turn out to own a player name are listened to.
    m_bus.connect(QString(), kPlayerPath, kPropertiesInterface, QStringLiteral("PropertiesChanged"),
                  {kPlayerInterface}, QString(), this, SLOT(onPropertiesChanged(QDBusMessage)));
    // Listed after subscribing, so a name that appears while ListNames is on its way arrives
    // through NameOwnerChanged; addPlayer's duplicate check keeps it from being added twice.
    listNames();
}

TMprisPlayers::~TMprisPlayers() {
    if (!m_bus.isConnected()) return;
    m_bus.disconnect(kBusService, kBusPath, kBusService, QStringLiteral("NameOwnerChanged"), this,
                     SLOT(onNameOwnerChanged(QString, QString, QString)));
    m_bus.disconnect(QString(), kPlayerPath, kPropertiesInterface, QStringLiteral("PropertiesChanged"),
                     {kPlayerInterface}, QString(), this, SLOT(onPropertiesChanged(QDBusMessage)));
}

void TMprisPlayers::setAnnouncementHandler(std::function<void(const TPlayerTrack&)> handler) {
    m_handler = std::move(handler);
}

// With an empty filter, browsers are left out by the first dot-separated part after the prefix:
// "org.mpris.MediaPlayer2.firefox.instance_1" gives "firefox" and does not count. With a filter,
// any part found anywhere in the rest counts, case-insensitively, so {"spot"} matches "spotify"
// and a browser counts when a part names it.
bool TMprisPlayers::countsUnder(const QStringList& parts, const QString& service) {
    const QString name = service.mid(kPlayerPrefix.size());
    if (parts.isEmpty()) return !kBrowserNames.contains(name.section(u'.', 0, 0), Qt::CaseInsensitive);
    return std::any_of(parts.begin(), parts.end(),
                       [&](const QString& part) { return name.contains(part, Qt::CaseInsensitive); });
}

void TMprisPlayers::setPlayerFilter(const QStringList& parts) {
    // Parts are trimmed and blank ones dropped, so a filter of only blanks behaves as an empty
    // one.
    m_filter.clear();
    for (const QString& part : parts)
        if (!part.trimmed().isEmpty()) m_filter << part.trimmed();
}

std::optional<TPlayerTrack> TMprisPlayers::currentTrack() {
    // A bus that died says goodbye to no one: what is known about its players is void.
    if (!m_bus.isConnected()) {
        m_players.clear();
        return std::nullopt;
    }
    // The first pass prefers a playing player; the second takes any with a title, in the order
    // found.
    const auto hasTrack = [this](const Player& p) {
        return !p.track.title.isEmpty() && countsUnder(m_filter, p.service);
    };
    for (const Player& p : m_players)
        if (p.status == QLatin1String("Playing") && hasTrack(p)) return p.track;
    for (const Player& p : m_players)
        if (hasTrack(p)) return p.track;
    return std::nullopt;
}

bool TMprisPlayers::isPlayerName(const QString& name) const {
    // The bare prefix with nothing after it, and the program's own name, are not players.
    return name.size() > kPlayerPrefix.size() && name.startsWith(kPlayerPrefix) && name != m_ownService;
}

// The pointer stays valid only until m_players is changed; callbacks look a player up again
// instead of keeping one.
TMprisPlayers::Player* TMprisPlayers::find(const QString& service) {
    const auto it = std::find_if(m_players.begin(), m_players.end(),
                                 [&](const Player& p) { return p.service == service; });
    return it == m_players.end() ? nullptr : &*it;
}

void TMprisPlayers::call(const QString& service, const QString& path, const QString& interface,
                         const QString& method, const QVariantList& args,
                         std::function<void(const QDBusMessage&)> done) {
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(args);
    message.setAutoStartService(false);
    // Parented to this object, so destroying it deletes pending watchers and their callbacks never
    // run.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(message, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [watcher, done = std::move(done)] {
        // Deletion is deferred to the event loop, so the watcher is still usable for the reply
        // below.
        watcher->deleteLater();
        done(watcher->reply());
    });
}

void TMprisPlayers::listNames() {
    call(kBusService, kBusPath, kBusService, QStringLiteral("ListNames"), {},
         [this](const QDBusMessage& reply) {
             // An error or empty answer adds nothing, and the list is not asked for again.
             if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return;
             QStringList names = reply.arguments().constFirst().toStringList();
             // The bus lists names in no particular order; sorted, "the first player" stays the same one.
             names.sort();
             for (const QString& name : std::as_const(names))
                 if (isPlayerName(name)) addPlayer(name, {});
         });
}

void TMprisPlayers::addPlayer(const QString& service, const QString& owner) {
    // A duplicate is ignored; a name past kMaxPlayers is dropped and only comes back if a later
    // NameOwnerChanged reports it while there is room.
    if (find(service) || int(m_players.size()) >= kMaxPlayers) return;
    m_players.push_back(Player{service, owner, m_nextSerial++, {}, {}, false, false});
    Player& player = m_players.back();
    // Names from ListNames arrive without an owner.
    if (owner.isEmpty()) askOwner(player);
    askProperties(player);
}

void TMprisPlayers::removePlayer(const QString& service) {
    // Pending answers for a removed player find nothing and are dropped.
    std::erase_if(m_players, [&](const Player& p) { return p.service == service; });
}

// Signals come from the unique name, so a player found by its well-known name needs its owner.
void TMprisPlayers::askOwner(const Player& player) {
    call(kBusService, kBusPath, kBusService, QStringLiteral("GetNameOwner"), {player.service},
         [this, service = player.service, serial = player.serial](const QDBusMessage& reply) {
             Player* p = find(service);
             // A different serial means the name was dropped and added again, or changed owner,
             // since this call went out.
             if (!p || p->serial != serial) return;
             // Other errors, such as a timeout, leave the owner empty, so the player's signals are
             // ignored while its GetAll data still counts.
             if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
                 p->owner = reply.arguments().constFirst().toString();
             else if (reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner"))
                 removePlayer(service);
         });
}

// One GetAll per player at a time: a player that keeps invalidating its properties is asked again
// once the answer on its way has arrived, not once per signal.
void TMprisPlayers::askProperties(Player& player) {
    if (player.asking) {
        player.askAgain = true;
        return;
    }
    player.asking = true;
    call(player.service, kPlayerPath, kPropertiesInterface, QStringLiteral("GetAll"), {kPlayerInterface},
         [this, service = player.service, serial = player.serial](const QDBusMessage& reply) {
             Player* p = find(service);
             if (!p || p->serial != serial) return;
             // Cleared on any answer, error or timeout included, so a player that never answers is
             // not blocked from being asked again.
             p->asking = false;
             if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
                 const QVariantMap properties = toMap(reply.arguments().constFirst());
                 // Only properties present in the answer replace the cached ones.
                 if (properties.contains(kPlaybackStatus))
                     p->status = toText(properties.value(kPlaybackStatus));
                 if (properties.contains(kMetadata)) p->track = toTrack(properties.value(kMetadata));
             }
             // askAgain is reset before the new call, so many signals during one call lead to
             // exactly one more GetAll.
             if (std::exchange(p->askAgain, false)) askProperties(*p);
         });
}

void TMprisPlayers::onNameOwnerChanged(const QString& name, const QString& oldOwner,
                                       const QString& newOwner) {
    Q_UNUSED(oldOwner);
    if (!isPlayerName(name)) return;
    // An empty new owner means the name was released.
    if (newOwner.isEmpty()) {
        removePlayer(name);
        return;
    }
    if (Player* p = find(name)) {
        // The name passed to another program: what is known belongs to the one before.
        *p = Player{name, newOwner, m_nextSerial++, {}, {}, false, false};
        askProperties(*p);
        return;
    }
    addPlayer(name, newOwner);
}

void TMprisPlayers::onPropertiesChanged(const QDBusMessage& message) {
    const QVariantList args = message.arguments();
    // Signals without a map of changed properties are ignored.
    if (message.path() != kPlayerPath || args.size() < 2 || args.at(0).toString() != kPlayerInterface) return;
    const QString sender = message.service();
    // One program may own several player names; each of them follows the signal.
    std::vector<Player*> senders;
    for (Player& p : m_players)
        if (!p.owner.isEmpty() && p.owner == sender) senders.push_back(&p);
    if (senders.empty()) return;

    const QVariantMap changed = toMap(args.at(1));
    const QStringList invalidated = args.size() > 2 ? args.at(2).toStringList() : QStringList();
    const bool hasMetadata = changed.contains(kMetadata);
    // Converted once and given to every player of this sender.
    const TPlayerTrack track = hasMetadata ? toTrack(changed.value(kMetadata)) : TPlayerTrack{};
    bool counted = false;
    for (Player* p : senders) {
        // The handler fires if any of the sender's player names counts under the filter.
        counted |= countsUnder(m_filter, p->service);
        if (changed.contains(kPlaybackStatus)) p->status = toText(changed.value(kPlaybackStatus));
        if (hasMetadata) p->track = track;
        // Invalidated properties come without values, so they are fetched again.
        if (invalidated.contains(kMetadata) || invalidated.contains(kPlaybackStatus)) askProperties(*p);
    }
    // Only a change of Metadata is announced, not a change of status alone, and the track may have
    // an empty title.
    if (hasMetadata && counted && m_handler) m_handler(track);
}

} // namespace kz
