// The window's message bar and on-air feedback: errors and notices in the bar, in full, with the
// earlier messages; a failed start says why; the lamp, the title and the stop's question follow
// the broadcast; every way of closing the window keeps the presets, the playlist and the pads.
#include "core/errorpath.h"
#include "gui/support/guitest.h"
#include "ui/binder.h"
#include "ui/messagebar.h"
#include "ui/onairlamp.h"
#include "ui/qtdialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>
#include <thread>

using namespace kz;
using kz::test::bound;
using kz::test::TGuiProgram;
using kz::test::TLoopbackServer;
using kz::test::waitUntil;

namespace {

QToolButton* barButton(TMainWindow& w, const char* name) {
    return w.messageBar().findChild<QToolButton*>(QString::fromLatin1(name));
}

using MessageBarTest = test::ShownWindowTest;

TEST_F(MessageBarTest, ALongErrorShowsInFullWrappedAndCopies) {
    TMainWindow& w = p.window();
    TMessageBar& bar = w.messageBar();
    bar.dismiss(); // what the start said (no sound server here, say)
    const QRect oneLine = bar.geometry();
    EXPECT_EQ(oneLine.height(), TMessageBar::kLineHeight);
    EXPECT_TRUE(w.centralWidget()->rect().contains(oneLine));

    QString text = QStringLiteral("The virtual mix cannot take the output it plays to:");
    for (int i = 0; i < 12; ++i)
        text += QStringLiteral(" part %1 of the reason that matters.").arg(i);
    text += QStringLiteral(" THE END");
    ErrorPath::report(TKazaguruError(text));

    EXPECT_EQ(bar.text(), text);
    auto* label = bar.findChild<QLabel*>(QStringLiteral("MessageText"));
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->wordWrap());
    // The bar grew to hold every line, down to the window's bottom and the rest upwards, the label as
    // tall as the text.
    EXPECT_GT(bar.height(), 2 * TMessageBar::kLineHeight);
    EXPECT_EQ(bar.geometry().bottom(), w.centralWidget()->height() - 1);
    EXPECT_EQ(bar.geometry().width(), oneLine.width());
    EXPECT_GE(label->height(), label->heightForWidth(label->width()));

    QGuiApplication::clipboard()->clear();
    test::Click(barButton(w, "MessageCopy"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), text);

    // Growing the window keeps the whole text shown; dismissing leaves one line again, where the
    // window's anchors put it.
    const int gapBelow = w.centralWidget()->height() - oneLine.bottom();
    w.resize(w.size() + QSize(300, 100));
    QTest::qWait(1);
    EXPECT_EQ(bar.width(), oneLine.width() + 300);
    EXPECT_LE(bar.geometry().bottom(), w.centralWidget()->height() - 1);
    EXPECT_GE(label->height(), label->heightForWidth(label->width()));
    test::Click(barButton(w, "MessageClose"));
    EXPECT_EQ(bar.text(), QString());
    EXPECT_EQ(bar.height(), TMessageBar::kLineHeight);
    EXPECT_EQ(w.centralWidget()->height() - bar.geometry().bottom(), gapBelow);

    // From another thread the text still arrives, on the main thread.
    std::thread([&] { p.messages.showError(QStringLiteral("from a worker")); }).join();
    EXPECT_TRUE(waitUntil([&] { return bar.text() == QStringLiteral("from a worker"); }));
}

// An error a DJ meets on air (a few lines) never hides the buttons that end or change the broadcast.
TEST_F(MessageBarTest, AMessageOfAFewLinesLeavesTheBroadcastButtonsFree) {
    TMainWindow& w = p.window();
    TMessageBar& bar = w.messageBar();
    const QString text = QStringLiteral(
        "The recording folder does not exist. Choose the folder again on the \"Stream\" page. Titles "
        "arrive when a media player with MPRIS support changes its track (web browsers are left out; "
        "name players in the \"Players\" field, comma-separated, to take only those).");
    for (const QSize size : {QSize(815, 600), QSize(1280, 800)}) {
        SCOPED_TRACE(size.width());
        w.resize(size);
        QTest::qWait(1);
        p.messages.showError(text);
        ASSERT_TRUE(waitUntil([&] { return bar.text() == text; }));
        EXPECT_GT(bar.height(), TMessageBar::kLineHeight) << "the text takes more than one line";
        for (const char* name : {"BitStart", "BitFinal", "SpeedMute"}) {
            auto* button = w.centralWidget()->findChild<QWidget*>(QString::fromLatin1(name));
            ASSERT_NE(button, nullptr) << name;
            const QRect place(button->mapTo(w.centralWidget(), QPoint()), button->size());
            EXPECT_FALSE(bar.geometry().intersects(place)) << name << " is covered";
        }
        bar.dismiss();
    }
}

