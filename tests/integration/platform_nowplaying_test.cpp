// The desktop's now-playing sources against real peers: MPRIS 2 players (mpv with the mpv-mpris
// plug-in) on a private D-Bus session bus, and top-level windows that the test makes on a real Xvfb
// server, with and without a window manager's client list.
#include "platform/mprisplayers.h"
#include "platform/mprisserver.h"
#include "platform/x11windows.h"
#include "support/dbus_session.h"
#include "support/mpv_player.h"
#include "support/peers.h"
#include "support/xvfb.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace kz {
namespace {

using test::DbusSession;
using test::MpvPlayer;
using test::waitUntil;
using test::XvfbServer;

constexpr int kWaitMs = 5000;
const QString kPlayerPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");

std::string str(const QString& text) {
    return text.toStdString();
}

QString describe(const std::optional<TPlayerTrack>& track) {
    return track ? track->title + QStringLiteral(" / ") + track->artist : QStringLiteral("(nothing)");
}

// ---------------------------------------------------------------------------------------------------
// MPRIS players
// ---------------------------------------------------------------------------------------------------

struct Track {
    QString title;
    QString artist;
    QString path;
    QString text() const { return title + QStringLiteral(" / ") + artist; }
};

// Every announcement a handler got, and whether each came on the main thread.
struct Heard {
    std::vector<TPlayerTrack> tracks;
    bool offMainThread = false;
    std::function<void(const TPlayerTrack&)> handler() {
        return [this](const TPlayerTrack& track) {
            tracks.push_back(track);
            offMainThread |= QThread::currentThread() != QCoreApplication::instance()->thread();
        };
    }
    bool has(const QString& title) const {
        return std::any_of(tracks.begin(), tracks.end(),
                           [&](const TPlayerTrack& t) { return t.title == title; });
    }
};

class MprisPlayers : public ::testing::Test {
protected:
    // The tagged files are made once: ffmpeg takes the time.
    static void SetUpTestSuite() {
        s_dir = new QTemporaryDir;
        for (Track* track : {&s_dawn, &s_second, &s_coda}) {
            track->path = s_dir->filePath(track->title.toUtf8().toHex() + QStringLiteral(".flac"));
            MpvPlayer::makeTaggedAudio(track->path, track->title, track->artist);
        }
    }
    static void TearDownTestSuite() {
        delete s_dir;
        s_dir = nullptr;
    }

    void SetUp() override {
        ASSERT_FALSE(MpvPlayer::pluginPath().isEmpty()) << "the mpv-mpris package is not installed";
        ASSERT_TRUE(m_bus.start()) << str(m_bus.errorText());
    }

    // The program's connection to the test's bus.
    QDBusConnection programBus() { return m_bus.connect(QStringLiteral("program")); }

    // An mpv on the bus with its player name, or a test failure and nothing.
    std::unique_ptr<MpvPlayer> startPlayer(const Track& track, bool paused = false) {
        auto player = std::make_unique<MpvPlayer>(m_bus.address());
        if (player->start({track.path}, paused) && player->waitForBusName()) return player;
        ADD_FAILURE() << str(player->errorText());
        return nullptr;
    }

    static inline QTemporaryDir* s_dir = nullptr;
    static inline Track s_dawn{QStringLiteral("夜明けの歌"), QStringLiteral("Kaze Quartet"), {}};
    static inline Track s_second{QStringLiteral("Second Wind"), QStringLiteral("Night Owls"), {}};
    static inline Track s_coda{QStringLiteral("Coda"), QStringLiteral("Solo Voice"), {}};

