// The main window driving the program: its frame, the start and stop buttons, the closing
// questions, the handlers behind the widgets and the language switch.
#include "gui/support/guitest.h"
#include "settings/listfiles.h"
#include "ui/aacbitratedelegate.h"
#include "ui/binder.h"
#include "ui/custommetadatadlg.h"
#include "ui/infoadddlg.h"
#include "ui/messagebar.h"
#include "ui/queueshow.h"
#include "ui/windowedmain.h"
#include "ui/windowplacement.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEventLoop>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSlider>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>
#include <map>

using namespace kz;
using kz::test::bound;
using kz::test::TGuiProgram;
using kz::test::TLoopbackServer;
using kz::test::waitUntil;

namespace {

void goOnAir(TGuiProgram& p, TLoopbackServer& server) {
    test::StartTo(p, server.port());
    ASSERT_TRUE(waitUntil([&] { return p.form().Broadcaster.isOnAir() && server.received.contains("\r\n"); }))
        << p.errorDlg.text().toStdString();
}

using MainWindowTest = test::ShownWindowTest;

TEST_F(MainWindowTest, FrameAndAWidgetForEveryControl) {
    TMainWindow& w = p.window();
    EXPECT_TRUE(w.binder().unbound().isEmpty()) << w.binder().unbound().join(u',').toStdString();
    EXPECT_TRUE(w.infoAddDlg().binder().unbound().isEmpty());
    EXPECT_TRUE(w.customMetaDataDlg().binder().unbound().isEmpty());

    EXPECT_EQ(w.windowTitle(), QStringLiteral("カザグル"));
    EXPECT_EQ(w.width(), 815);
    EXPECT_EQ(w.height() - w.menuBar()->height(), TMainWindow::kClientHeight);
    EXPECT_LE(w.height(), 600) << "fits a 1366x768 screen at 125 % with a panel";
    EXPECT_EQ(w.minimumSize(), w.size()) << "opens at its designed size, the smallest";
    EXPECT_EQ(w.font().families().value(0), p.form().Model.FontName);

    const QStringList pages{"サーバー",     "ミキサー",   "ストリーム", "スコープ",
                            "インターナル", "エフェクト", "RSS"};
    ASSERT_EQ(w.pages().count(), 7);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(w.pages().tabText(i), pages[i]);
        EXPECT_EQ(w.pages().widget(i)->property("tag").toInt(), i);
        // Every page's controls lie inside the page (its content, which scrolls in a smaller window).
        auto* page = qobject_cast<QScrollArea*>(w.pages().widget(i));
        ASSERT_NE(page, nullptr);
        for (QWidget* child : page->widget()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            EXPECT_TRUE(QRect(0, 0, 614, 400).contains(child->geometry()))
                << pages[i].toStdString() << ": " << child->objectName().toStdString();
    }
    const auto panels = w.statusBar()->findChildren<QLabel*>();
    ASSERT_EQ(panels.size(), 3);
    EXPECT_EQ(panels[2]->text(), QStringLiteral("Ver 1.25"));
    EXPECT_EQ(bound<QLineEdit>(w, "EditPassword")->echoMode(), QLineEdit::Password);

    // X1 sits in the first menu, the help entries in the second.
    const QList<QAction*> menus = w.menuBar()->actions();
    ASSERT_EQ(menus.size(), 2);
    EXPECT_EQ(menus[0]->text(), QStringLiteral("ファイル(&F)"));
    EXPECT_EQ(menus[0]->menu()->actions().value(0)->objectName(), QStringLiteral("X1"));
    QStringList help;
    for (QAction* a : menus[1]->menu()->actions())
        if (!a->isSeparator()) help << a->objectName();
    EXPECT_EQ(help, (QStringList{"H2", "H3", "M1", "N1", "V1", "C1"}));

    // Controls whose behaviour does not exist yet are there, but cannot be used.
    for (const char* name : {"Mixer4", "M1" /* until a message form is set */})
        EXPECT_FALSE(w.binder().widgetOf(QString::fromLatin1(name))->property("enabled").toBool()) << name;
    for (const char* name :
         {"BitStart", "ButtonSaveSetting", "ComboLanguage", "ButtonQueue", "EditServer", "SpeedRelief",
          "FloatBtn", "H3", "EffectComboBox9", "ToolIntlPlay", "ButtonSendMeta", "TwitterBtn"})
        EXPECT_TRUE(w.binder().widgetOf(QString::fromLatin1(name))->property("enabled").toBool()) << name;
}

// The sound of the show on the mixer page and the recording's parts and Record button on the
// stream page: each in its group, and bound both ways (a model value shows, a DJ's change lands).
TEST_F(MainWindowTest, SoundAndRecordingControlsSitInTheirGroupsAndFollowTheModel) {
    TMainWindow& w = p.window();
    TMainForm& f = p.form().Model.Form1;
    const auto pageOf = [&](const QWidget* widget) {
        for (int i = 0; i < w.pages().count(); ++i)
            if (w.pages().widget(i)->isAncestorOf(widget))
                return w.pages().widget(i)->property("tag").toInt();
        return -1;
    };
    struct Place {
        const char* control;
        int page; // tag: 1 mixer, 2 stream
        const char* group;
    };
    const Place places[] = {
        {"CheckLimiter", 1, "GroupSound"},
        {"CheckDucking", 1, "GroupSound"},
        {"DuckThreshold", 1, "GroupSound"},
        {"DuckDepth", 1, "GroupSound"},
        {"DuckAttack", 1, "GroupSound"},
        {"DuckRelease", 1, "GroupSound"},
        {"LoudnessTarget", 1, "GroupSound"},
        {"LabelLoudnessTarget", 1, "GroupSound"},
        {"SpinSplitSeconds", 2, "GroupStreamSave"},
        {"LabelSplitSeconds", 2, "GroupStreamSave"},
        {"ButtonRecord", 2, "GroupStreamSave"},
    };
    for (const Place& place : places) {
        SCOPED_TRACE(place.control);
        auto* widget = qobject_cast<QWidget*>(w.binder().widgetOf(QString::fromLatin1(place.control)));
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(pageOf(widget), place.page);
        ASSERT_NE(widget->parentWidget(), nullptr);
        EXPECT_EQ(widget->parentWidget()->objectName(), QString::fromLatin1(place.group));
    }

    f.LoudnessTarget.setValue(-23);
    EXPECT_EQ(bound<QSpinBox>(w, "LoudnessTarget")->value(), -23);
    bound<QSpinBox>(w, "DuckRelease")->setValue(900);
    EXPECT_EQ(f.DuckRelease.value(), 900);
    bound<QSpinBox>(w, "SpinSplitSeconds")->setValue(3600);
    EXPECT_EQ(f.SpinSplitSeconds.value(), 3600);
    f.CheckLimiter.setChecked(false);
    EXPECT_FALSE(bound<QCheckBox>(w, "CheckLimiter")->isChecked());
    bound<QCheckBox>(w, "CheckDucking")->click();
    EXPECT_TRUE(f.CheckDucking.isOn());
    auto* record = bound<QPushButton>(w, "ButtonRecord");
    EXPECT_TRUE(record->isCheckable()) << "Record stays down while it records";
}

// The window grows as the DJ resizes it: the pages, meters, playlist, scopes and feed view take
// the room, the buttons keep their size beside them, nothing overlaps or leaves the window, and
// back at its smallest everything is where it was designed.
TEST_F(MainWindowTest, GrowsWithTheWindowAndBackAsDesigned) {
    TMainWindow& w = p.window();
    QWidget& central = *w.findChild<QWidget*>(QStringLiteral("Frame"));
    const QStringList watched = {"Page95Control1", "MusicGauge1",   "ListView1", "PaintBox1",
                                 "FFTRGrid",       "UIWebBrowser1", "BitStart",  "ButtonSaveSetting",
                                 "EditCast",       "ComboLanguage", "Label5",    "SpeedMute"};
    const auto geometryOf = [&](const QString& name) {
        QWidget* widget = w.findChild<QWidget*>(name);
        return widget ? widget->geometry() : QRect();
    };
    const auto showAllPages = [&] {
        for (int i = 0; i < w.pages().count(); ++i) {
            w.pages().setCurrentIndex(i);
            QTest::qWait(1);
        }
    };
    showAllPages();
    std::map<QString, QRect> designed;
    for (const QString& name : watched)
        designed[name] = geometryOf(name);

    const QSize bigger = w.size() + QSize(800, 400);
    w.resize(bigger);
    showAllPages();
    ASSERT_EQ(w.size(), bigger);
    const struct {
        const char* name;
        int wider, taller; // at least this much more than designed
    } grows[] = {
        {"Page95Control1", 790, 390}, {"MusicGauge1", 0, 390}, {"ListView1", 790, 390},
        {"PaintBox1", 350, 150},      {"FFTRGrid", 350, 150},  {"UIWebBrowser1", 790, 390},
        {"EditCast", 790, 0},
    };
    for (const auto& g : grows) {
        const QRect now = geometryOf(QString::fromLatin1(g.name)),
                    was = designed[QString::fromLatin1(g.name)];
        EXPECT_GE(now.width() - was.width(), g.wider) << g.name;
        EXPECT_GE(now.height() - was.height(), g.taller) << g.name;
    }
    for (const char* fixed : {"BitStart", "ButtonSaveSetting", "ComboLanguage", "SpeedMute"})
        EXPECT_EQ(geometryOf(QString::fromLatin1(fixed)).size(), designed[QString::fromLatin1(fixed)].size())
            << fixed;
    // Every widget of the frame stays inside it, and the column beside the pages stays beside them.
    const QRect pages = geometryOf(QStringLiteral("Page95Control1"));
    for (QWidget* child : central.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        EXPECT_TRUE(central.rect().contains(child->geometry())) << child->objectName().toStdString();
        if (child->objectName() != QLatin1String("Page95Control1")) {
            EXPECT_FALSE(pages.intersects(child->geometry())) << child->objectName().toStdString();
        }
    }
    // The scale mark of -40 dB stays at the bottom of the meters.
    EXPECT_NEAR(geometryOf(QStringLiteral("Label5")).center().y(),
                geometryOf(QStringLiteral("MusicGauge1")).bottom(), 2);

    w.resize(w.minimumSize());
    showAllPages();
    for (const QString& name : watched)
        EXPECT_EQ(geometryOf(name), designed[name]) << name.toStdString();
}

// The size, a maximised window and the floated pages come back at the next start, from the
// texts setting.ini keeps; texts a hand edit broke are left out, not half read.
TEST(WindowPlacement, SizeAndFloatedPagesComeBackAtTheNextStart) {
    QByteArray saved;
    QRect floatedAt;
    {
        TGuiProgram first;
        TMainWindow& w = first.window();
        w.show();
        QTest::qWait(1); // up, with the pages of the last run (none) floated again
        w.resize(1200, 760);
        for (int t = 0; t < w.pages().count(); ++t)
            if (w.pages().widget(t)->property("tag").toInt() == 3) w.pages().setCurrentIndex(t);
        QWidget* scope = w.pages().currentWidget();
        test::Click(bound<QPushButton>(w, "FloatBtn"));
        scope->window()->setGeometry(100, 120, 700, 500);
        floatedAt = scope->window()->geometry();
        saved = "[Window]\r\nPlacement=" + first.form().Model.WindowPlacement.toUtf8() +
                "\r\nFloatedPages=" + first.form().Model.FloatedPages.toUtf8() + "\r\n";
        EXPECT_EQ(first.form().Model.WindowPlacement, QStringLiteral("1200,760"));
        w.closeWithoutQuestion();
    }
    TGuiProgram second(saved);
    TMainWindow& w = second.window();
    w.show();
    EXPECT_EQ(w.size(), QSize(1200, 760));
    // The floated page comes once the window is up, so that it lies over it.
    EXPECT_TRUE(waitUntil([&] { return w.pages().count() == 6; }));
    QWidget* scope = w.findChild<QWidget*>(QStringLiteral("PaintBox1"));
    ASSERT_NE(scope, nullptr);
    ASSERT_NE(scope->window(), &w);
    EXPECT_EQ(scope->window()->geometry(), floatedAt);
    scope->window()->close();
    EXPECT_EQ(second.form().Model.FloatedPages, QString())
        << "docked again: nothing floats at the next start";
    w.closeWithoutQuestion();

    const struct {
        const char* text;
        std::optional<ui::TWindowPlacement> placement;
    } placements[] = {
        {"1200,760", ui::TWindowPlacement{{1200, 760}, false}},
        {"1000, 700,maximized", ui::TWindowPlacement{{1000, 700}, true}},
        {"", std::nullopt},
        {"1200", std::nullopt},
        {"-5,700", std::nullopt},
        {"1200,760,9", std::nullopt},
        {"99999,760", std::nullopt},
    };
    for (const auto& c : placements) {
        const auto read = ui::ParsePlacement(QString::fromLatin1(c.text));
        ASSERT_EQ(read.has_value(), c.placement.has_value()) << c.text;
        if (read) {
            EXPECT_TRUE(read->size == c.placement->size && read->maximized == c.placement->maximized)
                << c.text;
        }
    }
    const std::map<int, QRect> floated =
        ui::ParseFloatedPages(QStringLiteral("3:10,20,300,200;x:1,2,3,4;6:1,2,0,4;4:-5,7,320,240"));
    EXPECT_EQ(floated, (std::map<int, QRect>{{3, QRect(10, 20, 300, 200)}, {4, QRect(-5, 7, 320, 240)}}));
    EXPECT_EQ(ui::ParseFloatedPages(ui::FloatedPagesText(floated)), floated);
}

TEST_F(MainWindowTest, StartAndStopButtonsLockTheBroadcastSettingsWhileOnAir) {
    TMainWindow& w = p.window();
    TLoopbackServer server;
    const char* locked[] = {"EditServer",
                            "SpinPort",
                            "EditPassword",
                            "GroupInfo",
                            "EditTitle",
                            "SelectPreset",
                            "EncodeChannel",
                            "EncodeSRate",
                            "EncodeBrate",
                            "EncodeBrateConst",
                            "EncodeUsePsyAnalize",
                            "EncodeUseLPF",
                            "GroupStreamSave",
                            "EncodeBuffer",
                            "ButtonDetectJam",
                            "UseAntiNyquist",
                            "TrackQuality",
                            "ComboAACBit",
                            "ComboAACType",
                            "GroupRadioType",
                            "SpeedOfflineMode",
                            "EncType1",
                            "EncType2",
                            "EncType3",
                            "EncType4",
                            "EncType5",
                            "OpusBitrate",
                            "OpusComplexity",
                            "OpusSignal",
                            "FlacLevel"};
    const auto enabled = [&](const char* name) {
        return qobject_cast<QWidget*>(w.binder().widgetOf(QString::fromLatin1(name)))->isEnabled();
    };
    EXPECT_FALSE(enabled("BitFinal"));

    goOnAir(p, server);
    EXPECT_TRUE(server.received.startsWith("SOURCE /gui ICE/1.0\r\n"))
        << server.received.left(40).toStdString();
    EXPECT_FALSE(enabled("BitStart"));
    EXPECT_TRUE(enabled("BitFinal"));
    for (const char* name : locked)
        EXPECT_FALSE(enabled(name)) << name;
    EXPECT_TRUE(enabled("CheckReconnect")); // not a setting of the stream

    test::Click(bound<QPushButton>(w, "BitFinal"));
    ASSERT_TRUE(waitUntil([&] { return !p.form().Broadcaster.isActive(); }));
    EXPECT_TRUE(enabled("BitStart"));
    EXPECT_FALSE(enabled("BitFinal"));
    const auto& available = p.form().Broadcaster.AvailableEncoders;
    for (const char* name : locked) {
        // An encoder whose library is missing stays locked.
        const bool expected = QByteArray(name) == "EncType2"   ? available.count(ekOggVorbis) > 0
                              : QByteArray(name) == "EncType3" ? available.count(ekAAC) > 0
                              : QByteArray(name) == "EncType4" ? available.count(ekOpus) > 0
                              : QByteArray(name) == "EncType5" ? available.count(ekFLAC) > 0
                                                               : true;
        EXPECT_EQ(enabled(name), expected) << name;
    }
    EXPECT_EQ(bound<QLabel>(w, "LabelStatus")->text(), QStringLiteral("切断しました。")); // a Japanese run
}

TEST_F(MainWindowTest, ClosingAsksOnceOffAirAndTwiceOnAir) {
    const struct {
        bool onAir;
        bool byMenu; // "終了(&X)..." instead of the window's close button
        std::vector<DialogAnswer> answers;
        bool closes;
    } cases[] = {
        {false, false, {DialogAnswer::No}, false},
        {false, true, {DialogAnswer::Yes}, true},
        {true, true, {DialogAnswer::Yes, DialogAnswer::No}, false},
        {true, false, {DialogAnswer::No}, false},
        {true, false, {DialogAnswer::Yes, DialogAnswer::Yes}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "on air " << c.onAir << ", answers " << c.answers.size());
        TGuiProgram program;
        TMainWindow& w = program.window();
        w.show();
        TLoopbackServer server;
        if (c.onAir) goOnAir(program, server);
        int closedSignals = 0;
        QObject::connect(&w, &TMainWindow::closed, [&] { ++closedSignals; });
        for (DialogAnswer a : c.answers)
            program.dialogs.answer(a);

        if (c.byMenu)
            w.findChild<QAction*>(QStringLiteral("X1"))->trigger();
        else
            w.close();

        const TMessages& m = program.form().Messages;
        QStringList expected{m.text("MSG_CONFIRM_EXIT")};
        if (c.onAir && c.answers.front() == DialogAnswer::Yes) expected << m.text("MSG_CONFIRM_EXIT2");
        QStringList asked;
        for (const auto& shown : program.dialogs.shown()) {
            EXPECT_EQ(shown.kind, TScriptedDialogs::Shown::YesNo);
            EXPECT_EQ(shown.caption, m.text("MSG_CONFIRM"));
            asked << shown.text;
        }
        EXPECT_EQ(asked, expected);
        EXPECT_FALSE(expected.contains(QString()));
        EXPECT_EQ(w.isVisible(), !c.closes);
        EXPECT_EQ(closedSignals, c.closes ? 1 : 0);
        // Staying open leaves the broadcast as it was; closing tears it down.
        EXPECT_EQ(program.form().Broadcaster.isOnAir(), c.onAir && !c.closes);
    }
}

TEST_F(MainWindowTest, HandlersRunBehindTheWidgets) {
    TMainWindow& w = p.window();
    TMainForm& f = p.model();

    // Server type: a click on SHOUTcast adapts the window and the additional-information dialog.
    const auto types = bound<QGroupBox>(w, "GroupRadioType")->findChildren<QRadioButton*>();
    ASSERT_EQ(types.size(), 2);
    f.SpinPort.setValue(9000);
    test::Click(types[1]);
    EXPECT_EQ(f.GroupRadioType.itemIndex(), 1);
    EXPECT_EQ(bound<QComboBox>(w, "EditServer")->currentText(), QStringLiteral("localhost"));
    EXPECT_EQ(bound<QSpinBox>(w, "SpinPort")->value(), 8000);
    EXPECT_TRUE(bound<QPushButton>(w, "ButtonDetectJam")->isHidden());
    EXPECT_FALSE(w.infoAddDlg().findChild<QGroupBox*>("GroupShout")->isHidden());
    EXPECT_TRUE(w.infoAddDlg().findChild<QGroupBox*>("GroupLadioAdd")->isHidden());

    // Presets: Enter adds the typed name, picking it applies it, Escape deletes it.
    QTest::keyClicks(bound<QComboBox>(w, "SelectPreset")->lineEdit(), "Morning");
    QTest::keyClicks(bound<QLineEdit>(w, "EditTitle"), "Wake up");
    QTest::keyClick(bound<QLineEdit>(w, "EditTitle"), Qt::Key_Return);
    auto* presets = bound<QComboBox>(w, "SelectPreset");
    ASSERT_EQ(presets->count(), 1);
    f.EditTitle.setText(QStringLiteral("changed"));
    QTest::keyClick(presets, Qt::Key_Down); // the DJ picks the entry
    EXPECT_EQ(bound<QLineEdit>(w, "EditTitle")->text(), QStringLiteral("Wake up"));
    QTest::keyClick(bound<QLineEdit>(w, "EditTitle"), Qt::Key_Escape);
    EXPECT_EQ(presets->count(), 0);

    // A refused action lands in the window's message bar, not in the event loop.
    presets->lineEdit()->clear();
    f.SelectPreset.setText(QString());
    test::Click(bound<QPushButton>(w, "BitAdd"));
    EXPECT_EQ(w.messageBar().text(), p.form().Messages.text("MSG_ENTER_PRESET"));

    // The DJ name's trip preview follows typing in the dialog.
    auto* dj = w.infoAddDlg().findChild<QLineEdit*>("EditDJ");
    dj->clear();
    QTest::keyClicks(dj, "dj#key");
    EXPECT_EQ(p.form().Model.InfoAddDlg.EditDJ.text(), QStringLiteral("dj#key"));
    EXPECT_NE(w.infoAddDlg().findChild<QLineEdit*>("EditDJDisplay")->text(), QString());
    EXPECT_EQ(w.infoAddDlg().findChild<QLineEdit*>("EditDJDisplay")->text(),
              p.form().Model.InfoAddDlg.EditDJDisplay.text());

    // Saving now: the folder is writable, so the settings are saved and the DJ is told.
    test::Click(bound<QPushButton>(w, "ButtonSaveSetting"));
    EXPECT_EQ(p.dialogs.messages(), QStringList{p.form().Messages.text("MSG_SAVE_SUCCESS")});
    EXPECT_TRUE(QFile::exists(p.folder() + QStringLiteral("setting.ini")));

    test::Click(bound<QPushButton>(w, "ButtonQueue"));
    EXPECT_TRUE(w.queueShow().isVisible());
}

TEST_F(MainWindowTest, StatusBarFolderButtonAndFloatingSheet) {
    TMainWindow& w = p.window();
    TMainForm& f = p.model();

    // A click on the status bar shows the middle panel's text, then clears the first two panels.
    f.StatusBar1.setItems(
        {QStringLiteral("left"), QStringLiteral("a long status text"), QStringLiteral("Ver 1.25")});
    auto* bar = bound<QStatusBar>(w, "StatusBar1");
    ASSERT_NE(bar, nullptr);
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(10, bar->height() / 2));
    EXPECT_EQ(p.dialogs.messages(), QStringList{QStringLiteral("a long status text")});
    EXPECT_EQ(f.StatusBar1.items(), (QStringList{QString(), QString(), QStringLiteral("Ver 1.25")}));