TEST_F(MessageBarTest, TheEarlierMessagesOpenOnAClickNewestFirst) {
    TMainWindow& w = p.window();
    for (int i = 1; i <= TMessageLog::kKept + 5; ++i)
        p.messages.showError(QStringLiteral("message %1").arg(i));
    test::Click(barButton(w, "MessageHistory"));
    QMenu& menu = w.messageBar().historyMenu();
    ASSERT_TRUE(waitUntil([&] { return menu.isVisible(); }));
    const QList<QAction*> entries = menu.actions();
    ASSERT_EQ(entries.size(), TMessageLog::kKept);
    EXPECT_TRUE(entries.front()->text().endsWith(QStringLiteral("message 25")));
    EXPECT_TRUE(entries.back()->text().endsWith(QStringLiteral("message 6")));
    // An earlier one chosen comes back to the bar.
    entries.back()->trigger();
    menu.close();
    EXPECT_EQ(w.messageBar().text(), QStringLiteral("message 6"));
}

// The notice of a save reaches the bar without a box, by the window's button and by the remote
// control (which must not wait for a box either).
// The bar's own buttons follow each language switch at once, both ways, whether the DJ picks the
// language in the window or the remote control sets it (the program's handler alone).
TEST_F(MessageBarTest, ItsButtonsFollowEachLanguageSwitch) {
    TMainWindow& w = p.window();
    auto* languages = bound<QComboBox>(w, "ComboLanguage");
    ASSERT_NE(languages, nullptr);
    const auto byWindow = [&](int at) {
        while (languages->currentIndex() != at)
            QTest::keyClick(languages, languages->currentIndex() > at ? Qt::Key_Up : Qt::Key_Down);
    };
    const auto byRemote = [&](int at) {
        p.model().ComboLanguage.setItemIndex(at);
        p.form().handlers().find(p.model().ComboLanguage)->operator()();
    };
    const struct {
        const char* language;
        const char* copy;
        bool remote;
    } switches[] = {{"English", "Copy", false},
                    {"日本語", "コピー", false},
                    {"English", "Copy", true},
                    {"日本語", "コピー", true}};
    for (const auto& s : switches) {
        SCOPED_TRACE(std::string(s.language) + (s.remote ? " by the remote" : " in the window"));
        const int at = languages->findText(QString::fromUtf8(s.language));
        ASSERT_GE(at, 0);
        s.remote ? byRemote(at) : byWindow(at);
        EXPECT_EQ(barButton(w, "MessageCopy")->text(), QString::fromUtf8(s.copy));
    }
}

TEST(MessageBar, SaveSettingsNowSaysSoInTheBarWithoutABox) {
    QTemporaryDir dir;
    test::FillProgramFolder(dir.path());
    TMessageLog log;
    TQtDialogs dialogs;
    dialogs.setNoticeSink([&log](const QString& text) { log.showNotice(text); });
    test::TTestForm1 form(dir.path() + u'/', dialogs, log);
    form.FormCreate();
    TMainWindow w(form, log);
    dialogs.setParentWidget(&w);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    // A box would wait for a click: it is noted and closed, so that the test goes on.
    int boxes = 0;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (qobject_cast<QMessageBox*>(top) && top->isVisible()) {
                ++boxes;
                top->close();
            }
    });
    closer.start(50);

    const QString saved = form.Messages.text("MSG_SAVE_SUCCESS");
    ASSERT_FALSE(saved.isEmpty());
    test::Click(bound<QPushButton>(w, "ButtonSaveSetting"));
    QTest::qWait(120);
    EXPECT_EQ(w.messageBar().text(), saved);
    EXPECT_EQ(log.entries().back().error, false);
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("presets.ini"))));

    dialogs.beginRemoteCommand();
    form.handlers().find(form.Model.Form1.ButtonSaveSetting)->operator()();
    EXPECT_EQ(dialogs.endRemoteCommand(), QStringList{saved});
    QTest::qWait(120);
    EXPECT_EQ(boxes, 0);
    EXPECT_EQ(std::count_if(log.entries().begin(), log.entries().end(),
                            [](const TMessageLog::TEntry& e) { return !e.error; }),
              2);
    w.closeWithoutQuestion();
}