    DbusSession m_bus;
};

// The path of a player that starts after the program: found when its name appears, its track change
// announced with tags from the file (on the main thread) and reflected by currentTrack(), gone when
// the player is killed.
TEST_F(MprisPlayers, FollowsAPlayerFromAppearingThroughATrackChangeToVanishing) {
    TMprisPlayers players(programBus());
    Heard heard;
    players.setAnnouncementHandler(heard.handler());
    EXPECT_EQ(str(describe(players.currentTrack())), "(nothing)");

    const auto mpv = startPlayer(s_dawn);
    ASSERT_TRUE(mpv);
    EXPECT_TRUE(waitUntil([&] { return describe(players.currentTrack()) == s_dawn.text(); }, kWaitMs))
        << str(describe(players.currentTrack()));

    ASSERT_TRUE(mpv->loadFile(s_second.path)) << str(mpv->errorText());
    ASSERT_TRUE(waitUntil([&] { return heard.has(s_second.title); }, kWaitMs))
        << "no announcement of the new track";
    const auto announced = std::find_if(heard.tracks.begin(), heard.tracks.end(),
                                        [&](const TPlayerTrack& t) { return t.title == s_second.title; });
    EXPECT_EQ(str(announced->artist), str(s_second.artist));
    EXPECT_FALSE(heard.offMainThread);
    EXPECT_EQ(str(describe(players.currentTrack())), str(s_second.text()));

    mpv->kill();
    EXPECT_TRUE(waitUntil([&] { return !players.currentTrack(); }, kWaitMs))
        << "a vanished player is still reported: " << str(describe(players.currentTrack()));
}

// A paused player that was there first loses against one that plays, and takes over when that one
// is gone: "playing" counts before "first".
TEST_F(MprisPlayers, PlayingPlayerIsPreferredOverAnEarlierPausedOne) {
    TMprisPlayers players(programBus());
    const auto paused = startPlayer(s_dawn, /*paused=*/true);
    ASSERT_TRUE(paused);
    ASSERT_TRUE(waitUntil([&] { return describe(players.currentTrack()) == s_dawn.text(); }, kWaitMs))
        << "a paused player with a track should be reported while it is the only one";

    const auto playing = startPlayer(s_second);
    ASSERT_TRUE(playing);
    EXPECT_TRUE(waitUntil([&] { return describe(players.currentTrack()) == s_second.text(); }, kWaitMs))
        << str(describe(players.currentTrack()));

    playing->kill();
    EXPECT_TRUE(waitUntil([&] { return describe(players.currentTrack()) == s_dawn.text(); }, kWaitMs))
        << str(describe(players.currentTrack()));
}

// Players already on the bus are found through the bus's name list. One of them is stopped
// (SIGSTOP) and never answers: currentTrack() must neither wait for it nor hide the other player.
// The stuck one is paused, so signals it sent just before it stopped change nothing.
TEST_F(MprisPlayers, StuckPlayerDoesNotHoldUpTheCaller) {
    const auto stuck = startPlayer(s_dawn, /*paused=*/true);
    const auto other = startPlayer(s_second);
    ASSERT_TRUE(stuck && other);
    stuck->freeze();

    TMprisPlayers players(programBus());
    qint64 slowestCallMs = 0;
    const auto timedCurrent = [&] {
        QElapsedTimer clock;
        clock.start();
        const QString text = describe(players.currentTrack());
        slowestCallMs = std::max(slowestCallMs, clock.elapsed());
        return text;
    };
    EXPECT_TRUE(waitUntil([&] { return timedCurrent() == s_second.text(); }, 3000)) << str(timedCurrent());
    EXPECT_LT(slowestCallMs, 500) << "currentTrack() waited for a player"; // a wait lasts its 1 s time-out
}

// The program's own player name is neither reported nor heard, while other players are.
TEST_F(MprisPlayers, OwnPlayerIsNeitherReportedNorHeard) {
    const auto own = startPlayer(s_dawn);
    const auto other = startPlayer(s_second, /*paused=*/true);
    ASSERT_TRUE(own && other);
    TMprisPlayers mine(programBus(), own->busName());
    TMprisPlayers everyone(programBus());
    Heard heardMine;
    Heard heardByEveryone;
    mine.setAnnouncementHandler(heardMine.handler());
    everyone.setAnnouncementHandler(heardByEveryone.handler());

    EXPECT_TRUE(waitUntil(
        [&] {
            return describe(everyone.currentTrack()) == s_dawn.text() &&
                   describe(mine.currentTrack()) == s_second.text();
        },
        kWaitMs))
        << "everyone: " << str(describe(everyone.currentTrack()))
        << ", mine: " << str(describe(mine.currentTrack()));

    // Both objects share the connection, so the signal reaches them in the same dispatch.
    ASSERT_TRUE(own->loadFile(s_coda.path)) << str(own->errorText());
    ASSERT_TRUE(waitUntil([&] { return heardByEveryone.has(s_coda.title); }, kWaitMs));
    EXPECT_FALSE(heardMine.has(s_coda.title));
    EXPECT_EQ(str(describe(mine.currentTrack())), str(s_second.text()));
}

// The player filter by bus-name parts, with a playing browser beside two paused mpv players. A
// browser's media session is stood in for by the program's own MPRIS player under a Firefox-like
// name, since mpv-mpris always names itself "mpv" (or "mpv.instance<PID>" after the first).
// Without a filter the browser does not count, although it plays; named, it is the one read; a
// part matches anywhere in the name.
TEST_F(MprisPlayers, PlayerFilterPicksPlayersByBusNameParts) {
    TMprisServer browser(m_bus.connect(QStringLiteral("browser")), QStringLiteral("firefox.instance_1_42"));
    QString error;
    ASSERT_TRUE(browser.start(&error)) << str(error);
    TMprisState playing;
    playing.status = QStringLiteral("Playing");
    playing.trackId = QStringLiteral("/org/example/track/1");
    playing.title = QStringLiteral("猫の動画");
    playing.artist = QStringLiteral("Tube");
    browser.setState(playing);
    const auto first = startPlayer(s_dawn, /*paused=*/true);
    const auto second = startPlayer(s_coda, /*paused=*/true);
    ASSERT_TRUE(first && second);
    ASSERT_TRUE(second->busName().contains(QStringLiteral(".instance"))) << str(second->busName());

    TMprisPlayers players(programBus());
    const QString browserText = playing.title + QStringLiteral(" / ") + playing.artist;
    const struct {
        QStringList parts;
        QString reads;
    } cases[] = {
        {{}, s_dawn.text()},
        {{QStringLiteral(" Firefox ")}, browserText},
        {{QStringLiteral("chromium"), QStringLiteral("mpv.instance")}, s_coda.text()},
        {{QStringLiteral("vlc")}, QStringLiteral("(nothing)")},
    };
    for (const auto& c : cases) {
        players.setPlayerFilter(c.parts);
        EXPECT_TRUE(waitUntil([&] { return describe(players.currentTrack()) == c.reads; }, kWaitMs))
            << str(c.parts.join(u',')) << ": " << str(describe(players.currentTrack()));
    }
}

// No bus at all, and a bus that dies under a known player (no farewell signals): nothing, and no
// crash.
TEST_F(MprisPlayers, NoBusOrALostBusGivesNothing) {
    {
        QTemporaryDir nowhere;
        const QString name = QStringLiteral("kz-test-no-bus");
        QDBusConnection none = QDBusConnection::connectToBus(
            QStringLiteral("unix:path=") + nowhere.filePath(QStringLiteral("no-bus")), name);
        ASSERT_FALSE(none.isConnected());
        {
            TMprisPlayers players(none);
            players.setAnnouncementHandler([](const TPlayerTrack&) {});
            EXPECT_EQ(str(describe(players.currentTrack())), "(nothing)");
        }
        QDBusConnection::disconnectFromBus(name);
    }

    const auto mpv = startPlayer(s_dawn);
    ASSERT_TRUE(mpv);
    TMprisPlayers players(programBus());
    ASSERT_TRUE(waitUntil([&] { return describe(players.currentTrack()) == s_dawn.text(); }, kWaitMs));
    m_bus.kill();
    EXPECT_TRUE(waitUntil([&] { return !players.currentTrack(); }, kWaitMs))
        << "still reported after the bus went away: " << str(describe(players.currentTrack()));
}

// A player owning an MPRIS name that sends what it should not, and a sender that owns none. Sent in
// this order from one connection: each line is ignored, or announced as `heard` says.
TEST_F(MprisPlayers, MisbehavingSendersAreIgnoredOrBounded) {
    TMprisPlayers players(programBus());
    Heard heard;
    players.setAnnouncementHandler(heard.handler());
    QDBusConnection rogue = m_bus.connect(QStringLiteral("rogue"));
    QDBusConnection stranger = m_bus.connect(QStringLiteral("stranger"));
    ASSERT_TRUE(rogue.isConnected() && stranger.isConnected());
    ASSERT_TRUE(rogue.registerService(QStringLiteral("org.mpris.MediaPlayer2.rogue")));

    const auto emitFrom = [](QDBusConnection& bus, const QVariant& metadata,
                             const QString& interface = kPlayerInterface, const QString& path = kPlayerPath) {
        QDBusMessage signal = QDBusMessage::createSignal(
            path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"));
        signal << interface << QVariantMap{{QStringLiteral("Metadata"), metadata}} << QStringList();
        return bus.send(signal);
    };
    const auto meta = [](const QVariant& title, const QVariant& artist = {}) {
        QVariantMap map{{QStringLiteral("xesam:title"), title}};
        if (artist.isValid()) map.insert(QStringLiteral("xesam:artist"), artist);
        return QVariant(map);
    };

    // The program learns who owns the name asynchronously: the rogue repeats itself until heard.
    int round = 0;
    ASSERT_TRUE(waitUntil(
        [&] {
            if (!heard.tracks.empty()) return true;
            emitFrom(rogue, meta(QStringLiteral("ready %1").arg(++round)));
            return false;
        },
        kWaitMs, 100));

    heard.tracks.clear();
    // A sender that owns no player name; the call after the signal makes sure the bus has passed
    // the signal on before anything the rogue sends next.
    emitFrom(stranger, meta(QStringLiteral("from a stranger")));
    stranger.call(QDBusMessage::createMethodCall(
                      QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                      QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId")),
                  QDBus::BlockWithGui, 2000);

    const QString emoji = QStringLiteral("\U0001F3B5");
    struct Case {
        const char* what;
        QVariant metadata;
        QString interface;
        QString path;
        std::optional<TPlayerTrack> heard;
    };
    const std::vector<Case> cases{
        {"another interface",
         meta(QStringLiteral("root")),
         QStringLiteral("org.mpris.MediaPlayer2"),
         kPlayerPath,
         {}},
        {"another path",
         meta(QStringLiteral("elsewhere")),
         kPlayerInterface,
         kPlayerPath + QStringLiteral("/x"),
         {}},
        {"huge title, two artists",
         meta(QString(100000, u'x'), QStringList{QStringLiteral("A"), QStringLiteral("B")}), kPlayerInterface,
         kPlayerPath, TPlayerTrack{QString(1023, u'x'), QStringLiteral("A, B")}},
        {"a pair of surrogates cut at the cap", meta(QString(1022, u'y') + emoji), kPlayerInterface,
         kPlayerPath, TPlayerTrack{QString(1022, u'y'), {}}},
        {"artist as one string", meta(QStringLiteral("single"), QStringLiteral("Solo")), kPlayerInterface,
         kPlayerPath, TPlayerTrack{QStringLiteral("single"), QStringLiteral("Solo")}},
        {"title of the wrong type", meta(42, QStringList{QStringLiteral("Typed")}), kPlayerInterface,
         kPlayerPath, TPlayerTrack{{}, QStringLiteral("Typed")}},
        {"metadata that is no map", QVariant(QStringLiteral("not a map")), kPlayerInterface, kPlayerPath,
         TPlayerTrack{}},
        {"the end", meta(QStringLiteral("the end")), kPlayerInterface, kPlayerPath,
         TPlayerTrack{QStringLiteral("the end"), {}}},
    };
    for (const Case& c : cases)
        ASSERT_TRUE(emitFrom(rogue, c.metadata, c.interface, c.path)) << c.what;
    ASSERT_TRUE(waitUntil([&] { return heard.has(QStringLiteral("the end")); }, kWaitMs));

    std::vector<TPlayerTrack> got;
    std::copy_if(heard.tracks.begin(), heard.tracks.end(), std::back_inserter(got),
                 [](const TPlayerTrack& t) { return !t.title.startsWith(QStringLiteral("ready ")); });
    std::vector<std::pair<std::string, TPlayerTrack>> expected;
    for (const Case& c : cases)
        if (c.heard) expected.emplace_back(c.what, *c.heard);
    ASSERT_EQ(got.size(), expected.size())
        << "first heard: " << str(got.empty() ? QString() : got.front().title.left(40));
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(expected[i].first);
        EXPECT_EQ(str(got[i].title), str(expected[i].second.title));
        EXPECT_EQ(str(got[i].artist), str(expected[i].second.artist));
    }
}

// ---------------------------------------------------------------------------------------------------
// X11 windows
// ---------------------------------------------------------------------------------------------------

// Sets DISPLAY (or unsets it for an empty value) and puts the old value back at the end.
class ScopedDisplay {
public:
    explicit ScopedDisplay(const QString& display)
        : m_old(qgetenv("DISPLAY")), m_had(qEnvironmentVariableIsSet("DISPLAY")) {
        set(display);
    }
    ~ScopedDisplay() {
        if (m_had)
            qputenv("DISPLAY", m_old);
        else
            qunsetenv("DISPLAY");
    }
    void set(const QString& display) {
        if (display.isEmpty())
            qunsetenv("DISPLAY");
        else
            qputenv("DISPLAY", display.toUtf8());
    }

private:
    QByteArray m_old;
    bool m_had;
};

// The test's own X client: makes top-level windows as programs do, and publishes the client list
// as a window manager would.
class XClient {
public:
    struct Window {
        QByteArray wmClass;   // "instance\0class\0"
        QByteArray netWmName; // UTF-8; empty: not set
        QByteArray wmName;    // Latin-1; empty: not set
        bool mapped = true;
    };

    explicit XClient(const QString& display) {
        int screenNumber = 0;
        m_c = xcb_connect(display.toUtf8().constData(), &screenNumber);
        if (xcb_connection_has_error(m_c)) return;
        auto screens = xcb_setup_roots_iterator(xcb_get_setup(m_c));
        for (int i = 0; i < screenNumber; ++i)
            xcb_screen_next(&screens);
        m_root = screens.data->root;
        m_utf8 = atom("UTF8_STRING");
        m_netWmName = atom("_NET_WM_NAME");
        m_clientList = atom("_NET_CLIENT_LIST");
    }
    ~XClient() { xcb_disconnect(m_c); }
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;

    bool ok() const { return xcb_connection_has_error(m_c) == 0; }

    xcb_window_t create(const Window& w) {
        const xcb_window_t id = xcb_generate_id(m_c);
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, id, m_root, 0, 0, 100, 50, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        setProperty(id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, w.wmClass);
        if (!w.netWmName.isEmpty()) setProperty(id, m_netWmName, m_utf8, w.netWmName);
        if (!w.wmName.isEmpty()) setProperty(id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, w.wmName);
        if (w.mapped) xcb_map_window(m_c, id);
        sync();
        return id;
    }

    void setClientList(const std::vector<xcb_window_t>& windows) {
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, m_root, m_clientList, XCB_ATOM_WINDOW, 32,
                            uint32_t(windows.size()), windows.data());
        sync();
    }

private:
    xcb_atom_t atom(const char* name) {
        xcb_intern_atom_reply_t* reply =
            xcb_intern_atom_reply(m_c, xcb_intern_atom(m_c, 0, uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return result;
    }
    void setProperty(xcb_window_t window, xcb_atom_t property, xcb_atom_t type, const QByteArray& value) {
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, window, property, type, 8, uint32_t(value.size()),
                            value.constData());
    }
    // A round trip: the server has handled everything sent before when it answers.
    void sync() { std::free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr)); }