    // The recording folder: a confirmed choice fills the field, a cancelled one leaves it.
    p.dialogs.answerText(QStringLiteral("/tmp/rec"));
    test::Click(bound<QPushButton>(w, "Button3"));
    EXPECT_EQ(f.EditSaveStream.text(), QStringLiteral("/tmp/rec"));
    p.dialogs.answerText(std::nullopt);
    test::Click(bound<QPushButton>(w, "Button3"));
    EXPECT_EQ(f.EditSaveStream.text(), QStringLiteral("/tmp/rec"));

    // The active sheet floats in its own window with its widgets still bound, and docks back at
    // its place when that window closes.
    QTabWidget& pages = w.pages();
    pages.setCurrentIndex(2);
    QWidget* sheet = pages.currentWidget();
    test::Click(bound<QPushButton>(w, "FloatBtn"));
    EXPECT_EQ(pages.count(), 6);
    ASSERT_NE(sheet->window(), &w);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->window()->font().pointSize(), 9);
    f.EditSaveStream.setText(QStringLiteral("/srv/rec"));
    EXPECT_EQ(bound<QLineEdit>(w, "EditSaveStream")->text(), QStringLiteral("/srv/rec"));
    sheet->window()->close();
    ASSERT_EQ(pages.count(), 7);
    EXPECT_EQ(pages.widget(2), sheet);
    EXPECT_EQ(sheet->window(), &w);

    // With a page floated or a tab dragged elsewhere, every tab still names and opens its own page,
    // both ways between the window and the program, and the floated window keeps its caption.
    const QStringList captions = f.Page95Control1.items();
    pages.tabBar()->moveTab(0, 5);
    std::map<int, QWidget*> floatedSheets;
    const auto away = [&](int page) { return floatedSheets.at(page); };
    for (int floated : {3, 6}) {
        for (int t = 0; t < pages.count(); ++t)
            if (pages.widget(t)->property("tag").toInt() == floated) pages.setCurrentIndex(t);
        floatedSheets[floated] = pages.currentWidget();
        test::Click(bound<QPushButton>(w, "FloatBtn"));
        ASSERT_NE(away(floated)->window(), &w);
        EXPECT_EQ(away(floated)->window()->windowTitle(), captions[floated]);
    }
    ASSERT_EQ(pages.count(), 5);
    for (int t = 0; t < pages.count(); ++t) {
        const int page = pages.widget(t)->property("tag").toInt();
        EXPECT_EQ(pages.tabText(t), captions[page]) << "tab " << t;
        pages.setCurrentIndex(t);
        EXPECT_EQ(f.Page95Control1.itemIndex(), page) << "tab " << t;
    }
    f.Page95Control1.setItemIndex(4);
    EXPECT_EQ(pages.currentWidget()->property("tag").toInt(), 4);
    auto* languages = bound<QComboBox>(w, "ComboLanguage");
    const int english = languages->findText(QStringLiteral("English"));
    while (languages->currentIndex() > english)
        QTest::keyClick(languages, Qt::Key_Up);
    while (languages->currentIndex() < english)
        QTest::keyClick(languages, Qt::Key_Down);
    ASSERT_NE(f.Page95Control1.items()[3], captions[3]);
    EXPECT_EQ(pages.tabText(0), f.Page95Control1.items()[pages.widget(0)->property("tag").toInt()]);
    EXPECT_EQ(away(3)->window()->windowTitle(), f.Page95Control1.items()[3]);
    for (const auto& [page, sheet] : floatedSheets)
        sheet->window()->close();
    EXPECT_EQ(pages.count(), 7);
}

