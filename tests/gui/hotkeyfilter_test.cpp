// The effect pads' hot keys through the application-wide key filter, offscreen: a key released on
// an ordinary widget plays its pad (on a PulseAudio test daemon's null sink); pressed, repeated,
// held down (however the auto-repeat comes), or released while a text-entry widget has the focus
// it does not; Ctrl is remembered until it is
// released or the program loses the keyboard. The pads read hot keys without Qt GUI, so their key
// names are checked against QKeySequence here.
#include "player/effectpads.h"
#include "player/hotkeycode.h"
#include "settings/controlmodel.h"
#include "support/pulse_server.h"
#include "ui/hotkeyfilter.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QKeySequence>
#include <QKeySequenceEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <functional>

using namespace kz;

namespace {

// One second of a 16-bit stereo 44100 Hz tone as a WAVE file.
QByteArray toneWave() {
    QByteArray pcm(44100 * 4, Qt::Uninitialized);
    auto* s = reinterpret_cast<int16_t*>(pcm.data());
    for (int i = 0; i < 44100; ++i)
        s[2 * i] = s[2 * i + 1] = int16_t((i / 50) % 2 ? 8000 : -8000);
    auto le32 = [](quint32 v) { return QByteArray(reinterpret_cast<const char*>(&v), 4); };
    auto le16 = [](quint16 v) { return QByteArray(reinterpret_cast<const char*>(&v), 2); };
    return "RIFF" + le32(quint32(36 + pcm.size())) + "WAVEfmt " + le32(16) + le16(1) + le16(2) + le32(44100) +
           le32(44100 * 4) + le16(4) + le16(16) + "data" + le32(quint32(pcm.size())) + pcm;
}

class HotKeyFilterTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.start()) << server.errorText().toStdString();
        ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("sound"))));
        QFile file(dir.filePath(QStringLiteral("sound/tone.wav")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(toneWave());
        file.close();
        pads = std::make_unique<TEffectPads>(model, dir.path(), server.sinkName());
        pads->ScanSoundFolder();
        model.Form1.EffectComboBox1.setItemIndex(0);
        pads->OpenEffect(1);
        model.Form1.EffectHotEnable.setChecked(true);

        auto* layout = new QVBoxLayout(&window);
        for (QWidget* w :
             std::initializer_list<QWidget*>{button, line, plain, spin, editableCombo, listCombo, keys})
            layout->addWidget(w);
        editableCombo->setEditable(true);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        filter = std::make_unique<THotKeyFilter>(*pads);
        qApp->installEventFilter(filter.get());
    }
    void TearDown() override { filter.reset(); }

    // Past the wait that tells a key's release from its auto-repeat.
    static void settle() { QTest::qWait(THotKeyFilter::kRepeatPairMs * 3); }

    // Focus on `w`, as the DJ would have it.
    void focus(QWidget* w) {
        w->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), w->focusProxy() ? w->focusProxy() : w);
    }

    test::PulseServer server;
    QTemporaryDir dir;
    TControlModel model;
    std::unique_ptr<TEffectPads> pads;
    QWidget window;
    QPushButton* button = new QPushButton(QStringLiteral("ok"), &window);
    QLineEdit* line = new QLineEdit(&window);
    QPlainTextEdit* plain = new QPlainTextEdit(&window);
    QSpinBox* spin = new QSpinBox(&window);
    QComboBox* editableCombo = new QComboBox(&window);
    QComboBox* listCombo = new QComboBox(&window);
    QKeySequenceEdit* keys = new QKeySequenceEdit(&window);
    std::unique_ptr<THotKeyFilter> filter;
};

struct FocusCase {
    const char* what;
    std::function<QWidget*()> widget;
    std::function<void(QWidget*)> keys;
    bool plays;
};