// A start that cannot get on air says why, where it tried and in the window's language, in the
// same words in the bar, on the status line and to the remote control's listeners.
TEST(MessageBar, AFailedStartSaysWhy) {
    quint16 nothingListens = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        nothingListens = probe.serverPort();
    }
    TLoopbackServer refusing("HTTP/1.0 401 Unauthorized\r\n\r\n");
    const struct {
        const char* name;
        quint16 port;
        const char* key;
    } cases[] = {
        {"nothing listening", nothingListens, "MSG_SOCKET_REFUSED"},
        {"wrong password", refusing.port(), "MSG_SOURCE_AUTH_REFUSED"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TGuiProgram p;
        p.window().show();
        QStringList events;
        QObject::connect(&p.form(), &TForm1::remoteEvent, [&](const QString& e) { events << e; });
        test::StartTo(p, c.port);
        ASSERT_TRUE(
            waitUntil([&] { return !p.form().Broadcaster.isActive() && !p.messages.text().isEmpty(); }));
        const QString reason = p.form().Messages.text(c.key).replace(
            QStringLiteral("%1"), QStringLiteral("127.0.0.1:%1").arg(c.port));
        ASSERT_FALSE(reason.isEmpty());
        ASSERT_TRUE(test::HasJapanese(reason));
        const QString shown = p.window().messageBar().text();
        EXPECT_TRUE(shown.contains(reason)) << shown.toStdString();
        EXPECT_EQ(bound<QLabel>(p.window(), "LabelStatus")->text(), shown);
        // Neither got on air: both say the start failed.
        EXPECT_TRUE(shown.startsWith(p.form().Messages.text("MSG_START_FAILED"))) << shown.toStdString();
        EXPECT_TRUE(std::any_of(events.begin(), events.end(), [&](const QString& e) {
            return e.startsWith(QStringLiteral("error ")) && e.contains(reason);
        })) << events.join(u'\n').toStdString();
    }
}

// Once on air, what the failed starts before it said leaves the bar (the earlier messages keep
// it, and the stop does not bring it back); an error said after them is still true and stays.
TEST(MessageBar, GoingOnAirClearsWhatTheFailedStartSaid) {
    quint16 nothingListens = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        nothingListens = probe.serverPort();
    }
    const QString unrelated = QStringLiteral("The playlist file cannot be written.");
    for (const bool errorSinceFailure : {false, true}) {
        SCOPED_TRACE(errorSinceFailure ? "an error since" : "the failure alone");
        TGuiProgram p("[ETC]\r\nConfirmStop=0\r\n");
        TMainWindow& w = p.window();
        w.show();
        TLoopbackServer server;
        // A show before, so that the once-a-run word about reconnecting is not the newest message.
        test::StartTo(p, server.port());
        ASSERT_TRUE(waitUntil([&] { return p.form().Broadcaster.isOnAir(); }));
        test::Click(bound<QPushButton>(w, "BitFinal"));
        ASSERT_TRUE(waitUntil([&] { return !p.form().Broadcaster.isActive(); }));
        for (int attempt = 0; attempt < 2; ++attempt) {
            test::StartTo(p, nothingListens);
            ASSERT_TRUE(waitUntil([&] { return !p.form().Broadcaster.isActive(); }));
        }
        const QString failure = w.messageBar().text();
        ASSERT_TRUE(failure.startsWith(p.form().Messages.text("MSG_START_FAILED"))) << failure.toStdString();
        if (errorSinceFailure) ErrorPath::report(TKazaguruError(unrelated));

        test::StartTo(p, server.port());
        ASSERT_TRUE(waitUntil([&] { return p.form().Broadcaster.isOnAir(); }))
            << p.messages.text().toStdString();
        EXPECT_EQ(w.messageBar().text(), errorSinceFailure ? unrelated : QString());
        test::Click(bound<QPushButton>(w, "BitFinal"));
        ASSERT_TRUE(waitUntil([&] { return !p.form().Broadcaster.isActive(); }));
        EXPECT_EQ(w.messageBar().text(), errorSinceFailure ? unrelated : QString());
        EXPECT_TRUE(std::any_of(p.messages.entries().begin(), p.messages.entries().end(),
                                [&](const TMessageLog::TEntry& e) { return e.text == failure; }));
    }
}

