// The binder: model and widgets kept in step by name, both ways, for every kind of control.
#include "core/errorpath.h"
#include "gui/support/guiprogram.h"
#include "ui/binder.h"
#include "ui/widgetkit.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QStyleOptionSlider>
#include <QTabWidget>
#include <QTest>
#include <QTimeEdit>
#include <gtest/gtest.h>

using namespace kz;

namespace {

// One control of every kind, as a window would have them.
class TKindsForm : public TForm {
public:
    // Each control takes the form as its first argument; the fixture later reaches every one of
    // them through form.controls().
    TKindsForm() : TForm("Kinds", QStringLiteral("種類")) {}
    TEdit Edit{*this, "Edit"};
    // A fixed list of three items with item 0 selected.
    TComboBox List{*this, "List", TComboBox::Style::DropDownList, {"a", "b", "c"}, 0};
    // Index -1: no item is selected at the start, and typed text that is in no item keeps it at
    // -1.
    TComboBox Editable{*this, "Editable", TComboBox::Style::Editable, {"x", "y"}, -1};
    // The case below expects the widget's maximum to be 120.
    TSpinEdit Spin{*this, "Spin", 1, 120, 10};
    // Range 1 to 1000; the case below checks that position 1 draws the handle near the top.
    TTrackBar Vertical{*this, "Vertical", 1, 1000, 900};
    TTrackBar Horizontal{*this, "Horizontal", 0, 100, 50};
    // A range around zero, so the binder is checked with negative positions.
    TScrollBar Scroll{*this, "Scroll", -70, 70, 0};
    TCheckBox Check{*this, "Check", QStringLiteral("チェック")};
    // RadioA and RadioB share the group "AB"; checking one in the model must uncheck the other.
    TRadioButton RadioA{*this, "RadioA", "AB", QStringLiteral("A"), true};
    TRadioButton RadioB{*this, "RadioB", "AB", QStringLiteral("B")};
    TRadioGroup Group{*this, "Group", QStringLiteral("種別"), {"one", "two", "three"}, 0};
    TSpeedButton Toggle{*this, "Toggle", QStringLiteral("トグル")};
    TButton Push{*this, "Push", QStringLiteral("押す")};
    TLabel Label{*this, "Label", QStringLiteral("ラベル")};
    TCaptioned Box{*this, "Box", ControlKind::GroupBox, QStringLiteral("枠")};
    TPanel Panel{*this, "Panel", QStringLiteral("Not Available")};
    // 20000 is expected as the progress widget's maximum.
    TProgressBar Progress{*this, "Progress", 20000};
    TDateTimePicker Date{*this, "Date"};
    // Same model type as Date; only the widget it is bound to differs (a time editor).
    TDateTimePicker Time{*this, "Time"};
    TItemsControl Tabs{*this, "Tabs", ControlKind::TabSet, {"p0", "p1", "p2"}, 0};
    TCaptioned Menu{*this, "Menu", ControlKind::MenuItem, QStringLiteral("終了(&X)")};
    // Three status panels; the test later replaces the middle one and counts the labels in the
    // status bar.
    TItemsControl Status{*this, "Status", ControlKind::StatusBar, {"", "", "Ver 1.25"}, -1};
};

class BinderTest : public ::testing::Test {
protected:
    // Builds one widget per model control, with the same object name, under `root`. QTabWidget,
    // QAction and QStatusBar have no builder in widgetkit, so they are made by hand.
    void SetUp() override {
        using namespace ui;
        using R = QRect;
        edit(&root, "Edit", R(0, 0, 100, 22));
        dropDown(&root, "List", R(0, 30, 100, 22));
        editableCombo(&root, "Editable", R(0, 60, 100, 22));
        spin(&root, "Spin", R(0, 90, 100, 22));
        vTrack(&root, "Vertical", R(200, 0, 26, 200));
        hTrack(&root, "Horizontal", R(0, 120, 100, 22));
        hScroll(&root, "Scroll", R(0, 150, 100, 16));
        check(&root, "Check", R(0, 170, 100, 22));
        radio(&root, "RadioA", R(0, 200, 100, 22));
        radio(&root, "RadioB", R(0, 230, 100, 22));
        radioGroup(&root, "Group", R(240, 0, 120, 110));
        toggle(&root, "Toggle", R(0, 260, 100, 22));
        button(&root, "Push", R(0, 290, 100, 22));
        label(&root, "Label", R(0, 320, 100, 22));
        group(&root, "Box", R(240, 120, 120, 60));
        panel(&root, "Panel", R(240, 190, 120, 22));
        progress(&root, "Progress", R(240, 220, 120, 12));
        datePicker(&root, "Date", R(240, 240, 120, 22));
        timePicker(&root, "Time", R(240, 270, 120, 22));
        auto* tabs = new QTabWidget(&root);
        tabs->setObjectName(QStringLiteral("Tabs"));
        tabs->setGeometry(380, 0, 200, 100);
        for (int i = 0; i < 3; ++i)
            tabs->addTab(new QWidget(tabs), QString());
        auto* menu = new QAction(&root);
        menu->setObjectName(QStringLiteral("Menu"));
        auto* status = new QStatusBar(&root);
        status->setObjectName(QStringLiteral("Status"));
        status->setGeometry(0, 350, 600, 22);
        root.resize(600, 380);
        // The binder is created only after every widget exists, so each model control finds a
        // widget of its name.
        binder = std::make_unique<TBinder>(form, root);
        // One recording handler per control name; the tests compare `handled` to see which changes
        // counted as the user's edits.
        for (TControl* c : form.controls())
            binder->on(c->name(), [this, name = c->name()] { handled << name; });
        root.show();
    }
    // findChild searches all descendants and gives nullptr when nothing of that type has the name.
    template <typename W> W* w(const char* name) { return root.findChild<W*>(QString::fromLatin1(name)); }

