// The show's remote commands on the program itself (no socket), with the shipped language files in
// its folder: choices named in either language or by name, the control list, and the event lines.
#include "../../support/tonefile.h"
#include "app/remoteevent.h"
#include "remotefixture.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kz;

namespace {

// The Shipped argument makes the fixture copy the English and Japanese language files into the
// program's own folder before FormCreate. The form therefore starts in Japanese, and the
// "language" command has both languages to switch between.
class RemoteShow : public test::RemoteFixture {
protected:
    RemoteShow() : RemoteFixture(Languages::Shipped) {}
};

TEST_F(RemoteShow, AChoiceIsTakenByIndexByItsTextInEitherLanguageOrByItsName) {
    // This anchors every case to a Japanese run. The first choice of SelectMetaSource shows its
    // Japanese text here, so each English value below is matched against the language that is not
    // shown.
    ASSERT_EQ(f.SelectMetaSource.text(), QStringLiteral("インターナル")) << "a Japanese run";
    // Each case is a control name, the value that follows it in the "set" argument, and the
    // itemIndex the control must show afterwards. Values come as English text, Japanese text, the
    // choice's name, an index, lowercase text, or only the first word of a name.
    const struct {
        const char* control;
        QString value;
        int index;
    } cases[] = {
        {"SelectMetaSource", QStringLiteral("Manual"), 4},
        {"SelectMetaSource", QStringLiteral("カスタム"), 5},
        {"SelectMetaSource", QStringLiteral("playing-player-mpris"), 3},
        {"SelectMetaSource", QStringLiteral("Window name (X11)"), 2},
        {"SelectMetaSource", QStringLiteral("0"), 0},
        {"SelectMetaSource", QStringLiteral("manual"), 4},
        {"SelectMetaSource", QStringLiteral("internal"), 0}, // "internal-player", by its first word
        {"SelectMetaSource", QStringLiteral("Window name"), 2},
        {"EncodeChannel", QStringLiteral("Stereo"), 1},
        {"EncodeChannel", QStringLiteral("モノラル"), 0},
        {"EncodeChannel", QStringLiteral("stereo"), 1},
        {"EncodeChannel", QStringLiteral("0"), 0},
    };
    for (const auto& c : cases) {
        // The argument is the control name, one space, then the rest as the value. A value with
        // spaces such as "Window name (X11)" therefore arrives whole.
        const TRemoteReply reply = run("set", QString::fromLatin1(c.control) + u' ' + c.value);
        EXPECT_TRUE(reply.ok) << c.control << " " << c.value.toStdString() << ": "
                              << reply.text.toStdString();
        // The static_cast holds because both controls named in the table are item lists.
        EXPECT_EQ(static_cast<TItemsControl*>(f.find(QString::fromLatin1(c.control)))->itemIndex(), c.index)
            << c.control << " " << c.value.toStdString();
    }
    // These values are refused: a text in neither language, an index past the end (EncodeChannel
    // has only 0 and 1, per the listing checked below) and "ster". The last is part of a word,
    // unlike "internal", which is a whole first word.
    for (const QString& bad : {QStringLiteral("Quadraphonic"), QStringLiteral("7"), QStringLiteral("ster")}) {
        const TRemoteReply reply = run("set", QStringLiteral("EncodeChannel ") + bad);
        EXPECT_FALSE(reply.ok) << bad.toStdString();
        // A refusal points to the command that lists the valid choices.
        EXPECT_TRUE(reply.text.contains(QStringLiteral("controls EncodeChannel")))
            << reply.text.toStdString();
    }
    // The last accepted case left EncodeChannel at 0, and the three refusals after it kept it
    // there.
    EXPECT_EQ(f.EncodeChannel.itemIndex(), 0) << "a refusal changes nothing";

    // The names stay the same in an English run.
    ASSERT_TRUE(run("language", QStringLiteral("en")).ok);
    // After the switch, item 4 reads "Manual", yet its Japanese text still selects it on the next
    // line. Both languages stay accepted whichever one is shown.
    EXPECT_EQ(f.SelectMetaSource.items().value(4), QStringLiteral("Manual"));
    EXPECT_TRUE(run("set", QStringLiteral("SelectMetaSource マニュアル")).ok);
    EXPECT_EQ(f.SelectMetaSource.itemIndex(), 4);
    // The listing ends with index:name pairs, and those names do not change with the language.
    EXPECT_TRUE(
        run("controls", QStringLiteral("EncodeChannel")).text.endsWith(QStringLiteral("0:mono 1:stereo")));
    // No French file was copied into the folder, so this switch fails. The next test shows it is
    // reported as bad usage.
    EXPECT_FALSE(run("language", QStringLiteral("fr")).ok);
}

TEST_F(RemoteShow, ControlsListTheServerFieldsAndNeverThePassword) {
    // "set" treats the password like any other text field.
    ASSERT_TRUE(run("set", QStringLiteral("EditPassword s3cret-pw")).ok);
    EXPECT_EQ(f.EditPassword.text(), QStringLiteral("s3cret-pw")) << "set still takes it";
    // The exact and the lowercase spelling both fail to read the password, since control names
    // match without regard to case.
    for (const QString& name : {QStringLiteral("EditPassword"), QStringLiteral("editpassword")}) {
        const TRemoteReply got = run("get", name);
        EXPECT_FALSE(got.ok) << "a refusal, so a script never mistakes a mask for the password";
        EXPECT_FALSE(got.text.contains(QStringLiteral("s3cret-pw"))) << got.text.toStdString();
        EXPECT_TRUE(got.text.contains(QStringLiteral("controls EditPassword"))) << got.text.toStdString();
    }
    // The mount is given a known value so that its row can be found in the listing.
    ASSERT_TRUE(run("set", QStringLiteral("EditMount /show")).ok);
    const TRemoteReply list = run("controls");
    ASSERT_TRUE(list.ok) << list.text.toStdString();
    EXPECT_FALSE(list.text.contains(QStringLiteral("s3cret-pw")));
    // The listing has one row per control, with name, kind and value separated by tabs. Rows are
    // checked by their start because some carry more after the value, such as the EncodeChannel
    // row after "choice\t".
    const QStringList rows = list.text.split(u'\n');
    for (const QString& expected :
         {QStringLiteral("EditServer\tlist\tlocalhost"), QStringLiteral("SpinPort\tnumber\t8000"),
          QStringLiteral("EditPassword\ttext\t(hidden)"), QStringLiteral("EditMount\ttext\t/show"),
          QStringLiteral("EncodeChannel\tchoice\t")})
        EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [&](const QString& r) {
            return r.startsWith(expected);
        })) << expected.toStdString();
    // With an argument the listing is narrowed. The password row is still masked, and its mask
    // appears exactly once.
    EXPECT_EQ(run("controls", QStringLiteral("Password")).text.count(QStringLiteral("(hidden)")), 1);
    EXPECT_TRUE(run("help").text.contains(QStringLiteral("playlist load FILE")));
}