TEST_F(MainWindowTest, AacRatesAboveHeRangeAreGreyOnlyForHe) {
    TMainWindow& w = p.window();
    auto* rates = bound<QComboBox>(w, "ComboAACBit");
    auto* delegate = dynamic_cast<TAACBitrateDelegate*>(rates->itemDelegate());
    ASSERT_NE(delegate, nullptr);
    const auto greyItems = [&] {
        QStringList grey;
        for (int i = 0; i < rates->count(); ++i)
            if (delegate->isGrey(rates->model()->index(i, 0))) grey << rates->itemText(i);
        return grey;
    };
    const int lc = 1, he = 0;
    p.model().ComboAACType.setItemIndex(he);
    EXPECT_EQ(greyItems(), (QStringList{"160", "192", "224", "256", "360"}));
    p.model().ComboAACType.setItemIndex(lc);
    EXPECT_EQ(greyItems(), QStringList());
}

TEST_F(MainWindowTest, MasterEntriesTakeEnterAndLinkedBarsFollowOnScreen) {
    TMainWindow& w = p.window();
    TMainForm& f = p.model();
    f.MasterClip.setDown(true);
    auto* left = bound<QLineEdit>(w, "MasterLValue");
    left->setFocus();
    left->selectAll();
    QTest::keyClicks(left, "2");
    QTest::keyClick(left, Qt::Key_Return);
    EXPECT_EQ(f.MasterL.position(), 800);
    EXPECT_EQ(bound<QSlider>(w, "MasterR")->value(), 800);

    // Enter on the right bar itself takes the right entry.
    f.MasterClip.setDown(false);
    f.MasterRValue.setText(QStringLiteral("0.5"));
    auto* right = bound<QSlider>(w, "MasterR");
    right->setFocus();
    QTest::keyClick(right, Qt::Key_Return);
    EXPECT_EQ(f.MasterR.position(), 950);
    EXPECT_EQ(f.MasterL.position(), 800);

    // The player volumes: moving one slider moves the other, and only that.
    f.InternalCombine.setPosition(30);
    f.CheckVolumeLink.setChecked(true);
    bound<QSlider>(w, "InternalVolume")->setValue(30);
    EXPECT_EQ(bound<QSlider>(w, "InternalVolume2")->value(), 60);
    EXPECT_EQ(f.InternalVolume.position(), 30);
}