    // Members are destroyed in reverse order: the binder goes first, then the widgets, then the
    // form it bound.
    TKindsForm form;
    QWidget root;
    std::unique_ptr<TBinder> binder;
    QStringList handled;
};

// Each case makes a model change, checks the widget, makes a user edit, then checks the model. The
// cases run in sequence on one form and one binder.
TEST_F(BinderTest, EveryKindGoesFromModelToWidgetAndBack) {
    // A single fixed date and time shared by the Date and Time cases, so each can check that the
    // other half of the value is kept.
    const QDateTime when(QDate(2024, 5, 6), QTime(7, 8, 9));
    const struct Case {
        const char* name;
        std::function<void()> modelChange;
        std::function<bool()> widgetShows;
        std::function<void()> userEdit;
        std::function<bool()> modelHas;
    } cases[] = {
        {"Edit", [&] { form.Edit.setText("host"); }, [&] { return w<QLineEdit>("Edit")->text() == "host"; },
         [&] { QTest::keyClicks(w<QLineEdit>("Edit"), "1"); }, [&] { return form.Edit.text() == "host1"; }},
        {"List",
         [&] {
             // Replacing the items, selecting one and disabling another all come from the model,
             // before any widget input.
             form.List.setItems({"16", "20", "24"});
             form.List.setItemIndex(2);
             form.List.setItemEnabled(1, false);
         },
         [&] {
             auto* c = w<QComboBox>("List");
             // QComboBox's default model is a QStandardItemModel, which is where a disabled item
             // shows.
             auto* items = qobject_cast<QStandardItemModel*>(c->model());
             return c->count() == 3 && c->currentText() == "24" && !items->item(1)->isEnabled() &&
                    items->item(0)->isEnabled();
         },
         [&] { QTest::keyClick(w<QComboBox>("List"), Qt::Key_Home); },
         [&] { return form.List.selectedText() == "16"; }},
        {"Editable", [&] { form.Editable.setText("typed"); },
         [&] { return w<QComboBox>("Editable")->currentText() == "typed"; },
         [&] { QTest::keyClicks(w<QComboBox>("Editable")->lineEdit(), "!"); },
         [&] { return form.Editable.text() == "typed!" && form.Editable.itemIndex() == -1; }},
        {"Spin", [&] { form.Spin.setValue(120); },
         [&] { return w<QSpinBox>("Spin")->value() == 120 && w<QSpinBox>("Spin")->maximum() == 120; },
         [&] { QTest::keyClick(w<QSpinBox>("Spin"), Qt::Key_Down); },
         [&] { return form.Spin.value() == 119; }},
        {"Vertical", [&] { form.Vertical.setPosition(1); },
         [&] {
             // The minimum sits at the top of a vertical bar.
             auto* s = w<QSlider>("Vertical");
             // The option is filled by hand to ask the slider's own style for the handle rectangle
             // as it would draw it.
             QStyleOptionSlider option;
             option.initFrom(s);
             option.orientation = s->orientation();
             option.minimum = s->minimum();
             option.maximum = s->maximum();
             option.sliderPosition = s->value();
             option.sliderValue = s->value();
             // For a vertical slider QSlider draws upside down unless inverted appearance is set,
             // so vTrack's inversion puts the minimum at the top.
             option.upsideDown = !s->invertedAppearance();
             const QRect handle =
                 s->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, s);
             // Position 1 on the range 1 to 1000 must put the handle in the top quarter. With
             // vTrack's inverted controls, the Down key in the user edit raises the value above 1.
             return s->value() == 1 && handle.top() < s->height() / 4;
         },
         [&] { QTest::keyClick(w<QSlider>("Vertical"), Qt::Key_Down); },
         [&] { return form.Vertical.position() > 1; }},
        {"Horizontal", [&] { form.Horizontal.setPosition(100); },
         [&] { return w<QSlider>("Horizontal")->value() == 100; },
         [&] { w<QSlider>("Horizontal")->setValue(30); }, [&] { return form.Horizontal.position() == 30; }},
        {"Scroll", [&] { form.Scroll.setPosition(-70); },
         [&] { return w<QScrollBar>("Scroll")->value() == -70; },
         [&] { w<QScrollBar>("Scroll")->setValue(70); }, [&] { return form.Scroll.position() == 70; }},
        {"Check", [&] { form.Check.setChecked(true); }, [&] { return w<QCheckBox>("Check")->isChecked(); },
         [&] { test::Click(w<QCheckBox>("Check")); }, [&] { return !form.Check.checked(); }},
        {"RadioA", [&] { form.RadioB.setChecked(true); },
         [&] { return w<QRadioButton>("RadioB")->isChecked() && !w<QRadioButton>("RadioA")->isChecked(); },
         [&] { test::Click(w<QRadioButton>("RadioA")); },
         [&] { return form.RadioA.checked() && !form.RadioB.checked(); }},
        {"Group",
         [&] {
             // Two items replace the three, so the box must end up with exactly two radio buttons.
             form.Group.setItems({"ねとらじ", "SHOUTcast"});
             form.Group.setItemIndex(1);
         },
         [&] {
             // findChildren here finds only the radio buttons inside the group box.
             const auto buttons = w<QGroupBox>("Group")->findChildren<QRadioButton*>();
             return buttons.size() == 2 && buttons[0]->text() == "ねとらじ" && buttons[1]->isChecked() &&
                    !buttons[0]->isChecked();
         },
         [&] { test::Click(w<QGroupBox>("Group")->findChildren<QRadioButton*>()[0]); },
         [&] { return form.Group.itemIndex() == 0; }},
        {"Toggle", [&] { form.Toggle.setCaption("Live in ON"); },
         [&] { return w<QPushButton>("Toggle")->text() == "Live in ON"; },
         [&] { test::Click(w<QPushButton>("Toggle")); }, [&] { return form.Toggle.down(); }},
        {"Tabs",
         [&] {
             form.Tabs.setItems({"Server", "Mixer", "Stream"});
         },
         [&] {
             auto* t = w<QTabWidget>("Tabs");
             return t->tabText(0) == "Server" && t->tabText(1) == "Mixer" && t->tabText(2) == "Stream";
         },
         [&] { w<QTabWidget>("Tabs")->setCurrentIndex(2); }, [&] { return form.Tabs.itemIndex() == 2; }},
        {"Date", [&] { form.Date.setDateTime(when); },
         [&] { return w<QDateEdit>("Date")->date() == when.date(); },
         [&] { w<QDateEdit>("Date")->setDate(QDate(2025, 1, 2)); },
         // A date picker changes only the date of its value.
         [&] { return form.Date.dateTime() == QDateTime(QDate(2025, 1, 2), when.time()); }},
        {"Time", [&] { form.Time.setDateTime(when); },
         [&] { return w<QTimeEdit>("Time")->time() == when.time(); },
         [&] { w<QTimeEdit>("Time")->setTime(QTime(23, 0, 0)); },
         [&] { return form.Time.dateTime() == QDateTime(when.date(), QTime(23, 0, 0)); }},
    };
    // Each case must show its model change in the widget without firing any handler. Its user edit
    // must then reach the model and fire exactly that control's handler once.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.modelChange();
        EXPECT_TRUE(c.widgetShows());
        // Set by the model, not by the user, so no handler may run.
        EXPECT_TRUE(handled.isEmpty()) << "a model change is not an edit";
        c.userEdit();
        EXPECT_TRUE(c.modelHas());
        // For RadioA only "RadioA" is expected, even though RadioB becomes unchecked by the same
        // click.
        EXPECT_EQ(handled, QStringList{c.name});
        // Cleared so that the next case starts with no recorded edits.
        handled.clear();
    }
}