TEST_F(RemoteShow, TheBroadcastAndTheAudienceAreToldOnceWithTheirReasons) {
    QStringList told;
    // Every event line the form emits is kept in order, so the final comparison also proves no
    // line was repeated or left out.
    QObject::connect(&form, &TForm1::remoteEvent, [&](const QString& line) { told << line; });
    TBroadcaster& b = form.Broadcaster;
    // In the first cycle the stop was not asked for and Timer7 is running. The stop is told as
    // reason=closed, followed by the reconnect delay: the 10000 ms interval given as in=10.
    emit b.started();
    b.StopRequested = false;
    b.Timer7.setInterval(10000);
    b.Timer7.start(); // as a stop that was not asked for arms it
    emit b.stopped();
    // The timer is stopped so that the next stops do not see a reconnect armed.
    b.Timer7.stop();
    emit b.started();
    // An error shown while on air is told with its text quoted. The unrequested stop after it,
    // with no timer running, is told as reason=error with no reconnect line.
    form.ShowError(QStringLiteral("The remote host closed the connection"));
    b.StopRequested = false;
    emit b.stopped();
    emit b.started();
    // A stop that was asked for is told as reason=stopped.
    b.StopRequested = true;
    emit b.stopped();
    // A start that never got on air: no off-air, the error says why, the reconnect waits.
    form.ShowError(QStringLiteral("The server refused the password."));
    b.StopRequested = false;
    // No "started" came before this stop, so it yields no off-air line, only the reconnect.
    b.Timer7.start();
    emit b.stopped();
    b.Timer7.stop();
    // The counts go 0, 3, 3, 1. The opening 0 and the repeated 3 produce no line, so only
    // "listeners current=3" and "listeners current=1" are told.
    for (const int current : {0, 3, 3, 1}) {
        form.ListenerStats.Figures.current = current;
        emit form.ListenerStats.passEnded();
    }
    EXPECT_EQ(told, (QStringList{QStringLiteral("on-air"), QStringLiteral("off-air reason=closed"),
                                 QStringLiteral("reconnecting in=10"), QStringLiteral("on-air"),
                                 QStringLiteral("error text=\"The remote host closed the connection\""),
                                 QStringLiteral("off-air reason=error"), QStringLiteral("on-air"),
                                 QStringLiteral("off-air reason=stopped"),
                                 QStringLiteral("error text=\"The server refused the password.\""),
                                 QStringLiteral("reconnecting in=10"), QStringLiteral("listeners current=3"),
                                 QStringLiteral("listeners current=1")}));
}