// Going on air with reconnecting off says so once, with a button that turns it on; then a lost
// connection is retried: the lamp counts down, and back on air it shows the drop while the bar and
// the log keep how long listeners lost.
TEST(OnAir, ReconnectingOffIsSaidAndADropIsRetriedCountedAndTold) {
    TGuiProgram p("[ETC]\r\nConfirmStop=0\r\n[Server]\r\nReconnect=0\r\nReconnectTime=1\r\n");
    TMainWindow& w = p.window();
    w.show();
    TLoopbackServer server;
    test::StartTo(p, server.port());
    ASSERT_TRUE(waitUntil([&] { return p.form().Broadcaster.isOnAir(); })) << p.messages.text().toStdString();
    EXPECT_EQ(w.messageBar().text(), p.form().Messages.text("MSG_RECONNECT_OFF_HINT"));
    QToolButton* turnOn = barButton(w, "MessageAction");
    ASSERT_NE(turnOn, nullptr);
    ASSERT_TRUE(turnOn->isVisible());
    EXPECT_EQ(turnOn->text(), p.form().Messages.text("MSG_RECONNECT_TURN_ON"));
    test::Click(turnOn);
    EXPECT_TRUE(p.model().CheckReconnect.checked());
    EXPECT_TRUE(bound<QCheckBox>(w, "CheckReconnect")->isChecked());
    EXPECT_FALSE(turnOn->isVisible());
    EXPECT_TRUE(w.messageBar().text().isEmpty());

    server.dropAll();
    ASSERT_TRUE(waitUntil([&] { return w.onAirLamp().state() == TOnAirLamp::TState::Retrying; }));
    EXPECT_TRUE(w.onAirLamp().text().startsWith(QStringLiteral("OFF AIR · retry in ")))
        << w.onAirLamp().text().toStdString();
    ASSERT_TRUE(waitUntil([&] { return p.form().Broadcaster.isOnAir(); }, 5000));
    EXPECT_TRUE(w.onAirLamp().text().endsWith(QStringLiteral(" · 1 drop")))
        << w.onAirLamp().text().toStdString();
    // What the lost connection said has left the bar; how long listeners lost is told.
    EXPECT_TRUE(w.messageBar().text().isEmpty()) << w.messageBar().text().toStdString();
    const QStringList told = p.dialogs.messages();
    const QString back = p.form().Messages.text("MSG_BACK_ON_AIR").section(u':', 0, 0);
    EXPECT_TRUE(std::any_of(told.begin(), told.end(), [&](const QString& m) { return m.startsWith(back); }))
        << told.join(u'\n').toStdString();
    EXPECT_FALSE(barButton(w, "MessageAction")->isVisible());
    test::Click(bound<QPushButton>(w, "BitFinal"));
    ASSERT_TRUE(waitUntil([&] { return !p.form().Broadcaster.isActive(); }));
    EXPECT_EQ(w.onAirLamp().text(), QStringLiteral("OFF AIR"));
    w.closeWithoutQuestion();
}