TEST_F(HotKeyFilterTest, AReleasedHotKeyPlaysItsPadUnlessTheDjIsTyping) {
    const auto release = [](QWidget* w) { QTest::keyRelease(w, Qt::Key_Q); };
    const FocusCase cases[] = {
        {"released on a button", [this] { return button; }, release, true},
        {"released on a drop-down list", [this] { return listCombo; }, release, true},
        {"pressed only", [this] { return button; }, [](QWidget* w) { QTest::keyPress(w, Qt::Key_Q); }, false},
        {"an auto-repeat release", [this] { return button; },
         [](QWidget* w) {
             QKeyEvent repeat(QEvent::KeyRelease, Qt::Key_Q, Qt::NoModifier, QStringLiteral("q"), true);
             QApplication::sendEvent(w, &repeat);
         },
         false},
        {"another key", [this] { return button; }, [](QWidget* w) { QTest::keyRelease(w, Qt::Key_A); },
         false},
        {"a line edit", [this] { return line; }, release, false},
        {"a plain text edit", [this] { return plain; }, release, false},
        {"a spin box", [this] { return spin; }, release, false},
        {"an editable combo box", [this] { return editableCombo; }, release, false},
        {"a key sequence edit", [this] { return keys; }, release, false},
    };
    for (const FocusCase& c : cases) {
        SCOPED_TRACE(c.what);
        pads->StopEffect(1);
        QWidget* w = c.widget();
        focus(w);
        c.keys(QApplication::focusWidget());
        settle();
        EXPECT_EQ(pads->isPlaying(1), c.plays);
    }
    // The hot keys off: nothing, on any widget.
    pads->StopEffect(1);
    model.Form1.EffectHotEnable.setChecked(false);
    focus(button);
    QTest::keyRelease(button, Qt::Key_Q);
    settle();
    EXPECT_FALSE(pads->isPlaying(1));
}

// A held key repeats as release-press pairs sent back to back. Qt marks them as auto-repeat on
// Wayland and when it sees the X11 pair in time, and not when the press comes a moment late: the
// pad fires on neither, and once on the real release.
TEST_F(HotKeyFilterTest, AHeldKeyFiresItsPadOnceOnTheRealRelease) {
    const struct {
        const char* what;
        bool markedRepeat;
    } cases[] = {{"pairs Qt marks as auto-repeat", true}, {"pairs Qt does not mark", false}};
    const auto send = [](QWidget* w, QEvent::Type type, bool repeat) {
        QKeyEvent key(type, Qt::Key_Q, Qt::NoModifier, QStringLiteral("q"), repeat);
        QApplication::sendEvent(w, &key);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        pads->StopEffect(1);
        focus(button);
        send(button, QEvent::KeyPress, false);
        // Half a second held: the first repeat after the keyboard's delay, then one every 35 ms.
        QTest::qWait(300);
        for (int i = 0; i < 6; ++i) {
            send(button, QEvent::KeyRelease, c.markedRepeat);
            send(button, QEvent::KeyPress, c.markedRepeat);
            QTest::qWait(35);
        }
        settle();
        EXPECT_FALSE(pads->isPlaying(1)) << "fired while the key was still down";
        send(button, QEvent::KeyRelease, false);
        EXPECT_TRUE(QTest::qWaitFor([&] { return pads->isPlaying(1); }, 1000));
    }
    // A tap as short as a repeat pair's gap still fires.
    pads->StopEffect(1);
    send(button, QEvent::KeyPress, false);
    send(button, QEvent::KeyRelease, false);
    EXPECT_TRUE(QTest::qWaitFor([&] { return pads->isPlaying(1); }, 1000));
}

