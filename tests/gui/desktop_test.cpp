// The window on a desktop the size of a DJ's screen, under a real window manager (openbox on Xvfb,
// with a title bar and a 32 px panel) or a Wayland compositor (weston, headless): it fits at its
// smallest, every control of every page can be reached without moving the window, the meters'
// scale stays with them, and maximising, restoring and a saved maximised start never end the
// program. Run once per desktop:
//   gui_desktop_tests x11|wayland WIDTHxHEIGHT SCALE SHOTS_FOLDER [gtest options]
// SCALE is Qt's (QT_SCALE_FACTOR); the screenshots of every page land in SHOTS_FOLDER as
// DESKTOP-WIDTHxHEIGHT-SCALE-PAGE.png.
#include "gui/support/desktop.h"
#include "gui/support/guitest.h"
#include "ui/messagebar.h"
#include "ui/messagelog.h"
#include "ui/queueshow.h"
#include "ui/windowplacement.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QProgressBar>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTextBrowser>
#include <QWindow>
#include <cmath>
#include <cstdio>
#include <tuple>

using namespace kz;

namespace {

test::TDesktop* g_desktop = nullptr;
QString g_shots;
QString g_name; // "x11-1366x768-125"

bool isWayland() {
    return g_desktop->kind() == test::TDesktop::Kind::Wayland;
}

// Grabs the whole screen as the DJ sees it (title bars and panel included).
QImage shoot(const QString& subject) {
    const QString path = QDir(g_shots).filePath(g_name + u'-' + subject + QStringLiteral(".png"));
    QTest::qWait(300); // the window manager and the compositor draw
    if (isWayland()) {
        if (!g_desktop->shootWayland(path)) return {};
        return QImage(path);
    }
    const QImage image = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    image.save(path);
    return image;
}

// Controls the DJ uses, as opposed to the frames around them.
bool isControl(const QWidget* w) {
    return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QLineEdit*>(w) ||
           qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
           qobject_cast<const QAbstractSlider*>(w) || qobject_cast<const QAbstractItemView*>(w) ||
           qobject_cast<const QTextBrowser*>(w) || qobject_cast<const QProgressBar*>(w);
}

// Waits until the window manager has framed the window and it has settled at a size.
void settle(QWidget& w) {
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QSize last;
    for (int i = 0; i < 40; ++i) {
        QTest::qWait(50);
        if (w.size() == last && (isWayland() || w.frameGeometry() != w.geometry())) break;
        last = w.size();
    }
}

class OnTheDesktop : public ::testing::Test {
protected:
    static void SetUpTestSuite() { program = new test::TGuiProgram; }
    static void TearDownTestSuite() {
        program->window().closeWithoutQuestion();
        delete program;
        program = nullptr;
    }
    static test::TGuiProgram* program;
};
test::TGuiProgram* OnTheDesktop::program = nullptr;

// At its smallest the window and its frame lie inside the room the panel leaves; on these screens
// that smallest is the compact size itself, so no page needs the whole frame to scroll; every
// control of every page shows whole in the window once its page is scrolled to it.
TEST_F(OnTheDesktop, FitsAtItsSmallestAndEveryControlOfEveryPageCanBeReached) {
    TMainWindow& w = program->window();
    w.show();
    settle(w);
    w.messageBar().dismiss(); // this desktop has no sound server: the pictures show the pages
    w.resize(w.minimumSize());
    settle(w);
    const QRect room = w.screen()->availableGeometry();
    if (!isWayland()) {
        EXPECT_EQ(room.top(), std::lround(test::TDesktop::kPanelHeight / w.devicePixelRatio()))
            << "the panel's strip is kept free";
        EXPECT_TRUE(room.contains(w.frameGeometry()))
            << "window with its title bar: " << w.frameGeometry().x() << "," << w.frameGeometry().y() << " "
            << w.frameGeometry().width() << "x" << w.frameGeometry().height() << "; room " << room.width()
            << "x" << room.height();
    }
    EXPECT_EQ(w.minimumSize(), w.compactSize()) << "the screen holds the compact window";
    EXPECT_LE(w.minimumHeight(), 530);
    auto* frame = w.findChild<QScrollArea*>(QStringLiteral("FrameScroll"));
    ASSERT_NE(frame, nullptr);
    EXPECT_FALSE(frame->verticalScrollBar()->isVisible() || frame->horizontalScrollBar()->isVisible())
        << "the frame fits the window";

    QStringList unreachable;
    for (int i = 0; i < w.pages().count(); ++i) {
        w.pages().setCurrentIndex(i);
        auto* page = qobject_cast<QScrollArea*>(w.pages().currentWidget());
        ASSERT_NE(page, nullptr);
        QTest::qWait(20);
        for (QWidget* control : page->widget()->findChildren<QWidget*>()) {
            if (!isControl(control) || control->objectName().isEmpty() ||
                control->objectName().startsWith(QLatin1String("qt_")) ||
                !control->isVisibleTo(page->widget()))
                continue;
            // Scrolled as the DJ scrolls to it: the whole control into view (Qt's own
            // ensureWidgetVisible stops at a text field's cursor).
            const QRect place(control->mapTo(page->widget(), QPoint()), control->size());
            for (auto [bar, from, length, room] : {std::tuple{page->verticalScrollBar(), place.top(),
                                                              place.height(), page->viewport()->height()},
                                                   std::tuple{page->horizontalScrollBar(), place.left(),
                                                              place.width(), page->viewport()->width()}}) {
                if (from + length > bar->value() + room) bar->setValue(from + length - room);
                if (from < bar->value()) bar->setValue(from);
            }
            QCoreApplication::processEvents();
            const QRect inView(control->mapTo(page->viewport(), QPoint()), control->size());
            const QRect inWindow(control->mapTo(&w, QPoint()), control->size());
            if (!page->viewport()->rect().contains(inView) || !w.rect().contains(inWindow))
                unreachable << QStringLiteral("%1:%2 (%3,%4 %5x%6 in %7x%8)")
                                   .arg(w.pages().tabText(i), control->objectName())
                                   .arg(inView.x())
                                   .arg(inView.y())
                                   .arg(inView.width())
                                   .arg(inView.height())
                                   .arg(page->viewport()->width())
                                   .arg(page->viewport()->height());
        }
        page->verticalScrollBar()->setValue(0);
        const int tag = page->property("tag").toInt();
        EXPECT_FALSE(shoot(QString::number(tag)).isNull()) << "screenshot of page " << tag;
    }
    EXPECT_TRUE(unreachable.isEmpty()) << unreachable.join(u' ').toStdString();
}

// Maximised the window takes the room it is given, whatever its smallest size; the scale beside the
// meters stays beside them; restored it comes back.
TEST_F(OnTheDesktop, MaximisesAndRestoresWithTheMeterScaleBesideTheMeters) {
    TMainWindow& w = program->window();
    w.show();
    settle(w);
    const QSize normal = w.size();
    w.pages().setCurrentIndex(0);
    w.showMaximized();
    ASSERT_TRUE(test::waitUntil([&] { return w.isMaximized() && w.size() != normal; }, 5000));
    settle(w);
    const QRect room = w.screen()->availableGeometry();
    if (!isWayland()) {
        EXPECT_TRUE(room.contains(w.frameGeometry()));
    }
    EXPECT_GT(w.width(), normal.width());
    const QWidget* gauge = w.findChild<QWidget*>(QStringLiteral("MusicGauge1"));
    for (const char* name : {"Label1", "Label3", "Label5"}) {
        const QWidget* label = w.findChild<QWidget*>(QString::fromLatin1(name));
        EXPECT_TRUE(label->geometry().right() < gauge->x() && label->geometry().right() > gauge->x() - 16)
            << name;
    }
    EXPECT_FALSE(shoot(QStringLiteral("maximized")).isNull());
    w.showNormal();
    EXPECT_TRUE(test::waitUntil([&] { return !w.isMaximized() && w.size() == normal; }, 5000))
        << w.width() << "x" << w.height();
}

// A start with the window maximised, a page floated and the queue window where they were left (under
// X11): the program lives on, the floated page lies over the window, the kept places survive a
// platform that reads every position as 0,0, and what the platform cannot do is said once.
TEST(OnTheDesktopFromSavedPlaces, MaximisedStartWithAFloatedPageAndTheQueue) {
    test::TGuiProgram program("[Window]\r\nPlacement=1000,700,maximized\r\nFloatedPages=3:100,120,520,400\r\n"
                              "Queue=60,70,320,240\r\n[Meta]\r\nSource=2\r\n");
    TMainWindow& w = program.window();
    w.show();
    ASSERT_TRUE(test::waitUntil([&] { return w.isMaximized() && w.pages().count() == 6; }, 5000))
        << "maximized " << w.isMaximized() << ", pages " << w.pages().count() << ", placement "
        << program.form().Model.WindowPlacement.toStdString();
    settle(w);
    QWidget* scope = w.findChild<QWidget*>(QStringLiteral("PaintBox1"));
    ASSERT_NE(scope, nullptr);
    QWidget* floated = scope->window();
    ASSERT_NE(floated, &w);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(floated));
    // Its size as kept (a fractional scaling may round a pixel away).
    EXPECT_NEAR(floated->width(), 520, 1);
    EXPECT_NEAR(floated->height(), 400, 1);
    w.pages().setCurrentIndex(0);
    // The scopes' black shows only when the floated page lies over the maximised window.
    const QImage shot = shoot(QStringLiteral("floated-over-maximized"));
    ASSERT_FALSE(shot.isNull());
    qint64 black = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            black += (shot.pixel(x, y) & 0xFFFFFF) == 0;
    const double area = scope->width() * scope->height() * w.devicePixelRatio() * w.devicePixelRatio();
    EXPECT_GT(black, area) << "the floated page is hidden behind the window";