TEST_F(MainWindowTest, VoiceChangerAndEffectButtonsReachTheCaptureMailboxes) {
    TMainWindow& w = p.window();
    TMainForm& f = p.model();
    TCallbackMailboxes& mail = p.form().Engine.Mailboxes;

    // Enter in a ratio entry moves the bar (and not the window's default button).
    auto* ratio = bound<QLineEdit>(w, "EditVCLive");
    ratio->setFocus();
    ratio->selectAll();
    QTest::keyClicks(ratio, "3");
    QTest::keyClick(ratio, Qt::Key_Return);
    EXPECT_EQ(f.TrackVCLive.value(), 200);
    EXPECT_EQ(f.LabelVCLiveKey.caption(), QStringLiteral("+12"));
    EXPECT_DOUBLE_EQ(mail.pitch(TVoiceSource::Live).load(), 2.0);

    // Held mode: press requests the effect and paints red, release takes it off again.
    auto* echo = bound<QPushButton>(w, "SpeedFXEcho");
    ASSERT_FALSE(echo->isCheckable());
    QTest::mousePress(echo, Qt::LeftButton);
    EXPECT_TRUE(mail.PendingFXAdd[fxEcho].load());
    EXPECT_EQ(echo->palette().color(QPalette::ButtonText), QColor(Qt::red));
    QTest::mouseRelease(echo, Qt::LeftButton);
    EXPECT_TRUE(mail.PendingFXRemove[fxEcho].load());
    EXPECT_EQ(echo->palette().color(QPalette::ButtonText), QColor(Qt::black));

    // Lock: the buttons latch; a click keeps the effect on.
    mail.reset();
    test::Click(bound<QCheckBox>(w, "CheckFXLock"));
    ASSERT_TRUE(echo->isCheckable());
    test::Click(echo);
    EXPECT_TRUE(f.SpeedFXEcho.down());
    EXPECT_TRUE(mail.PendingFXAdd[fxEcho].load());
    EXPECT_FALSE(mail.PendingFXRemove[fxEcho].load());
}

