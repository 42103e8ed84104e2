// The program's own MPRIS 2 player against real clients on a private D-Bus session bus: playerctl,
// a test connection that sends raw calls and listens to the signals, and the program's own MPRIS
// client.
#include "platform/mprisplayers.h"
#include "platform/mprisserver.h"
#include "support/dbus_session.h"
#include "support/peers.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QObject>
#include <QTemporaryDir>
#include <QThread>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace kz {
namespace {

using test::DbusSession;
using test::waitUntil;

// How long signal and track waits poll before a test gives up.
constexpr int kWaitMs = 5000;
// Limit for each playerctl run; longer than kWaitMs, as playerctl may wait on the bus itself.
constexpr int kToolTimeoutMs = 10000;
// The name playerctl's --player=kazaguru and every raw call address;
// SecondInstanceAndMissingBusFailCleanly expects it in the "taken" error text.
const QString kService = QStringLiteral("org.mpris.MediaPlayer2.kazaguru");
const QString kRootInterface = QStringLiteral("org.mpris.MediaPlayer2");
const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
// The track id of playing(): already an object path, so it goes out unchanged as mpris:trackid,
// and a SetPosition must name it to reach onSetPosition.
const QString kTrack = QStringLiteral("/org/kazaguru/track/3");
// 245 s in microseconds; the refusal test expects SetPosition to accept 0 through exactly this
// value and nothing past it.
constexpr qint64 kLengthUs = 245'000'000;

std::string str(const QString& text) {
    return text.toStdString();
}

// A track that plays, everything possible.
TMprisState playing() {
    // Every can-flag true, a non-zero length and, once startServer sets onSetPosition, seeking
    // too; GetAll then reports CanSeek true.
    TMprisState state;
    state.status = QStringLiteral("Playing");
    state.trackId = kTrack;
    // Japanese text checks UTF-8 on the way through the bus and playerctl; the artist is one
    // string with a comma, which must arrive as a one-element list, not split.
    state.title = QStringLiteral("夜明けの歌");
    state.artist = QStringLiteral("風カルテット, Night Owls");
    state.url = QStringLiteral("file:///music/yoake.flac");
    state.lengthUs = kLengthUs;
    state.canGoNext = state.canGoPrevious = state.canPlay = state.canPause = true;
    return state;
}

// An a{sv} as it comes off the bus, with every value's D-Bus type and value as text ("x 42",
// "o /a/b", "as [A|B]"), so a wrong type shows as plainly as a wrong value.
std::map<QString, QString> typedMap(const QVariant& value);

// Turns one value into its D-Bus signature letter and its text, such as a qlonglong 245000000 into
// "x 245000000". Containers still held as a QDBusArgument show only their signature, so a nested
// Metadata reads "a{sv}" and typedMap must open it; any other type shows as "? " and its meta type
// name, so the failure names it.
QString typed(const QVariant& value) {
    const QMetaType type = value.metaType();
    if (type == QMetaType::fromType<QDBusObjectPath>())
        return QStringLiteral("o ") + value.value<QDBusObjectPath>().path();
    // qlonglong is D-Bus int64 and int is int32, so a length or position sent as int32 reads "i …"
    // and fails the "x …" expectations.
    if (type == QMetaType::fromType<qlonglong>()) return QStringLiteral("x %1").arg(value.toLongLong());
    if (type == QMetaType::fromType<int>()) return QStringLiteral("i %1").arg(value.toInt());
    if (type == QMetaType::fromType<double>()) return QStringLiteral("d %1").arg(value.toDouble());
    if (type == QMetaType::fromType<bool>())
        return value.toBool() ? QStringLiteral("b true") : QStringLiteral("b false");
    if (type == QMetaType::fromType<QString>()) return QStringLiteral("s ") + value.toString();
    if (type == QMetaType::fromType<QStringList>())
        return QStringLiteral("as [%1]").arg(value.toStringList().join(u'|'));
    if (type == QMetaType::fromType<QDBusArgument>()) return value.value<QDBusArgument>().currentSignature();
    return QStringLiteral("? ") + QString::fromLatin1(type.name());
}

// Gives an empty map for anything that is not an a{sv}, so a missing or mistyped dictionary
// compares as having no entries.
std::map<QString, QString> typedMap(const QVariant& value) {
    std::map<QString, QString> result;
    if (value.metaType() != QMetaType::fromType<QDBusArgument>()) return result;
    const auto arg = value.value<QDBusArgument>();
    if (arg.currentSignature() != QLatin1String("a{sv}")) return result;
    QVariantMap map;
    // Streaming out keeps each value as the bus typed it (object path, qlonglong, nested
    // QDBusArgument), which typed() then tells apart.
    arg >> map;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        result[it.key()] = typed(it.value());
    return result;
}

// std::map iterates by key, so two maps built in any order give the same text; values are cut to
// 80 characters and entries joined with "; ".
std::string describe(const std::map<QString, QString>& map) {
    QStringList lines;
    for (const auto& [key, value] : map)
        lines << key + QStringLiteral(": ") + value.left(80);
    return str(lines.join(QStringLiteral("; ")));
}

// Keys come out sorted, as std::map holds them.
QStringList keysOf(const std::map<QString, QString>& map) {
    QStringList keys;
    for (const auto& entry : map)
        keys << entry.first;
    return keys;
}

// Sets an environment variable and puts the old value back at the end.
class ScopedEnv {
public:
    // Records whether the variable existed at all, as an unset variable and an empty one differ;
    // the destructor puts back the old value or unsets it.
    ScopedEnv(const char* name, const QString& value)
        : m_name(name), m_old(qgetenv(name)), m_had(qEnvironmentVariableIsSet(name)) {
        qputenv(name, value.toUtf8());
    }
    ~ScopedEnv() {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }
    // Not copyable: two copies would each restore the variable on destruction.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    // Kept as given, so the name must outlive the object; string literals are passed here.
    const char* m_name;
    QByteArray m_old;
    bool m_had;
};

// Every signal of the player's object that a connection hears, in order.
class SignalLog : public QObject {
    Q_OBJECT
public:
    // The connection is held for listen() and the slot; signals arrive only while the event loop
    // runs.
    explicit SignalLog(QDBusConnection bus) : m_bus(std::move(bus)) {}
    bool listen() {
        // Both signals from any sender at the server's object path, into one slot; true only when
        // both subscriptions succeed.
        return m_bus.connect(QString(), TMprisServer::kObjectPath, kPropertiesInterface,
                             QStringLiteral("PropertiesChanged"), this, SLOT(onSignal(QDBusMessage))) &&
               m_bus.connect(QString(), TMprisServer::kObjectPath, kPlayerInterface, QStringLiteral("Seeked"),
                             this, SLOT(onSignal(QDBusMessage)));
    }
    // Appended in arrival order by onSignal; tests read it while waitUntil runs the event loop.
    std::vector<QDBusMessage> messages;

private slots:
    void onSignal(const QDBusMessage& message) { messages.push_back(message); }

private:
    QDBusConnection m_bus;
};

// What the callbacks were asked to do, and whether any of them ran off the main thread.
struct Calls {
    // One entry per callback run, cleared by each case before it acts.
    QStringList log;
    bool offMainThread = false;
    void add(const QString& what) {
        log << what;
        // Compares the running thread with the application's; once true it stays true for the
        // test.
        offMainThread |= QThread::currentThread() != QCoreApplication::instance()->thread();
    }
};

class MprisServer : public ::testing::Test {
protected:
    void SetUp() override {
        // Without a bus every test stops here.
        ASSERT_TRUE(m_bus.start()) << str(m_bus.errorText());
        // playerctl finds the bus through the environment it inherits.
        m_env = std::make_unique<ScopedEnv>("DBUS_SESSION_BUS_ADDRESS", m_bus.address());
    }