TEST_F(RemoteShow, APlayerStopEndsTheTrackForListenersAndAnEmptiedListIsTold) {
    QStringList told;
    QObject::connect(&form, &TForm1::remoteEvent, [&](const QString& line) { told << line; });
    // trackStopped with row 2 becomes a track-end line carrying that index and reason=stopped.
    emit form.Player.trackStopped(2);
    emit form.Player.cleared();
    EXPECT_EQ(told, (QStringList{QStringLiteral("track-end index=2 reason=stopped"),
                                 QStringLiteral("playlist-cleared")}));
}

TEST_F(RemoteShow, ThePlaylistViewTakesARowNumberAndThePlayButtonNeedsOne) {
    // With an empty playlist nothing is selected. The refusal points to the command that selects a
    // row.
    const TRemoteReply none = run("press", QStringLiteral("ToolPlay"));
    EXPECT_FALSE(none.ok);
    EXPECT_TRUE(none.text.contains(QStringLiteral("set ListView1"))) << none.text.toStdString();
    // Row 0 of an empty list is refused, and the reply points to "playlist list" for the rows that
    // exist.
    const TRemoteReply row = run("set", QStringLiteral("ListView1 0"));
    EXPECT_FALSE(row.ok) << "the list is empty";
    EXPECT_TRUE(row.text.contains(QStringLiteral("playlist list"))) << row.text.toStdString();
    // No selected row reads back as -1.
    EXPECT_EQ(run("get", QStringLiteral("ListView1")).text, QStringLiteral("-1"));
    // On an empty playlist, "goto 0", "next" and the load of a missing file all fail. So do "pad
    // 10" and "live-in maybe", which the next test shows are bad usage.
    EXPECT_FALSE(run("playlist", QStringLiteral("goto 0")).ok);
    EXPECT_FALSE(run("next").ok);
    EXPECT_FALSE(run("playlist", QStringLiteral("load /nonexistent/show.m3u8")).ok);
    EXPECT_FALSE(run("pad", QStringLiteral("10")).ok);
    EXPECT_FALSE(run("live-in", QStringLiteral("maybe")).ok);
}