TEST_F(MainWindowTest, EnglishLeavesNoJapaneseInTheWindows) {
    TMainWindow& w = p.window();
    auto* languages = bound<QComboBox>(w, "ComboLanguage");
    const int english = languages->findText(QStringLiteral("English"));
    ASSERT_GE(english, 0);
    while (languages->currentIndex() > english)
        QTest::keyClick(languages, Qt::Key_Up);
    ASSERT_EQ(languages->currentText(), QStringLiteral("English"));

    EXPECT_EQ(w.windowTitle(), QStringLiteral("Kazaguru"));
    EXPECT_EQ(w.font().families().value(0), QStringLiteral("Noto Sans"));
    // Capture started when the window showed, with the live input on (the saved default).
    EXPECT_EQ(bound<QPushButton>(w, "SpeedMute")->text(), QStringLiteral("Live in ON"));
    EXPECT_EQ(w.pages().tabText(6), QStringLiteral("RSS"));

    // Every window's texts: tests/gui/language_test.cpp.
    EXPECT_EQ(bound<QTreeWidget>(w, "ListView2")->headerItem()->text(1), QStringLiteral("RSS URL"));
}

TEST(RunWindowed, StartsOnAirWhenToldAndClosesItselfAfterTheDuration) {
    TLoopbackServer server;
    QTemporaryDir dir;
    test::FillProgramFolder(dir.path(), QStringLiteral("[Server]\r\nServer=127.0.0.1\r\nPort=%1\r\n"
                                                       "[Information]\r\nMountpoint=/windowed\r\n")
                                            .arg(server.port())
                                            .toUtf8());
    THeadlessOptions options;
    options.programFolder = dir.path() + u'/';
    options.start = true;
    options.durationSeconds = 1;
    // Should a box or a hang hold the loop, the test ends anyway (exit leaves nested loops too).
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    watchdog.start(20000);
    QElapsedTimer took;
    took.start();

    EXPECT_EQ(RunWindowed(*qApp, options), 0);
    EXPECT_GE(took.elapsed(), 1000);
    // Nothing asks the application to quit once its loop has ended (Qt's quit on the last window
    // closed did, as the window went): a later event loop runs as usual.
    QEventLoop later;
    QTimer::singleShot(100, &later, &QEventLoop::quit);
    QElapsedTimer waited;
    waited.start();
    EXPECT_EQ(later.exec(), 0);
    EXPECT_GE(waited.elapsed(), 90);
    EXPECT_TRUE(server.received.startsWith("SOURCE /windowed ICE/1.0\r\n"))
        << server.received.left(40).toStdString();
    // Closed as the window closes: the settings were saved on the way out.
    QFile saved(dir.filePath(QStringLiteral("setting.ini")));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_TRUE(saved.readAll().contains("Mountpoint=/windowed"));
    EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty() ||
                std::none_of(QApplication::topLevelWidgets().begin(), QApplication::topLevelWidgets().end(),
                             [](QWidget* w) { return w->isVisible(); }));
}

} // namespace