    // The program's connection to the test's bus.
    QDBusConnection programBus() { return m_bus.connect(QStringLiteral("program")); }

    // A server with every callback logging into m_calls, started on the program's connection, or a
    // test failure and nothing.
    std::unique_ptr<TMprisServer> startServer(const TMprisState& state = playing()) {
        // The callbacks record one text per call, arguments included, so a case compares a single
        // string such as "set-position /org/kazaguru/track/3 10000000".
        auto server = std::make_unique<TMprisServer>(programBus());
        server->onPlay = [this] { m_calls.add(QStringLiteral("play")); };
        server->onPause = [this] { m_calls.add(QStringLiteral("pause")); };
        server->onPlayPause = [this] { m_calls.add(QStringLiteral("play-pause")); };
        server->onStop = [this] { m_calls.add(QStringLiteral("stop")); };
        server->onNext = [this] { m_calls.add(QStringLiteral("next")); };
        server->onPrevious = [this] { m_calls.add(QStringLiteral("previous")); };
        server->onSeek = [this](qint64 offset) { m_calls.add(QStringLiteral("seek %1").arg(offset)); };
        server->onSetPosition = [this](const QString& id, qint64 position) {
            m_calls.add(QStringLiteral("set-position %1 %2").arg(id).arg(position));
        };
        // Read whenever a client asks, so changing m_positionUs changes Position without a
        // setState.
        server->positionUs = [this] { return m_positionUs; };
        // The state is set before start, so the first client already sees the track.
        server->setState(state);
        QString error;
        // On failure start writes its reason into error, which goes into the test failure.
        if (server->start(&error)) return server;
        ADD_FAILURE() << "start: " << str(error);
        return nullptr;
    }

    // playerctl on the test's bus, talking to the program's player only.
    static test::ProcessResult playerctl(const QStringList& args) {
        // --player=kazaguru keeps playerctl to this program's player among others on the bus.
        return test::runProcess(QStringLiteral("playerctl"),
                                QStringList{QStringLiteral("--player=kazaguru")} + args, kToolTimeoutMs);
    }
    static std::string output(const test::ProcessResult& result) {
        return str(QString::fromUtf8(result.out).trimmed());
    }
    static std::string failure(const test::ProcessResult& result) {
        return str(result.error + QStringLiteral(" exit %1: ").arg(result.exitCode) +
                   QString::fromUtf8(result.err));
    }