// Sets captions, colours, values, visibility, enabling, hints and the form caption in the model,
// then reads them back from the widgets after binder->refresh().
TEST_F(BinderTest, CaptionsStatesAndActionsFollowTheModel) {
    form.Label.setCaption("Server");
    form.Box.setCaption("Settings");
    form.Panel.setCaption("Available");
    // The integer is RGB, checked below as the panel's Window palette colour 0x32, 0xCD, 0x32.
    form.Panel.setColor(0x32CD32);
    form.Progress.setPosition(12345);
    form.Status.setItems({"", "hello", "Ver 1.25"});
    form.Menu.setCaption("E&xit");
    form.Menu.setEnabled(false);
    form.Push.setHint("押すと始まる");
    form.Check.setVisible(false);
    form.Spin.setEnabled(false);
    form.setCaption("Kinds");
    binder->refresh();

    EXPECT_EQ(w<QLabel>("Label")->text(), "Server");
    EXPECT_EQ(w<QGroupBox>("Box")->title(), "Settings");
    EXPECT_EQ(w<QLabel>("Panel")->text(), "Available");
    EXPECT_EQ(w<QLabel>("Panel")->palette().color(QPalette::Window), QColor(0x32, 0xCD, 0x32));
    EXPECT_EQ(w<QProgressBar>("Progress")->value(), 12345);
    EXPECT_EQ(w<QProgressBar>("Progress")->maximum(), 20000);
    const auto panels = w<QStatusBar>("Status")->findChildren<QLabel*>();
    // ASSERT ends the test here if the count is wrong, so panels[1] and panels[2] below are in
    // range.
    ASSERT_EQ(panels.size(), 3);
    EXPECT_EQ(panels[1]->text(), "hello");
    EXPECT_EQ(panels[2]->text(), "Ver 1.25");
    auto* menu = root.findChild<QAction*>("Menu");
    EXPECT_EQ(menu->text(), "E&xit");
    EXPECT_FALSE(menu->isEnabled());
    EXPECT_EQ(w<QPushButton>("Push")->toolTip(), "押すと始まる");
    EXPECT_TRUE(w<QCheckBox>("Check")->isHidden());
    EXPECT_FALSE(w<QSpinBox>("Spin")->isEnabled());
    EXPECT_EQ(root.windowTitle(), "Kinds");

    // Clicks that change nothing in the model still reach their handlers.
    form.Menu.setEnabled(true);
    // The menu is enabled again first; then the trigger and the click must each fire their handler
    // once, in that order.
    menu->trigger();
    test::Click(w<QPushButton>("Push"));
    EXPECT_EQ(handled, (QStringList{"Menu", "Push"}));
    // Every model control found a widget of its name; on failure the unbound names are listed,
    // joined by commas.
    EXPECT_TRUE(binder->unbound().isEmpty()) << binder->unbound().join(',').toStdString();
}