// The dB scale beside the meters goes where the meters go: wider only (the meters move, their size
// stays), taller, smaller than designed (the meters shorten), maximised.
TEST_F(MainWindowTest, MeterScaleStaysBesideTheMetersAtEverySize) {
    TMainWindow& w = p.window();
    w.setMinimumSize(w.compactSize());
    auto* gauge = w.findChild<QWidget*>(QStringLiteral("MusicGauge1"));
    ASSERT_NE(gauge, nullptr);
    const struct {
        const char* name;
        int tenths; // the level the label marks
    } marks[] = {{"Label1", 0}, {"Label2", -30}, {"Label3", -100}, {"Label4", -200}, {"Label5", -400}};
    const QSize designed = w.size();
    const QSize sizes[] = {designed + QSize(300, 0), designed + QSize(0, 250), designed + QSize(500, 300),
                           w.compactSize(), designed};
    for (const QSize size : sizes) {
        w.resize(size);
        QTest::qWait(1);
        ASSERT_EQ(w.size(), size);
        for (const auto& m : marks) {
            const QWidget* label = w.findChild<QWidget*>(QString::fromLatin1(m.name));
            ASSERT_NE(label, nullptr);
            const int right = label->geometry().right();
            EXPECT_TRUE(right < gauge->x() && right > gauge->x() - 16)
                << m.name << " at " << size.width() << "x" << size.height() << ": ends at " << right
                << ", the meter starts at " << gauge->x();
            const int level = gauge->y() + gauge->height() * -m.tenths / 400;
            EXPECT_NEAR(label->geometry().center().y(), level, 2)
                << m.name << " at " << size.width() << "x" << size.height();
        }
    }
}