// Play on a row that cannot be played is refused with the reason (exit 1, not bad usage) and said
// in the window as well, once; the track that plays goes on where it was. A seek past the end
// holds at the end.
TEST_F(RemoteShow, PlayOnARowThatCannotBePlayedIsRefusedWithItsReasonAndTheTrackPlaysOn) {
    QTemporaryDir media;
    const QString good = media.filePath(QStringLiteral("good.wav"));
    const QString broken = media.filePath(QStringLiteral("broken.mp3"));
    // A playable 2-second tone goes in row 0. Row 1 is 4096 bytes of filler under an .mp3 name,
    // which cannot be played.
    ASSERT_TRUE(kz::test::MakeToneFile(good, 2));
    QFile junk(broken);
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(4096, 'x'));
    junk.close();
    TInternalPlayer& player = form.Player;
    player.InternalListAdd({good, broken});
    ASSERT_TRUE(player.waitAdded(10000));
    // The good track plays from row 0, and the track bar is set to 500, which the checks below
    // read as 0.5 s.
    ASSERT_TRUE(run("playlist", QStringLiteral("goto 0")).ok);
    ASSERT_TRUE(run("set", QStringLiteral("YTrackBar1 500")).ok);

    // Each case ends on a command that tries to play row 1. Any commands before it only select the
    // row.
    const struct {
        const char* what;
        QStringList commands; // COMMAND ARGUMENT; the last one is refused
    } cases[] = {
        {"the play button on the selected row",
         {QStringLiteral("set ListView1 1"), QStringLiteral("press ToolPlay")}},
        {"goto", {QStringLiteral("playlist goto 1")}},
        {"next", {QStringLiteral("next")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The error display is emptied per case, so each case must add exactly one window message.
        errors.texts.clear();
        TRemoteReply reply;
        for (const QString& line : c.commands) {
            // The line splits at its first space. "set ListView1 1" gives "set" and "ListView1 1".
            // "next" has no space, so indexOf returns -1, left(-1) gives the whole line and the
            // argument stays empty.
            const qsizetype space = line.indexOf(u' ');
            reply = remote.run(line.left(space), space < 0 ? QString() : line.mid(space + 1));
        }
        EXPECT_FALSE(reply.ok);
        EXPECT_FALSE(reply.usage) << "a refusal, not bad usage";
        EXPECT_TRUE(reply.text.contains(QStringLiteral("broken.mp3"))) << reply.text.toStdString();
        ASSERT_EQ(errors.texts.size(), 1) << errors.texts.join(u'\n').toStdString();
        EXPECT_TRUE(errors.texts[0].contains(QStringLiteral("broken.mp3"))) << errors.texts[0].toStdString();
        // After each refusal, row 0 still plays at the 0.5 s set above.
        EXPECT_TRUE(player.isPlaying());
        EXPECT_EQ(player.playingIndex(), 0);
        EXPECT_NEAR(player.positionSeconds(), 0.5, 0.01);
    }

    // A position far past the end holds at the track's length. The bar then reads 2000, the
    // 2-second tone in milliseconds.
    ASSERT_TRUE(run("set", QStringLiteral("YTrackBar1 99999999")).ok);
    EXPECT_DOUBLE_EQ(player.positionSeconds(), player.lengthSeconds()) << "not at the end";
    EXPECT_EQ(run("get", QStringLiteral("YTrackBar1")).text, QStringLiteral("2000"));
}

// An argument of the wrong kind is bad usage (exit 2); a well-formed request the program cannot
// carry out is a refusal (exit 1).
TEST_F(RemoteShow, WrongArgumentsAreBadUsageAndRefusalsAreNot) {
    // Every case fails, and only usage tells them apart. "goto x" and "pad abc" are words where a
    // number belongs, and "next 3" gives "next" an argument. "goto 7" on the empty playlist and
    // "pad 1" are well-formed but cannot be carried out.
    const struct {
        const char* command;
        const char* argument;
        bool usage;
    } cases[] = {
        {"playlist", "", true},
        {"playlist", "shuffle", true},
        {"playlist", "goto x", true},
        {"pad", "abc", true},
        {"pad", "10", true},
        {"pad-stop", "", true},
        {"live-in", "maybe", true},
        {"language", "fr", true},
        {"language", "", true},
        {"next", "3", true},
        {"playlist", "goto 7", false},
        {"pad", "1", false},
        {"playlist", "load /no/such.m3u8", false},
    };
    for (const auto& c : cases) {
        const TRemoteReply reply = run(c.command, QString::fromLatin1(c.argument));
        EXPECT_FALSE(reply.ok) << c.command << ' ' << c.argument;
        EXPECT_EQ(reply.usage, c.usage) << c.command << ' ' << c.argument << ": " << reply.text.toStdString();
    }
    // A missing file in "playlist add" gets exactly this reply, with the path as given.
    EXPECT_EQ(run("playlist", QStringLiteral("add /no/such.mp3")).text,
              QStringLiteral("no such file: /no/such.mp3"));
}

// `destination N on|off` off air: kept in the settings (status shows it), and each mistake refused in
// words that say which: a slot out of range or a word other than on/off is bad usage, a slot with no
// server a refusal; neither changes anything.
TEST_F(RemoteShow, ADestinationIsSwitchedByItsNumberAndEachMistakeIsNamed) {
    // Destinations[0] is destination 1 for the command, since the command's numbers start at 1. It
    // gets a full server, port and mount and starts enabled.
    TDestinationSetting& first = form.Model.Destinations[0];
    first.Server = QStringLiteral("127.0.0.1");
    first.Port = 8001;
    first.Mountpoint = QStringLiteral("/b");
    first.Enabled = true;
    // Destinations[2], destination 3, has a mount but no server, so "3 on" is refused just as the
    // blank destination 2 is.
    form.Model.Destinations[2].Mountpoint = QStringLiteral("/no-server"); // a section without a server
    // This reads "status" as JSON and takes position 1 of its destinations array as destination 1.
    // A list too short to have that entry counts as not enabled.
    const auto enabledInStatus = [&] {
        const QJsonArray list = QJsonDocument::fromJson(run("status").text.toUtf8())
                                    .object()
                                    .value(QStringLiteral("destinations"))
                                    .toArray();
        return list.size() > 1 && list[1].toObject().value(QStringLiteral("enabled")).toBool();
    };
    // A repeated "1 off" still succeeds. "On" matches whatever its case, and the reply says it
    // applies from the next start. A slot of 0, 9 or "one" gets the range message, while a missing
    // or wrong word gets "on or off".
    const struct {
        const char* argument;
        bool ok, usage;
        const char* reply; // the reply holds it
        bool enabledAfter;
    } cases[] = {
        {"1 off", true, false, "127.0.0.1:8001/b off", false},
        {"1 off", true, false, "127.0.0.1:8001/b off", false},
        {"1 On", true, false, "127.0.0.1:8001/b on from the next start", true},
        {"0 off", false, true, "a number from 1 to 8", true},
        {"9 off", false, true, "a number from 1 to 8", true},
        {"one off", false, true, "a number from 1 to 8", true},
        {"1 maybe", false, true, "on or off", true},
        {"1", false, true, "on or off", true},
        {"", false, true, "on or off", true},
        {"2 on", false, false, "destination 2 has no server", true},
        {"3 on", false, false, "destination 3 has no server", true},
        {"8 off", false, false, "destination 8 has no server", true},
    };
    for (const auto& c : cases) {
        const TRemoteReply reply = run("destination", QString::fromLatin1(c.argument));
        EXPECT_EQ(reply.ok, c.ok) << c.argument << ": " << reply.text.toStdString();
        EXPECT_EQ(reply.usage, c.usage) << c.argument << ": " << reply.text.toStdString();
        EXPECT_TRUE(reply.text.contains(QLatin1String(c.reply)))
            << c.argument << ": " << reply.text.toStdString();
        // The model and "status" are both checked after every case. Refusals therefore must leave
        // Enabled at the last accepted value, true after "1 On".
        EXPECT_EQ(first.Enabled, c.enabledAfter) << c.argument;
        EXPECT_EQ(enabledInStatus(), c.enabledAfter) << c.argument;
    }
    EXPECT_FALSE(form.Model.Destinations[1].Enabled || form.Model.Destinations[2].Enabled);
    // Destination 2 was only refused, so it gains no settings at all.
    EXPECT_TRUE(form.Model.Destinations[1].isBlank()) << "a refused slot gets no section";
    EXPECT_TRUE(run("help").text.contains(QStringLiteral("destination N on|off")));
}

TEST(RemoteEvent, ValuesWithSpacesQuotesOrLineBreaksAreQuotedAndEscaped) {
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("3"), QStringLiteral("3")},
        {QStringLiteral("夜の曲"), QStringLiteral("夜の曲")},
        {QStringLiteral("Night Drive"), QStringLiteral("\"Night Drive\"")},
        {QString(), QStringLiteral("\"\"")},
        {QStringLiteral("a=b"), QStringLiteral("\"a=b\"")},
        {QStringLiteral("say \"hi\"\\now"), QStringLiteral("\"say \\\"hi\\\"\\\\now\"")},
        {QStringLiteral("two\nlines"), QStringLiteral("\"two\\nlines\"")},
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(EventValue(value), expected) << value.toStdString();
    // A line is the event name followed by key=value pairs. With no pairs it is the name alone.
    EXPECT_EQ(EventLine(QStringLiteral("track-end"), {{QStringLiteral("index"), QStringLiteral("2")}}),
              QStringLiteral("track-end index=2"));
    EXPECT_EQ(EventLine(QStringLiteral("on-air")), QStringLiteral("on-air"));
}

} // namespace