// A drop-down list picks the item that starts with a typed letter: a pad's key must not also
// switch the capture device or a pad's file on air.
TEST_F(HotKeyFilterTest, APadsKeyOnAFocusedListFiresThePadAndLeavesTheList) {
    listCombo->addItems({QStringLiteral("Alpha"), QStringLiteral("Quiet"), QStringLiteral("Zed")});
    listCombo->setCurrentIndex(0);
    focus(listCombo);
    QTest::keyClick(listCombo, Qt::Key_Q);
    EXPECT_TRUE(QTest::qWaitFor([&] { return pads->isPlaying(1); }, 1000));
    EXPECT_EQ(listCombo->currentIndex(), 0);
    QTest::keyClick(listCombo, Qt::Key_Z); // not a pad's key: the list takes it
    EXPECT_EQ(listCombo->currentIndex(), 2);

    // Typed into a text field, the key is a letter and plays nothing.
    pads->StopEffect(1);
    focus(line);
    QTest::keyClick(line, Qt::Key_Q);
    settle();
    EXPECT_EQ(line->text(), QStringLiteral("q"));
    EXPECT_FALSE(pads->isPlaying(1));

    // Hot keys off: the list has its letters back.
    model.Form1.EffectHotEnable.setChecked(false);
    focus(listCombo);
    QTest::qWait(QApplication::keyboardInputInterval() + 50); // a new search, not "zq"
    QTest::keyClick(listCombo, Qt::Key_Q);
    settle();
    EXPECT_EQ(listCombo->currentIndex(), 1);
    EXPECT_FALSE(pads->isPlaying(1));
}

TEST_F(HotKeyFilterTest, CtrlIsHeldUntilReleasedOrTheProgramLosesTheKeyboard) {
    focus(line);
    QTest::keyPress(line, Qt::Key_Control);
    EXPECT_TRUE(pads->ctrlHeld()) << "also while typing";
    QTest::keyRelease(line, Qt::Key_Control);
    EXPECT_FALSE(pads->ctrlHeld());

    QTest::keyPress(line, Qt::Key_Control);
    ASSERT_TRUE(pads->ctrlHeld());
    QEvent deactivate(QEvent::ApplicationDeactivate);
    QApplication::sendEvent(qApp, &deactivate);
    EXPECT_FALSE(pads->ctrlHeld());
}

// The pads' reading of hot-key texts agrees with QKeySequence, which writes them.
TEST(HotKeyCode, ReadsEveryKeyAsQKeySequenceWritesIt) {
    std::vector<int> singles{
        Qt::Key_Space,      Qt::Key_Escape,   Qt::Key_Tab,     Qt::Key_Backtab,    Qt::Key_Backspace,
        Qt::Key_Return,     Qt::Key_Enter,    Qt::Key_Insert,  Qt::Key_Delete,     Qt::Key_Pause,
        Qt::Key_Print,      Qt::Key_SysReq,   Qt::Key_Clear,   Qt::Key_Home,       Qt::Key_End,
        Qt::Key_Left,       Qt::Key_Up,       Qt::Key_Right,   Qt::Key_Down,       Qt::Key_PageUp,
        Qt::Key_PageDown,   Qt::Key_CapsLock, Qt::Key_NumLock, Qt::Key_ScrollLock, Qt::Key_Menu,
        Qt::Key_Help,       Qt::Key_Plus,     Qt::Key_Comma,   Qt::Key_Minus,      Qt::Key_Slash,
        Qt::Key_Odiaeresis, Qt::Key_yen,      0x3042 /* あ */};
    for (int k = Qt::Key_F1; k <= Qt::Key_F35; ++k)
        singles.push_back(k);
    for (int k = Qt::Key_0; k <= Qt::Key_9; ++k)
        singles.push_back(k);
    for (int k = Qt::Key_A; k <= Qt::Key_Z; ++k)
        singles.push_back(k);
    for (const int key : singles) {
        const QString text = QKeySequence(key).toString();
        EXPECT_EQ(hotKeyCode(text), key) << text.toStdString();
        EXPECT_EQ(hotKeyCode(text.toLower()), QKeySequence::fromString(text.toLower())[0].toCombined())
            << text.toStdString();
    }
    // What a released key never equals.
    for (const QString& text :
         {QStringLiteral("Ctrl+Q"), QStringLiteral("Shift+1"), QStringLiteral("Num+1"),
          QStringLiteral("Ctrl++"), QStringLiteral("Q, W"), QStringLiteral("a,b"), QString()}) {
        const QKeySequence sequence = QKeySequence::fromString(text);
        ASSERT_TRUE(sequence.isEmpty() || sequence.count() > 1 ||
                    sequence[0].keyboardModifiers() != Qt::NoModifier)
            << text.toStdString();
        EXPECT_EQ(hotKeyCode(text), 0) << text.toStdString();
    }
}

} // namespace