    xcb_connection_t* m_c = nullptr;
    xcb_window_t m_root = XCB_NONE;
    xcb_atom_t m_utf8 = XCB_ATOM_NONE;
    xcb_atom_t m_netWmName = XCB_ATOM_NONE;
    xcb_atom_t m_clientList = XCB_ATOM_NONE;
};

const QString kPlayerTitle = QStringLiteral("夜明けの歌 - KzPlayer");
const QString kOldAmpTitle = QStringLiteral("Café Ölmühle - OldAmp");

class X11Windows : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_server.start()) << str(m_server.errorText());
        m_display = std::make_unique<ScopedDisplay>(m_server.display());
        ASSERT_TRUE(makeDesktop());
    }

    // A desktop without a window manager: a player with a UTF-8 title (and a different legacy one),
    // an old player with a Latin-1 WM_NAME only, one with a title longer than the cap, and an
    // unmapped helper window.
    bool makeDesktop() {
        m_client = std::make_unique<XClient>(m_server.display());
        if (!m_client->ok()) return false;
        player =
            m_client->create({QByteArray("kzplayer\0KzPlayer\0", 18), kPlayerTitle.toUtf8(), "legacy title"});
        oldAmp = m_client->create({QByteArray("oldamp\0OldAmp\0", 14), {}, kOldAmpTitle.toLatin1()});
        m_client->create({QByteArray("longtitle\0LongTitle\0", 20), QString(2000, u'あ').toUtf8(), {}});
        helper = m_client->create({QByteArray("helper\0Helper\0", 14), {}, "helper", /*mapped=*/false});
        return m_client->ok();
    }

    XvfbServer m_server;
    std::unique_ptr<ScopedDisplay> m_display;
    std::unique_ptr<XClient> m_client;
    xcb_window_t player = XCB_NONE;
    xcb_window_t oldAmp = XCB_NONE;
    xcb_window_t helper = XCB_NONE;
};