// A handler that throws must have its message sent to the installed error handler. The form's own
// listener must go on hearing model changes with the binder present and after it is gone.
TEST_F(BinderTest, AHandlersErrorGoesToTheErrorPathAndAnotherListenerStillHears) {
    QStringList reported;
    // install returns the handler it replaces; it is put back before the checks, since the lambda
    // refers to the local list.
    const ErrorPath::Handler previous =
        ErrorPath::install([&](const std::exception& e) { reported << errorMessage(e); });
    // The exception's text is what the error path must receive.
    binder->on("Push", [] { throw TKazaguruError(QStringLiteral("プリセット名を入力してください。")); });
    test::Click(w<QPushButton>("Push"));
    ErrorPath::install(previous);
    EXPECT_EQ(reported, QStringList{"プリセット名を入力してください。"});

    // The form's own listener (the headless status printer) is told as well.
    QStringList told;
    // The form's own listener is told of model changes alongside the binder updating the widgets.
    form.setListener([&](TControl& c) { told << c.name(); });
    form.Edit.setText("both");
    EXPECT_EQ(told, QStringList{"Edit"});
    EXPECT_EQ(w<QLineEdit>("Edit")->text(), "both");

    // Once the binder is gone its widgets no longer follow, and nothing dangles.
    binder.reset();
    form.Edit.setText("after");
    EXPECT_EQ(w<QLineEdit>("Edit")->text(), "both");
    // Two entries: the listener heard both changes, the one before the binder went and the one
    // after.
    EXPECT_EQ(told, (QStringList{"Edit", "Edit"}));
}

} // namespace