    // A raw call to the player from another connection; the event loop runs while it waits, so the
    // server in this process can answer.
    static QDBusMessage call(QDBusConnection& bus, const QString& interface, const QString& method,
                             const QVariantList& args = {}) {
        // Sent to kService at the server's object path with the arguments as given, types
        // included, so refusal cases can send mistyped arguments.
        QDBusMessage message =
            QDBusMessage::createMethodCall(kService, TMprisServer::kObjectPath, interface, method);
        message.setArguments(args);
        // The 3 s wait outlasts the 2 s call timeout, so the pending call has finished with a
        // reply or a timeout error before reply() is read.
        const QDBusPendingCall pending = bus.asyncCall(message, 2000);
        waitUntil([&] { return pending.isFinished(); }, 3000);
        return pending.reply();
    }
    static std::map<QString, QString> getAll(QDBusConnection& bus, const QString& interface) {
        // A failed GetAll adds a failure and gives an empty map, so the following comparison still
        // shows what was missing.
        const QDBusMessage reply = call(bus, kPropertiesInterface, QStringLiteral("GetAll"), {interface});
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << str(reply.errorMessage());
        return reply.arguments().isEmpty() ? std::map<QString, QString>{}
                                           : typedMap(reply.arguments().constFirst());
    }

    DbusSession m_bus;
    std::unique_ptr<ScopedEnv> m_env;
    Calls m_calls;
    qint64 m_positionUs = 0;
};

// Each playerctl command reaches its callback once, on the main thread; a position in seconds
// becomes a SetPosition for the current track, a relative one a Seek.
TEST_F(MprisServer, PlayerctlCommandsReachTheCallbacks) {
    const auto server = startServer();
    ASSERT_TRUE(server);
    struct Case {
        QStringList args;
        QString call;
    };
    // "position 10" is absolute seconds, sent as SetPosition 10000000 µs for the current track;
    // "5+" and "2.5-" are relative, sent as Seek +5000000 and -2500000.
    const std::vector<Case> cases{
        {{QStringLiteral("play")}, QStringLiteral("play")},
        {{QStringLiteral("pause")}, QStringLiteral("pause")},
        {{QStringLiteral("play-pause")}, QStringLiteral("play-pause")},
        {{QStringLiteral("stop")}, QStringLiteral("stop")},
        {{QStringLiteral("next")}, QStringLiteral("next")},
        {{QStringLiteral("previous")}, QStringLiteral("previous")},
        {{QStringLiteral("position"), QStringLiteral("10")},
         QStringLiteral("set-position ") + kTrack + QStringLiteral(" 10000000")},
        {{QStringLiteral("position"), QStringLiteral("5+")}, QStringLiteral("seek 5000000")},
        {{QStringLiteral("position"), QStringLiteral("2.5-")}, QStringLiteral("seek -2500000")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(str(c.args.join(u' ')));
        // Cleared each case, so a command reaching its callback twice shows as "play,play".
        m_calls.log.clear();
        const auto result = playerctl(c.args);
        EXPECT_TRUE(result.ok()) << failure(result);
        EXPECT_EQ(str(m_calls.log.join(u',')), str(c.call));
    }
    EXPECT_FALSE(m_calls.offMainThread);

    // An id that is no object path goes out as one, and comes back as it was given.
    TMprisState odd = playing();
    // An id with a space and a non-ASCII letter cannot be an object path, so the server must send
    // some path and map it back to this exact text when SetPosition names it.
    odd.trackId = QStringLiteral("B-side 4/ü");
    server->setState(odd);
    m_calls.log.clear();
    const auto result = playerctl({QStringLiteral("position"), QStringLiteral("1")});
    EXPECT_TRUE(result.ok()) << failure(result);
    EXPECT_EQ(str(m_calls.log.join(u',')), "set-position B-side 4/ü 1000000");
}

// What playerctl shows follows setState: status, the track's tags (Japanese too), id, length and
// address, and the position the player reports.
TEST_F(MprisServer, PlayerctlShowsTheState) {
    const auto server = startServer();
    ASSERT_TRUE(server);
    // playerctl's template: fields joined by "|", so an empty length or address shows as an empty
    // field.
    const QString format =
        QStringLiteral("{{status}}|{{artist}} - {{title}}|{{mpris:trackid}}|{{mpris:length}}|{{xesam:url}}");

    // No length and no address: both fields come out empty, giving the trailing "||".
    TMprisState paused = playing();
    paused.status = QStringLiteral("Paused");
    paused.trackId = QStringLiteral("side B");
    paused.title = QStringLiteral("Café Ölmühle");
    paused.artist = QStringLiteral("Solo");
    paused.lengthUs = 0;
    paused.url.clear();
    // The default state has no track: playerctl metadata exits non-zero and prints nothing, and
    // status reads Stopped.
    TMprisState nothing;
    TMprisState odd = playing();
    // Not an MPRIS status: the server must report Stopped while keeping the track's metadata.
    odd.status = QStringLiteral("Buffering");
    struct Case {
        const char* what;
        TMprisState state;
        std::string status;
        std::optional<std::string> shown; // nothing: playerctl finds no track to show
    };
    const std::vector<Case> cases{
        {"playing", playing(), "Playing",
         "Playing|風カルテット, Night Owls - "
         "夜明けの歌|'/org/kazaguru/track/3'|245000000|file:///music/yoake.flac"},
        {"paused, an id that is no path, no length", paused, "Paused",
         "Paused|Solo - Café Ölmühle|'/org/kazaguru/track/x" + QByteArray("side B").toHex().toStdString() +
             "'||"},
        {"no track", nothing, "Stopped", std::nullopt},
        {"a status that does not exist", odd, "Stopped",
         "Stopped|風カルテット, Night Owls - "
         "夜明けの歌|'/org/kazaguru/track/3'|245000000|file:///music/yoake.flac"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server->setState(c.state);
        const auto shown = playerctl({QStringLiteral("metadata"), QStringLiteral("--format"), format});
        // ok() must hold exactly where some output is expected.
        EXPECT_EQ(shown.ok(), c.shown.has_value()) << failure(shown);
        EXPECT_EQ(output(shown), c.shown.value_or(""));
        const auto status = playerctl({QStringLiteral("status")});
        EXPECT_EQ(output(status), c.status);
    }

    // Paused: while playing, playerctl adds the time since it asked; while stopped it shows 0.
    TMprisState still = playing();
    // Paused, so the printed position is m_positionUs itself, with no time added by playerctl.
    still.status = QStringLiteral("Paused");
    server->setState(still);

    struct PositionCase {
        qint64 positionUs;
        std::string shown;
    };
    for (const PositionCase& c :
         std::vector<PositionCase>{{12'345'678, "12.345678"}, {0, "0.000000"}, {-5, "0.000000"}}) {
        SCOPED_TRACE(c.positionUs);
        m_positionUs = c.positionUs;
        const auto shown = playerctl({QStringLiteral("position")});
        EXPECT_TRUE(shown.ok()) << failure(shown);
        EXPECT_EQ(output(shown), c.shown);
    }
}

// Every property with its D-Bus type: clients read the id as an object path, the length as int64
// and the artists as a list.
TEST_F(MprisServer, PropertiesHaveTheirBusTypes) {
    const auto server = startServer();
    ASSERT_TRUE(server);
    // Expected back below as "x 7000000" under Position.
    m_positionUs = 7'000'000;
    QDBusConnection client = m_bus.connect(QStringLiteral("client"));

    std::map<QString, QString> root = getAll(client, kRootInterface);
    // Only checked for being a string list that holds audio/mpeg, then removed, so the rest of the
    // root properties compare exactly.
    EXPECT_TRUE(root[QStringLiteral("SupportedMimeTypes")].contains(QStringLiteral("audio/mpeg")))
        << str(root[QStringLiteral("SupportedMimeTypes")]);
    EXPECT_TRUE(root[QStringLiteral("SupportedMimeTypes")].startsWith(QStringLiteral("as [")));
    root.erase(QStringLiteral("SupportedMimeTypes"));
    // An exact comparison: any extra property, missing one or wrong type fails.
    EXPECT_EQ(describe(root), describe({
                                  {QStringLiteral("CanQuit"), QStringLiteral("b false")},
                                  {QStringLiteral("CanRaise"), QStringLiteral("b false")},
                                  {QStringLiteral("DesktopEntry"), QStringLiteral("s org.kazaguru.Kazaguru")},
                                  {QStringLiteral("HasTrackList"), QStringLiteral("b false")},
                                  {QStringLiteral("Identity"), QStringLiteral("s Kazaguru")},
                                  {QStringLiteral("SupportedUriSchemes"), QStringLiteral("as [file]")},
                              }));

    const std::map<QString, QString> player = getAll(client, kPlayerInterface);
    const auto bools = [](bool value) {
        return value ? QStringLiteral("b true") : QStringLiteral("b false");
    };
    // Metadata shows only "a{sv}" here, as typed() does not open containers; its contents are
    // checked through Get below.
    EXPECT_EQ(describe(player), describe({
                                    {QStringLiteral("CanControl"), bools(true)},
                                    {QStringLiteral("CanGoNext"), bools(true)},
                                    {QStringLiteral("CanGoPrevious"), bools(true)},
                                    {QStringLiteral("CanPause"), bools(true)},
                                    {QStringLiteral("CanPlay"), bools(true)},
                                    {QStringLiteral("CanSeek"), bools(true)},
                                    {QStringLiteral("LoopStatus"), QStringLiteral("s None")},
                                    {QStringLiteral("MaximumRate"), QStringLiteral("d 1")},
                                    {QStringLiteral("Metadata"), QStringLiteral("a{sv}")},
                                    {QStringLiteral("MinimumRate"), QStringLiteral("d 1")},
                                    {QStringLiteral("PlaybackStatus"), QStringLiteral("s Playing")},
                                    {QStringLiteral("Position"), QStringLiteral("x 7000000")},
                                    {QStringLiteral("Rate"), QStringLiteral("d 1")},
                                    {QStringLiteral("Shuffle"), bools(false)},
                                    {QStringLiteral("Volume"), QStringLiteral("d 1")},
                                }));

    const QDBusMessage reply = call(client, kPropertiesInterface, QStringLiteral("Get"),
                                    {kPlayerInterface, QStringLiteral("Metadata")});
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << str(reply.errorMessage());
    // Get wraps the value in a variant; unwrapping it leaves the a{sv} for typedMap.
    const QVariant metadata = reply.arguments().constFirst().value<QDBusVariant>().variant();
    EXPECT_EQ(describe(typedMap(metadata)),
              describe({
                  {QStringLiteral("mpris:length"), QStringLiteral("x 245000000")},
                  {QStringLiteral("mpris:trackid"), QStringLiteral("o /org/kazaguru/track/3")},
                  {QStringLiteral("xesam:artist"), QStringLiteral("as [風カルテット, Night Owls]")},
                  {QStringLiteral("xesam:title"), QStringLiteral("s 夜明けの歌")},
                  {QStringLiteral("xesam:url"), QStringLiteral("s file:///music/yoake.flac")},
              }));

    // Without a track the id is still there, as the path that means "no track".
    server->setState(TMprisState{});
    const QDBusMessage none = call(client, kPropertiesInterface, QStringLiteral("Get"),
                                   {kPlayerInterface, QStringLiteral("Metadata")});
    ASSERT_EQ(none.type(), QDBusMessage::ReplyMessage) << str(none.errorMessage());
    // The empty state's metadata must hold exactly one entry, the no-track path typed as an object
    // path.
    EXPECT_EQ(describe(typedMap(none.arguments().constFirst().value<QDBusVariant>().variant())),
              describe({{QStringLiteral("mpris:trackid"), QStringLiteral("o ") + TMprisServer::kNoTrack}}));
}

// One PropertiesChanged per setState that changes something, carrying exactly what changed; and
// Seeked with the new position.
TEST_F(MprisServer, SignalsCarryOnlyWhatChanged) {
    const auto server = startServer();
    ASSERT_TRUE(server);
    // A separate connection, so only signals that really cross the bus are heard.
    SignalLog heard(m_bus.connect(QStringLiteral("listener")));
    ASSERT_TRUE(heard.listen());

    struct Case {
        const char* what;
        std::function<void(TMprisState&)> change;
        std::map<QString, QString> changed; // empty: no signal at all
    };
    // The changes build on one state, case after case: "nothing" resends the same state,
    // "Whatever" maps to Stopped just as "Loading" did, so neither may signal, and CanGoNext,
    // false since its earlier case, comes back as true in the last one.
    const std::vector<Case> cases{
        {"paused",
         [](TMprisState& s) { s.status = QStringLiteral("Paused"); },
         {{QStringLiteral("PlaybackStatus"), QStringLiteral("s Paused")}}},
        {"nothing", [](TMprisState&) {}, {}},
        {"another title",
         [](TMprisState& s) { s.title = QStringLiteral("二番目"); },
         {{QStringLiteral("Metadata"), QStringLiteral("a{sv}")}}},
        {"cannot go next nor pause",
         [](TMprisState& s) {
             s.canGoNext = false;
             s.canPause = false;
         },
         {{QStringLiteral("CanGoNext"), QStringLiteral("b false")},
          {QStringLiteral("CanPause"), QStringLiteral("b false")}}},
        {"length unknown: no seeking",
         [](TMprisState& s) { s.lengthUs = 0; },
         {{QStringLiteral("CanSeek"), QStringLiteral("b false")},
          {QStringLiteral("Metadata"), QStringLiteral("a{sv}")}}},
        {"a status that does not exist",
         [](TMprisState& s) { s.status = QStringLiteral("Loading"); },
         {{QStringLiteral("PlaybackStatus"), QStringLiteral("s Stopped")}}},
        {"another that does not exist", [](TMprisState& s) { s.status = QStringLiteral("Whatever"); }, {}},
        {"previous gone, play and next back",
         [](TMprisState& s) {
             s.canGoPrevious = false;
             s.canPlay = false;
             s.canGoNext = true;
         },
         {{QStringLiteral("CanGoNext"), QStringLiteral("b true")},
          {QStringLiteral("CanGoPrevious"), QStringLiteral("b false")},
          {QStringLiteral("CanPlay"), QStringLiteral("b false")}}},
    };
    // Signals arrive in the order they were sent, so a stray one shows up in place of the next
    // expected one.
    size_t seen = 0;
    // Carried across the cases, so each change applies on top of the ones before it.
    TMprisState state = playing();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.change(state);
        server->setState(state);
        // A case expecting no signal does not wait; one sent anyway would be read in place of the
        // next case's signal and fail it.
        if (c.changed.empty()) continue;
        ASSERT_TRUE(waitUntil([&] { return heard.messages.size() > seen; }, kWaitMs));
        const QDBusMessage& signal = heard.messages.at(seen++);
        ASSERT_EQ(str(signal.member()), "PropertiesChanged");
        const QVariantList args = signal.arguments();
        // PropertiesChanged carries the interface, the changed values and the invalidated names;
        // every change must go with its value, none as merely invalidated.
        ASSERT_EQ(args.size(), 3);
        EXPECT_EQ(str(args.at(0).toString()), str(kPlayerInterface));
        EXPECT_EQ(describe(typedMap(args.at(1))), describe(c.changed));
        EXPECT_TRUE(args.at(2).toStringList().isEmpty());
    }

    // The last Metadata sent is the whole track, not the changed fields only.
    const auto lastMetadata =
        std::find_if(heard.messages.rbegin(), heard.messages.rend(), [](const QDBusMessage& m) {
            return m.arguments().size() > 1 &&
                   typedMap(m.arguments().at(1)).count(QStringLiteral("Metadata"));
        });
    ASSERT_NE(lastMetadata, heard.messages.rend());
    QVariantMap changed;
    lastMetadata->arguments().at(1).value<QDBusArgument>() >> changed;
    EXPECT_EQ(str(QStringList(keysOf(typedMap(changed.value(QStringLiteral("Metadata"))))).join(u',')),
              "mpris:trackid,xesam:artist,xesam:title,xesam:url");

    // 42 s must come back as Seeked with one int64, "x 42000000".
    server->seeked(42'000'000);
    ASSERT_TRUE(waitUntil([&] { return heard.messages.size() > seen; }, kWaitMs));
    const QDBusMessage& seeked = heard.messages.at(seen++);
    EXPECT_EQ(str(seeked.member()), "Seeked");
    EXPECT_EQ(str(seeked.arguments().isEmpty() ? QString() : typed(seeked.arguments().constFirst())),
              "x 42000000");
    // 100 ms more of the event loop to let late extra signals arrive before the count is compared.
    test::spinEventLoop(100);
    EXPECT_EQ(heard.messages.size(), seen) << "more signals than changes";
}

// Requests the player cannot serve: no effect, or an error reply where a client should learn that
// it failed; the server goes on answering. Sent raw, as no well-behaved tool would send some of them.
TEST_F(MprisServer, RequestsItCannotServeAreIgnoredOrRefused) {
    // Next, Play and Pause are not possible, and the Stop and Previous callbacks are removed
    // below, so each refusal case has a reason.
    TMprisState state = playing();
    state.canGoNext = false;
    state.canPlay = false;
    state.canPause = false;
    const auto server = startServer(state);
    ASSERT_TRUE(server);
    server->onStop = nullptr;
    server->onPrevious = nullptr;
    QDBusConnection client = m_bus.connect(QStringLiteral("client"));

    // The track id as an object path, the type SetPosition takes.
    const QVariant track = QVariant::fromValue(QDBusObjectPath(kTrack));
    // Expected for a request the player understands but cannot carry out: PlayPause with neither
    // play nor pause possible, a missing callback, and OpenUri.
    const QString notSupported = TMprisServer::kErrorNotSupported;
    // Expected from the bus layer when the arguments do not match the method's signature, or the
    // method does not exist.
    const QString unknownMethod = QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod");
    struct Case {
        const char* what;
        QString interface;
        QString method;
        QVariantList args;
        QString error; // empty: a normal reply
        QString call;  // what reached the player; empty: nothing
    };
    // Unavailable Next, Play and Pause, a SetPosition for another track, or below 0 or past the
    // length, get a normal reply and reach no callback; a position equal to the length still
    // reaches onSetPosition; Quit replies without effect.
    const std::vector<Case> cases{
        {"next while it cannot", kPlayerInterface, QStringLiteral("Next"), {}, {}, {}},
        {"play while it cannot", kPlayerInterface, QStringLiteral("Play"), {}, {}, {}},
        {"pause while it cannot", kPlayerInterface, QStringLiteral("Pause"), {}, {}, {}},
        {"play-pause while it cannot pause",
         kPlayerInterface,
         QStringLiteral("PlayPause"),
         {},
         notSupported,
         {}},
        {"previous without a callback", kPlayerInterface, QStringLiteral("Previous"), {}, notSupported, {}},
        {"stop without a callback", kPlayerInterface, QStringLiteral("Stop"), {}, notSupported, {}},
        {"open an address",
         kPlayerInterface,
         QStringLiteral("OpenUri"),
         {QStringLiteral("file:///etc/passwd")},
         notSupported,
         {}},
        {"position for another track",
         kPlayerInterface,
         QStringLiteral("SetPosition"),
         {QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/kazaguru/track/2"))),
          qlonglong(1'000'000)},
         {},
         {}},
        {"position before the start",
         kPlayerInterface,
         QStringLiteral("SetPosition"),
         {track, qlonglong(-1)},
         {},
         {}},
        {"position beyond the end",
         kPlayerInterface,
         QStringLiteral("SetPosition"),
         {track, qlonglong(kLengthUs + 1)},
         {},
         {}},
        {"position at the end",
         kPlayerInterface,
         QStringLiteral("SetPosition"),
         {track, qlonglong(kLengthUs)},
         {},
         QStringLiteral("set-position ") + kTrack + QStringLiteral(" 245000000")},
        {"position with the id as a string",
         kPlayerInterface,
         QStringLiteral("SetPosition"),
         {kTrack, qlonglong(1'000'000)},
         unknownMethod,
         {}},
        {"seek by text",
         kPlayerInterface,
         QStringLiteral("Seek"),
         {QStringLiteral("ten")},
         unknownMethod,
         {}},
        {"a method that does not exist", kPlayerInterface, QStringLiteral("Eject"), {}, unknownMethod, {}},
        {"quit", kRootInterface, QStringLiteral("Quit"), {}, {}, {}},
        {"set the volume",
         kPropertiesInterface,
         QStringLiteral("Set"),
         {kPlayerInterface, QStringLiteral("Volume"), QVariant::fromValue(QDBusVariant(0.5))},
         QStringLiteral("org.freedesktop.DBus.Error.PropertyReadOnly"),
         {}},
        {"get a property that does not exist",
         kPropertiesInterface,
         QStringLiteral("Get"),
         {kPlayerInterface, QStringLiteral("Colour")},
         QStringLiteral("org.freedesktop.DBus.Error.UnknownProperty"),
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_calls.log.clear();
        const QDBusMessage reply = call(client, c.interface, c.method, c.args);
        // A normal reply has an empty error name, matching the empty expectations.
        EXPECT_EQ(str(reply.errorName()), str(c.error)) << str(reply.errorMessage());
        EXPECT_EQ(str(m_calls.log.join(u',')), str(c.call));
    }

    // Without onSetPosition there is no seeking at all, not even with onSeek.
    server->onSetPosition = nullptr;
    m_calls.log.clear();
    // onSeek is still set, yet the Seek gets a normal reply and reaches no callback, and CanSeek
    // reads false.
    const QDBusMessage seek = call(client, kPlayerInterface, QStringLiteral("Seek"), {qlonglong(1'000'000)});
    EXPECT_EQ(seek.type(), QDBusMessage::ReplyMessage) << str(seek.errorMessage());
    EXPECT_TRUE(m_calls.log.isEmpty()) << str(m_calls.log.join(u','));
    const QDBusMessage canSeek = call(client, kPropertiesInterface, QStringLiteral("Get"),
                                      {kPlayerInterface, QStringLiteral("CanSeek")});
    ASSERT_EQ(canSeek.type(), QDBusMessage::ReplyMessage) << str(canSeek.errorMessage());
    EXPECT_EQ(str(typed(canSeek.arguments().constFirst().value<QDBusVariant>().variant())), "b false");
}

// Raise reaches the window only while there is one (CanRaise says so, read afresh each time);
// PlayPause with nothing to pause but a track to play plays, as a media key's first press.
TEST_F(MprisServer, RaiseNeedsAWindowAndPlayPauseFromNothingOpenPlays) {
    // Only canPlay is set, so there is nothing to pause.
    TMprisState waiting; // a list with tracks, nothing open yet
    waiting.canPlay = true;
    const auto server = startServer(waiting);
    ASSERT_TRUE(server);
    QDBusConnection client = m_bus.connect(QStringLiteral("client"));
    // canRaise captures this by reference and reads it on every Get, so changing it between cases
    // needs no setState.
    bool window = false;
    // CanRaise is true only with both a Raise callback and a window; Raise itself gets a normal
    // reply in every case, reaching the callback only in the last.
    const struct {
        const char* what;
        bool setRaise, window;
        QString call;
    } cases[] = {
        {"no raise at all", false, true, {}},
        {"no window", true, false, {}},
        {"a window", true, true, QStringLiteral("raise")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        server->onRaise =
            c.setRaise ? std::function<void()>([this] { m_calls.add(QStringLiteral("raise")); }) : nullptr;
        server->canRaise = [&window] { return window; };
        window = c.window;
        m_calls.log.clear();
        const QDBusMessage can = call(client, kPropertiesInterface, QStringLiteral("Get"),
                                      {kRootInterface, QStringLiteral("CanRaise")});
        ASSERT_EQ(can.type(), QDBusMessage::ReplyMessage) << str(can.errorMessage());
        EXPECT_EQ(str(typed(can.arguments().constFirst().value<QDBusVariant>().variant())),
                  c.call.isEmpty() ? "b false" : "b true");
        const QDBusMessage raised = call(client, kRootInterface, QStringLiteral("Raise"));
        EXPECT_EQ(raised.type(), QDBusMessage::ReplyMessage) << str(raised.errorMessage());
        EXPECT_EQ(str(m_calls.log.join(u',')), str(c.call));
    }

    m_calls.log.clear();
    // With canPause false but canPlay true, PlayPause reaches onPlayPause, unlike the refusal test
    // where neither was possible.
    const auto toggled = playerctl({QStringLiteral("play-pause")});
    EXPECT_TRUE(toggled.ok()) << failure(toggled);
    EXPECT_EQ(str(m_calls.log.join(u',')), "play-pause");
    m_calls.log.clear();
    const auto played = playerctl({QStringLiteral("play")});
    EXPECT_TRUE(played.ok()) << failure(played);
    EXPECT_EQ(str(m_calls.log.join(u',')), "play");
}

// The program's own MPRIS client on the same connection sees the server's track and hears its
// changes, unless it is told that name is its own.
TEST_F(MprisServer, OwnClientSeesTheTrackUnlessToldItIsItsOwn) {
    const auto server = startServer();
    ASSERT_TRUE(server);
    // Two clients on the program's connection: one given no name of its own sees every player,
    // this server included; the other, given the server's name, must skip it, and its handler
    // fails the test if it ever announces a track.
    TMprisPlayers everyone(programBus());
    TMprisPlayers mine(programBus(), server->serviceName());
    std::vector<TPlayerTrack> heard;
    everyone.setAnnouncementHandler([&](const TPlayerTrack& track) { heard.push_back(track); });
    mine.setAnnouncementHandler(
        [](const TPlayerTrack& track) { ADD_FAILURE() << "heard " << str(track.title); });

    const auto current = [&] {
        const auto track = everyone.currentTrack();
        return track ? track->title + QStringLiteral(" / ") + track->artist : QStringLiteral("(nothing)");
    };
    // The first client must find the track already there, read as title " / " artist.
    EXPECT_TRUE(waitUntil(
        [&] { return current() == QStringLiteral("夜明けの歌 / 風カルテット, Night Owls"); }, kWaitMs))
        << str(current());

    TMprisState next = playing();
    // A new track id, so the first client announces the change; heard.back() is the newest
    // announcement.
    next.trackId = QStringLiteral("/org/kazaguru/track/4");
    next.title = QStringLiteral("Second Wind");
    next.artist = QStringLiteral("Night Owls");
    server->setState(next);
    ASSERT_TRUE(waitUntil([&] { return !heard.empty(); }, kWaitMs));
    EXPECT_EQ(str(heard.back().title), "Second Wind");
    EXPECT_EQ(str(heard.back().artist), "Night Owls");
    EXPECT_EQ(str(current()), "Second Wind / Night Owls");
    // The client told the name is its own still has no track.
    EXPECT_FALSE(mine.currentTrack().has_value());
}

// A second instance cannot take the name while the first runs, and takes it once the first is gone;
// no bus, and a bus that dies, are no crash.
TEST_F(MprisServer, SecondInstanceAndMissingBusFailCleanly) {
    auto first = startServer();
    ASSERT_TRUE(first);
    {
        // A second server on the connection that already holds the name must fail to start and say
        // why.
        TMprisServer sameConnection(programBus());
        QString error;
        EXPECT_FALSE(sameConnection.start(&error));
        EXPECT_FALSE(error.isEmpty());
    }
    // Another connection cannot take the name while the first server holds it; the error must name
    // the service and say "taken".
    TMprisServer second(m_bus.connect(QStringLiteral("second instance")));
    QString error;
    EXPECT_FALSE(second.start(&error));
    EXPECT_TRUE(error.contains(kService) && error.contains(QStringLiteral("taken"))) << str(error);
    const auto status = playerctl({QStringLiteral("status")});
    EXPECT_EQ(output(status), "Playing") << "the first instance must keep answering: " << failure(status);

    // Destroying the first server gives the name up; start is retried every 50 ms until the bus
    // hands it over, and the second server's default state reads Stopped.
    first.reset();
    EXPECT_TRUE(waitUntil([&] { return second.start(&error); }, kWaitMs, 50)) << str(error);
    const auto taken = playerctl({QStringLiteral("status")});
    EXPECT_EQ(output(taken), "Stopped") << failure(taken);

    {
        // A socket path in an empty directory: nothing listens, so the connection stays
        // unconnected.
        QTemporaryDir nowhere;
        const QString name = QStringLiteral("kz-test-no-bus");
        QDBusConnection none = QDBusConnection::connectToBus(
            QStringLiteral("unix:path=") + nowhere.filePath(QStringLiteral("no-bus")), name);
        ASSERT_FALSE(none.isConnected());
        {
            // On a dead connection start fails with a reason, and setState and seeked must still
            // return without crashing.
            TMprisServer lonely(none);
            error.clear();
            EXPECT_FALSE(lonely.start(&error));
            EXPECT_FALSE(error.isEmpty());
            lonely.setState(playing());
            lonely.seeked(1);
        }
        // Removes the named connection from Qt's registry, so the name is not left behind for a
        // later test.
        QDBusConnection::disconnectFromBus(name);
    }

    // The bus dies under a running server; there is no assertion, only that setState and seeked
    // return.
    m_bus.kill();
    second.setState(playing());
    second.seeked(1);
}

} // namespace
} // namespace kz

#include "mprisserver_test.moc"
