/*
 * Drives TNowPlaying through its timer handler with a scripted desktop, checking how each metadata
 * source fills the title field and what the sender is asked to send. DesktopSeen stands in for
 * both platform interfaces: it returns the track and window titles a test sets, records the window
 * classes asked for and the player filters handed over, and keeps the announcement handler so
 * tests can fire announcements. The fixture replaces the sender's Target so each send attempt
 * records its song and then sends nothing. poll() runs one timer tick and returns the field's
 * text.
 */
#include "metadata/nowplaying.h"

#include "broadcast/broadcaster.h"
#include "core/dialogs.h"
#include "metadata/metadatasender.h"
#include "metadata/titletext.h"
#include "settings/controlmodel.h"
#include "settings/messages.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace kz {
namespace {

std::string str(const QString& text) {
    return text.toStdString();
}

// What the desktop reports, set by each test.
struct DesktopSeen : IMediaPlayers, IWindowTitles {
    std::function<void(const TPlayerTrack&)> announce;
    std::optional<TPlayerTrack> playing;
    // titleOfClass lower-cases the class before looking it up, so keys must be stored lower-case
    // and the configured class may use any case.
    std::map<QString, QString> windows; // lower-cased class → title
    QStringList classesAsked;

    void setAnnouncementHandler(std::function<void(const TPlayerTrack&)> handler) override {
        announce = std::move(handler);
    }
    std::optional<TPlayerTrack> currentTrack() override { return playing; }
    // Each call adds one entry with the parts joined by |, so a test can count how many times a
    // list was handed over.
    void setPlayerFilter(const QStringList& parts) override { filters << parts.join(u'|'); }
    QStringList filters;
    std::optional<QString> titleOfClass(const QString& className) override {
        classesAsked << className;
        const auto it = windows.find(className.toLower());
        return it == windows.end() ? std::nullopt : std::optional<QString>(it->second);
    }
};

class NowPlayingTest : public ::testing::Test {
protected:
    NowPlayingTest() {
        // The same object serves as both the player and the window-title interface.
        nowPlaying.setPlatform(&desktop, &desktop);
        // The titles asked to go out, as the real sender reads them; it sends nothing.
        sender.Target = [this]() -> std::optional<TMetadataTarget> {
            // The song is read when the sender asks for a target, so sent holds one entry per send
            // attempt, in order.
            sent << sender.songAsked();
            return std::nullopt;
        };
    }
    void select(int source) { f.SelectMetaSource.setItemIndex(source); }
    QString poll() {
        nowPlaying.Timer3Timer();
        return f.EditMetaData.text();
    }
    QString writeFile(const QByteArray& bytes) {
        // Each call writes a new numbered file, so earlier paths stay valid and no test rereads a
        // file it has overwritten.
        const QString path = dir.filePath(QStringLiteral("title-%1.txt").arg(++files));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // Members are built in declaration order; broadcaster, sender and nowPlaying take references
    // to members above them, so this order must be kept.
    TControlModel model;
    TMainForm& f = model.Form1;
    TMessages messages;
    TScriptedDialogs dialogs;
    TBroadcaster broadcaster{model, messages, dialogs};
    DesktopSeen desktop;
    TMetadataSender sender{model, broadcaster};
    TNowPlaying nowPlaying{model, messages, dialogs, broadcaster, sender};
    QStringList sent;
    QTemporaryDir dir;
    int files = 0;
};

TEST_F(NowPlayingTest, EachSourceFillsTheFieldAsArtistDashTitle) {
    nowPlaying.InternalTrack = [] {
        return std::optional<TPlayerTrack>({QStringLiteral("Song"), QStringLiteral("Band")});
    };
    select(msInternal);
    // The internal source formats artist, a dash and title: "Band - Song".
    EXPECT_EQ(poll(), QStringLiteral("Band - Song"));

    select(msMessenger);
    // The messenger source shows nothing until the announcement handler fires; a later
    // MessengerMessage replaces the announced track.
    EXPECT_EQ(poll(), QString()) << "nothing announced yet";
    desktop.announce({QStringLiteral("曲"), QStringLiteral("歌手, Guest")});
    EXPECT_EQ(poll(), QStringLiteral("歌手, Guest - 曲"));
    EXPECT_TRUE(nowPlaying.MessengerMessage(QStringLiteral("\\0Music\\01\\0x\\0Later\\0Other\\0")));
    EXPECT_EQ(poll(), QStringLiteral("Other - Later"));

    select(msWindowTitle);
    desktop.windows[QStringLiteral("winamp v1.x")] = QStringLiteral("1. Band - Song - Winamp");
    // With no window class set, no window is queried at all. Once a class is set, the lower-cased
    // key matches it and the trailing line break is dropped.
    EXPECT_EQ(poll(), QString()) << "no window class named: no window is looked for";
    EXPECT_TRUE(desktop.classesAsked.isEmpty()) << str(desktop.classesAsked.join(u','));
    f.EditMetaWindowClass.setText(QStringLiteral("Audacious"));
    desktop.windows[QStringLiteral("audacious")] = QStringLiteral("Band - Song\n");
    EXPECT_EQ(poll(), QStringLiteral("Band - Song"));

    select(msPlayer);
    EXPECT_EQ(poll(), QString()) << "no player on the bus";
    desktop.playing = TPlayerTrack{QStringLiteral("Tune"), QStringLiteral("Player")};
    EXPECT_EQ(poll(), QStringLiteral("Player - Tune"));
    desktop.playing = TPlayerTrack{QStringLiteral("Untagged"), QString()};
    // Without an artist, the title is shown alone with no dash.
    EXPECT_EQ(poll(), QStringLiteral("Untagged")) << "no artist: no dash";

    select(msCustom);
    model.CustomMetaDataDlg.RadioWindowClass.setChecked(true);
    model.CustomMetaDataDlg.EditWindowClass.setText(QStringLiteral("MPV"));
    desktop.windows[QStringLiteral("mpv")] = QStringLiteral("song.flac - mpv");
    // The custom source in window-class mode shows the window title exactly as it is, without
    // splitting it into artist and title.
    EXPECT_EQ(poll(), QStringLiteral("song.flac - mpv"));
}

TEST_F(NowPlayingTest, TheManualSourceKeepsTheDjsTextAndAutoSendFollowsChangesOnly) {
    select(msPlayer);
    desktop.playing = TPlayerTrack{QStringLiteral("One"), QStringLiteral("A")};
    poll();
    poll();
    desktop.playing = TPlayerTrack{QStringLiteral("Two"), QStringLiteral("A")};
    poll();
    // Two polls of the same track send once; a changed track sends again.
    EXPECT_EQ(sent, (QStringList{QStringLiteral("A - One"), QStringLiteral("A - Two")}));

    // With automatic sending off, the field still follows the player but nothing is sent.
    f.ButtonSendMetaAuto.setDown(false);
    desktop.playing = TPlayerTrack{QStringLiteral("Three"), QStringLiteral("A")};
    EXPECT_EQ(poll(), QStringLiteral("A - Three"));
    EXPECT_EQ(sent.size(), 2) << "nothing goes out with automatic sending off";

    select(msManual);
    f.EditMetaData.setText(QStringLiteral("Live talk"));
    desktop.playing = TPlayerTrack{QStringLiteral("Four"), QStringLiteral("A")};
    // The manual source keeps the DJ's text even though the player moved on.
    EXPECT_EQ(poll(), QStringLiteral("Live talk"));
}

TEST_F(NowPlayingTest, ASocketErrorOrTheOpenCustomDialogEmptiesTheReading) {
    select(msCustom);
    model.CustomMetaDataDlg.RadioFile.setChecked(true);
    model.CustomMetaDataDlg.EditFile.setText(writeFile("Title"));
    EXPECT_EQ(poll(), QStringLiteral("Title"));
    nowPlaying.CustomDialogShown = true;
    // While the custom dialog is open the reading is empty, and it returns once the dialog closes;
    // a seen socket error also empties it.
    EXPECT_EQ(poll(), QString());
    nowPlaying.CustomDialogShown = false;
    EXPECT_EQ(poll(), QStringLiteral("Title"));
    broadcaster.SocketErrorSeen = true;
    EXPECT_EQ(poll(), QString());
}

TEST_F(NowPlayingTest, TheCustomFileIsReadAsOneTitleLine) {
    struct Case {
        const char* what;
        QByteArray bytes;
        QString expected;
    };
    // CR LF is removed, lines separated by LF are joined with " / ", every trailing break is
    // dropped, Shift_JIS and UTF-8 with a byte-order mark are both decoded, and an empty file
    // gives an empty title.
    const Case cases[] = {
        {"one line with CR LF", "Band - Song\r\n", QStringLiteral("Band - Song")},
        {"two LF lines joined as one", "Band\nSong\n", QStringLiteral("Band / Song")},
        {"no final break", "Band - Song", QStringLiteral("Band - Song")},
        {"every trailing break goes", "Song\r\n\r\n", QStringLiteral("Song")},
        {"Shift_JIS", QByteArray("\x8b\xc8\x96\xbc"), QStringLiteral("曲名")},
        {"UTF-8 with a byte-order mark", QByteArray("\xef\xbb\xbf\xe6\x9b\xb2"), QStringLiteral("曲")},
        {"empty", QByteArray(), QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TNowPlaying::ReadCustomFile(writeFile(c.bytes)), c.expected) << c.what;

    // A file four times kMaxCustomFileBytes long gives exactly kMaxTitleChars characters.
    const QString big = TNowPlaying::ReadCustomFile(writeFile(QByteArray(kMaxCustomFileBytes * 4, 'x')));
    EXPECT_EQ(big.size(), kMaxTitleChars) << "a huge file is read only as far as the cap";

    // A folder, a missing file and an empty path each give an empty string rather than an error.
    EXPECT_EQ(TNowPlaying::ReadCustomFile(dir.path()), QString()) << "a folder";
    EXPECT_EQ(TNowPlaying::ReadCustomFile(dir.filePath(QStringLiteral("missing"))), QString());
    EXPECT_EQ(TNowPlaying::ReadCustomFile(QString()), QString());
    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    // The named pipe has no writer, so a blocking read would never return; ReadCustomFile must
    // give an empty string instead.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_EQ(TNowPlaying::ReadCustomFile(fifo), QString()) << "a FIFO would block the poll for ever";
}

// With automatic sending on, an empty reading shows in the field and the programme's title goes
// out in its place (a song that ended must not stay on air, nor may a blank); the DJ's send button
// still sends whatever the field holds, empty included.
TEST_F(NowPlayingTest, AnEmptyReadingSendsTheProgrammeTitleUnlessTheDjSendsTheField) {
    f.EditTitle.setText(QStringLiteral("Friday Night Show"));
    select(msCustom);
    model.CustomMetaDataDlg.RadioFile.setChecked(true);
    const QString path = writeFile("Band - Song\n");
    model.CustomMetaDataDlg.EditFile.setText(path);
    EXPECT_EQ(poll(), QStringLiteral("Band - Song"));

    // Truncating the file makes the reading empty, as happens while the file is being rewritten.
    QFile(path).resize(0); // a script rewriting the file in two steps
    EXPECT_EQ(poll(), QString());
    nowPlaying.CustomDialogShown = true;
    EXPECT_EQ(poll(), QString());
    nowPlaying.CustomDialogShown = false;
    select(msPlayer);
    EXPECT_EQ(poll(), QString()) << "the player closed";
    // Once per time the reading goes empty, not once per poll.
    EXPECT_EQ(sent, (QStringList{QStringLiteral("Band - Song"), QStringLiteral("Friday Night Show")}));

    // The send button sends the field as it is, so an empty string is sent too.
    sender.ButtonSendMetaClick();
    EXPECT_EQ(sent,
              (QStringList{QStringLiteral("Band - Song"), QStringLiteral("Friday Night Show"), QString()}));

    // Without a programme title the stream is known by its mount point.
    f.EditTitle.setText(QString());
    f.EditMount.setText(QStringLiteral("/friday"));
    desktop.playing = TPlayerTrack{QStringLiteral("Tune"), QStringLiteral("Artist")};
    EXPECT_EQ(poll(), QStringLiteral("Artist - Tune"));
    desktop.playing.reset();
    EXPECT_EQ(poll(), QString());
    // With no programme title, the mount point is sent without its leading slash: "/friday"
    // becomes "friday".
    EXPECT_EQ(sent.mid(3), (QStringList{QStringLiteral("Artist - Tune"), QStringLiteral("friday")}));
}

TEST_F(NowPlayingTest, ThePlayersSettingReachesThePlatformAsAList) {
    select(msPlayer);
    poll();
    // The entries are trimmed and the blank one dropped, giving "mpv|Audacious". The two polls
    // with the same setting hand it over only once, and the poll before the text was set handed
    // over nothing.
    f.EditMetaPlayers.setText(QStringLiteral(" mpv, ,Audacious "));
    poll();
    poll();
    EXPECT_EQ(desktop.filters, QStringList{QStringLiteral("mpv|Audacious")}) << "handed over once per change";
}

TEST_F(NowPlayingTest, ChoosingTheAnnouncementSourceExplainsItAndTheFileButtonFillsTheField) {
    select(msMessenger);
    nowPlaying.SelectMetaSourceClick();
    select(msPlayer);
    nowPlaying.SelectMetaSourceClick();
    // Only choosing the messenger source shows an explanation; choosing the player source shows
    // none.
    ASSERT_EQ(dialogs.messages().size(), 1);

    dialogs.answerText(QStringLiteral("/music/now.txt"));
    // The path picked in the file dialog goes into the custom dialog's file field; cancelling
    // leaves the previous path.
    nowPlaying.Button1Click();
    EXPECT_EQ(model.CustomMetaDataDlg.EditFile.text(), QStringLiteral("/music/now.txt"));
    dialogs.answerText(std::nullopt);
    nowPlaying.Button1Click();
    EXPECT_EQ(model.CustomMetaDataDlg.EditFile.text(), QStringLiteral("/music/now.txt")) << "cancelled";
}

} // namespace
} // namespace kz