    test::Click(test::bound<QWidget>(w, "ButtonQueue"));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(static_cast<QWidget*>(&w.queueShow())));
    floated->resize(540, 420);
    QTest::qWait(200);
    const QString pages = program.form().Model.FloatedPages, queue = program.form().Model.QueuePlacement;
    int placementNotices = 0;
    for (const TMessageLog::TEntry& e : program.messages.entries())
        placementNotices += e.text == program.form().messageText("MSG_WAYLAND_PLACEMENT");
    if (isWayland()) {
        EXPECT_TRUE(pages.startsWith(QStringLiteral("3:100,120,"))) << pages.toStdString();
        EXPECT_TRUE(pages.endsWith(QStringLiteral(",540,420"))) << pages.toStdString();
        EXPECT_TRUE(queue.startsWith(QStringLiteral("60,70,"))) << queue.toStdString();
        EXPECT_EQ(placementNotices, 1);
    } else {
        EXPECT_FALSE(pages.startsWith(QStringLiteral("3:0,0,"))) << pages.toStdString();
        EXPECT_EQ(placementNotices, 0);
    }
    // The window-title source was chosen: without an X server it says why it stays empty, once.
    TComboBox& source = program.model().SelectMetaSource;
    source.setItemIndex(0);
    source.setItemIndex(2);
    int titleNotices = 0;
    for (const TMessageLog::TEntry& e : program.messages.entries())
        titleNotices += e.text == program.form().messageText("MSG_NO_X11_TITLES");
    EXPECT_EQ(titleNotices, isWayland() ? 1 : 0);
    w.showNormal();
    EXPECT_TRUE(test::waitUntil([&] { return !w.isMaximized(); }, 5000));
    w.closeWithoutQuestion();
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        fprintf(stderr,
                "usage: gui_desktop_tests x11|wayland WIDTHxHEIGHT SCALE SHOTS_FOLDER [gtest options]\n");
        return 2;
    }
    const QString kind = QString::fromLatin1(argv[1]);
    const QStringList size = QString::fromLatin1(argv[2]).split(u'x');
    const QString scale = QString::fromLatin1(argv[3]);
    g_shots = QString::fromLocal8Bit(argv[4]);
    QDir().mkpath(g_shots);
    g_name = QStringLiteral("%1-%2-%3")
                 .arg(kind, QString::fromLatin1(argv[2]))
                 .arg(std::lround(scale.toDouble() * 100));
    test::TDesktop desktop(kind == u"wayland" ? test::TDesktop::Kind::Wayland : test::TDesktop::Kind::X11,
                           QSize(size.value(0).toInt(), size.value(1).toInt()));
    if (!desktop.start()) {
        std::fprintf(stderr, "no desktop: %s\n", qPrintable(desktop.errorText()));
        return 1;
    }
    g_desktop = &desktop;
    qputenv("QT_SCALE_FACTOR", scale.toLatin1());
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    test::PrepareApplication();
    argv[4] = argv[0];
    int rest = argc - 4;
    ::testing::InitGoogleTest(&rest, argv + 4);
    return RUN_ALL_TESTS();
}