// On air the lamp is red with its time and the title names the mount; the window's Stop asks
// first unless [ETC] ConfirmStop is 0; the remote's stop never asks; after the stop the lamp, the
// title and the listener figures are off at once.
TEST(OnAir, LampTitleAndTheStopQuestion) {
    const struct {
        const char* name;
        QByteArray settings;
        std::vector<DialogAnswer> answers;
        bool asks, stops;
    } cases[] = {
        {"asked, no", {}, {DialogAnswer::No}, true, false},
        {"asked, yes", {}, {DialogAnswer::Yes}, true, true},
        {"not asked", "[ETC]\r\nConfirmStop=0\r\n", {DialogAnswer::No}, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TGuiProgram p(c.settings);
        TMainWindow& w = p.window();
        w.show();
        TLoopbackServer server;
        const QString title = w.windowTitle();
        EXPECT_FALSE(w.onAirLamp().onAir());
        EXPECT_EQ(w.onAirLamp().text(), QStringLiteral("OFF AIR"));
        test::StartTo(p, server.port());
        ASSERT_TRUE(waitUntil([&] { return p.form().Broadcaster.isOnAir(); }))
            << p.messages.text().toStdString();
        EXPECT_TRUE(w.onAirLamp().onAir());
        EXPECT_TRUE(w.onAirLamp().text().startsWith(QStringLiteral("● ON AIR 0:00:0")))
            << w.onAirLamp().text().toStdString();
        EXPECT_EQ(w.windowTitle(), QStringLiteral("● ON AIR — /gui — ") + title);
        p.form().ListenerStats.KThdComp2Synchronize(1, 2);
        p.form().ListenerStats.KThdComp2Synchronize(2, 2);

        for (DialogAnswer a : c.answers)
            p.dialogs.answer(a);
        test::Click(bound<QPushButton>(w, "BitFinal"));
        QStringList asked;
        for (const auto& shown : p.dialogs.shown())
            asked << shown.text;
        EXPECT_EQ(asked, c.asks ? QStringList{p.form().Messages.text("MSG_CONFIRM_STOP")} : QStringList());
        if (!c.stops) {
            EXPECT_TRUE(p.form().Broadcaster.isOnAir());
            EXPECT_TRUE(w.onAirLamp().onAir());
            // The remote control's stop (the handler itself) does not ask.
            p.dialogs.clear();
            p.form().handlers().find(p.model().BitFinal)->operator()();
            EXPECT_TRUE(p.dialogs.shown().empty());
        }
        ASSERT_TRUE(waitUntil([&] { return !p.form().Broadcaster.isActive(); }));
        EXPECT_FALSE(w.onAirLamp().onAir());
        EXPECT_EQ(w.windowTitle(), title);
        EXPECT_EQ(p.model().LabelListener.caption(), QStringLiteral("0"));
        EXPECT_EQ(p.model().LabelTotalListener.caption(), QStringLiteral("0"));
    }
}

// A WAV file of a tenth of a second of silence.
void writeWav(const QString& path) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const quint32 dataBytes = 4410 * 4;
    QByteArray header("RIFF");
    auto le32 = [&](quint32 v) {
        for (int i = 0; i < 4; ++i)
            header.append(char(v >> (8 * i)));
    };
    auto le16 = [&](quint16 v) { header.append(char(v & 0xff)).append(char(v >> 8)); };
    le32(36 + dataBytes);
    header.append("WAVEfmt ");
    le32(16);
    le16(1);
    le16(2);
    le32(44100);
    le32(44100 * 4);
    le16(4);
    le16(16);
    header.append("data");
    le32(dataBytes);
    file.write(header);
    file.write(QByteArray(dataBytes, '\0'));
}

// Whichever way the DJ closes the window (its close button, File > Exit, or the program closing
// itself for a signal or the remote's quit), the presets, the playlist and the pads are kept.
TEST(Closing, EveryWayKeepsPresetsPlaylistAndPads) {
    enum class Way { CloseButton, ExitMenu, WithoutQuestion };
    for (Way way : {Way::CloseButton, Way::ExitMenu, Way::WithoutQuestion}) {
        SCOPED_TRACE(int(way));
        auto p = std::make_unique<TGuiProgram>();
        TMainWindow& w = p->window();
        w.show();
        const QString folder = p->folder();
        p->model().SelectPreset.setText(QStringLiteral("Night show"));
        test::Click(bound<QPushButton>(w, "BitAdd"));
        const QString track = folder + QStringLiteral("track.wav");
        writeWav(track);
        p->form().Player.InternalListAdd({track});
        ASSERT_TRUE(waitUntil([&] { return !p->form().Player.isAdding(); }));
        p->form().Model.Form1.EffectComboBox1.setText(QStringLiteral("pad-one.wav"));
        const QByteArray pads = p->form().EffectPads.SoundBytes();
        for (const char* file : {"presets.ini", "playlist.m3u8", "sound.ini"})
            QFile::remove(folder + QString::fromLatin1(file));

        p->dialogs.answer(DialogAnswer::Yes);
        if (way == Way::CloseButton) w.close();
        if (way == Way::ExitMenu) w.findChild<QAction*>(QStringLiteral("X1"))->trigger();
        if (way == Way::WithoutQuestion) w.closeWithoutQuestion();
        ASSERT_FALSE(w.isVisible());

        const auto read = [&](const char* name) {
            QFile file(folder + QString::fromLatin1(name));
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        EXPECT_TRUE(read("presets.ini").contains("Night show"));
        EXPECT_TRUE(read("playlist.m3u8").contains("track.wav"));
        EXPECT_EQ(read("sound.ini"), pads);
        EXPECT_FALSE(pads.isEmpty());
    }
}

} // namespace