struct ClassCase {
    const char* className;
    std::optional<QString> title;
};

std::string titleOf(IWindowTitles& windows, const char* className) {
    return str(windows.titleOfClass(QString::fromUtf8(className)).value_or(QStringLiteral("(nothing)")));
}

void expectTitles(IWindowTitles& windows, const std::vector<ClassCase>& cases) {
    for (const ClassCase& c : cases) {
        SCOPED_TRACE(c.className);
        const std::optional<QString> title = windows.titleOfClass(QString::fromUtf8(c.className));
        EXPECT_EQ(title.has_value(), c.title.has_value())
            << str(title.value_or(QStringLiteral("(nothing)")).left(60));
        if (title && c.title) {
            EXPECT_EQ(str(*title), str(*c.title));
        }
    }
}

// Without a window manager the root's mapped children are the windows.
TEST_F(X11Windows, FindsAWindowByEitherClassPartWithoutCase) {
    TX11Windows windows;
    expectTitles(windows, {
                              {"kzplayer", kPlayerTitle},
                              {"KzPlayer", kPlayerTitle},
                              {"KZPLAYER", kPlayerTitle},
                              {"oldamp", kOldAmpTitle},
                              {"OLDAMP", kOldAmpTitle},
                              {"LongTitle", QString(TX11Windows::kMaxTitleLength, u'あ')},
                              {"kzplay", std::nullopt},
                              {"unknown", std::nullopt},
                              {"helper", std::nullopt},
                              {"", std::nullopt},
                          });
}

// With a window manager its client list is what counts: an unlisted window is not a client, a listed
// unmapped one (minimised, say) is.
TEST_F(X11Windows, ClientListOfAWindowManagerIsWhatCounts) {
    m_client->setClientList({oldAmp, helper});
    TX11Windows windows;
    expectTitles(windows, {
                              {"kzplayer", std::nullopt},
                              {"oldamp", kOldAmpTitle},
                              {"helper", QStringLiteral("helper")},
                          });
}

TEST_F(X11Windows, WithoutAnXServerGivesNothing) {
    for (const char* display : {"", ":65432"}) {
        SCOPED_TRACE(display);
        m_display->set(QString::fromLatin1(display));
        TX11Windows windows;
        EXPECT_EQ(titleOf(windows, "kzplayer"), "(nothing)");
    }
}

// The X server dies under an open connection: nothing, and no crash; once it is back, a new
// connection is made, but not before the retry interval has passed.
TEST_F(X11Windows, LostServerGivesNothingAndIsTriedAgainLater) {
    TX11Windows eager(std::chrono::milliseconds(0));
    TX11Windows patient;
    ASSERT_EQ(titleOf(eager, "kzplayer"), str(kPlayerTitle));
    ASSERT_EQ(titleOf(patient, "kzplayer"), str(kPlayerTitle));

    const QString display = m_server.display();
    m_client.reset();
    m_server.kill();
    for (int call = 0; call < 2; ++call) {
        EXPECT_EQ(titleOf(eager, "kzplayer"), "(nothing)");
        EXPECT_EQ(titleOf(patient, "kzplayer"), "(nothing)");
    }

    ASSERT_TRUE(m_server.start()) << str(m_server.errorText());
    ASSERT_EQ(str(m_server.display()), str(display));
    ASSERT_TRUE(makeDesktop());
    EXPECT_EQ(titleOf(eager, "kzplayer"), str(kPlayerTitle));
    EXPECT_EQ(titleOf(patient, "kzplayer"), "(nothing)") << "tried again before 10 s";
}

} // namespace
} // namespace kz
