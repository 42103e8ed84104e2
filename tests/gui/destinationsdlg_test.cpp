// The destinations dialog: a destination added through the form goes on air beside the main
// server at once, an edit restarts it, its check box turns it off, Remove asks and blanks its slot,
// and setting.ini follows each step; the form refuses what cannot work, on the form itself.
#include "core/ini.h"
#include "gui/support/guitest.h"
#include "settings/controlmodel.h"
#include "ui/destinationsdlg.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QTreeWidget>

using namespace kz;
using kz::test::bound;
using kz::test::TGuiProgram;
using kz::test::waitUntil;

namespace {

// Looks up a descendant widget by object name and type; it gives nullptr when no child has that
// name or the named child is not a W.
template <typename W> W* child(QWidget& root, const char* name) {
    return root.findChild<W*>(QString::fromLatin1(name));
}

// Runs `fill` on the edit form once the click that opens it has shown it modally.
void onForm(const std::function<void(QDialog&)>& fill) {
    // The click that opens the edit form blocks in the form's modal loop, so the fill is queued
    // first and runs inside that loop once the form is active. `fill` must close the form, as the
    // OK clicks here do, or the opening click never returns. A failed ASSERT only leaves this
    // lambda, not the test.
    QTimer::singleShot(0, [fill] {
        auto* form = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(form, nullptr);
        ASSERT_EQ(form->objectName(), QStringLiteral("DestinationEditDlg"));
        fill(*form);
    });
}

// Runs the autosave timer's handler so setting.ini on disk holds the model now, then reloads the
// file. `exists` tells whether slot `index` has its own section; the returned setting is read
// either way.
TDestinationSetting savedSection(TGuiProgram& p, int index, bool* exists) {
    p.form().AutoSave.AutoSaveTimer();
    const TIniFile file = TIniFile::load(p.folder() + QStringLiteral("setting.ini"));
    *exists = file.sectionExists(DestinationSection(index));
    return ReadDestination(file, index);
}

// Each test gets a fresh program and window, so destination slots and setting.ini start over per
// test.
class DestinationsDialog : public ::testing::Test {
protected:
    void SetUp() override {
        p.window().show();
        // The server page's button opens it.
        QTimer::singleShot(0, [this] {
            QWidget* shown = QApplication::activeModalWidget();
            opened = shown == &p.window().destinationsDlg();
            if (shown) shown->close();
        });
        test::Click(bound<QPushButton>(p.window(), "ButtonDestinations"));
        ASSERT_TRUE(opened);
        dlg().show();
        list = child<QTreeWidget>(dlg(), "ListDestinations");
        ASSERT_NE(list, nullptr);
    }
    TDestinationsDlgWindow& dlg() { return p.window().destinationsDlg(); }
    // Column 4 of a row holds the destination's state text, compared against the message table's
    // wording.
    QString state(int row) const { return list->topLevelItem(row)->text(4); }
    QString message(const char* key) { return p.form().Messages.text(key); }

    TGuiProgram p;
    bool opened = false;
    QTreeWidget* list = nullptr;
};

TEST_F(DestinationsDialog, AddEditTurnOffAndRemoveReachTheShowAndSettingIni) {
    test::TLoopbackServer mainServer, other;
    const TControlModel& model = p.form().Model;
    EXPECT_EQ(list->topLevelItemCount(), 0);

    // Add: the first blank slot, on, and on air beside the main server with the show.
    onForm([&](QDialog& form) {
        QTest::keyClicks(child<QLineEdit>(form, "EditServer"), "127.0.0.1");
        child<QSpinBox>(form, "SpinPort")->setValue(other.port());
        QTest::keyClicks(child<QLineEdit>(form, "EditPassword"), "hackme");
        QTest::keyClicks(child<QLineEdit>(form, "EditMount"), "/extra");
        EXPECT_EQ(child<QLineEdit>(form, "EditPassword")->echoMode(), QLineEdit::Password);
        test::Click(child<QPushButton>(form, "BitBtn1"));
    });
    // The queued fill runs inside this click, which returns only after OK has closed the form.
    test::Click(child<QPushButton>(dlg(), "ButtonAdd"));
    // A reference into slot 0 of the model, so later checks see each edit without reading it
    // again.
    const TDestinationSetting& d = model.Destinations[0];
    EXPECT_TRUE(d.Enabled);
    EXPECT_EQ(d.name(), QStringLiteral("127.0.0.1:%1/extra").arg(other.port()));
    EXPECT_EQ(d.Password, QStringLiteral("hackme"));
    ASSERT_EQ(list->topLevelItemCount(), 1);
    EXPECT_EQ(list->topLevelItem(0)->text(0), d.name());
    EXPECT_EQ(list->topLevelItem(0)->checkState(0), Qt::Checked);
    // Enabled but not yet broadcasting, since the main show has not started.
    EXPECT_EQ(state(0), message("MSG_DEST_OFF"));
    // Starting the show toward `mainServer` also connects the enabled destination to `other`,
    // whose first request names the mount.
    test::StartTo(p, mainServer.port());
    ASSERT_TRUE(waitUntil([&] { return p.form().Broadcaster.isOnAir(); })) << p.messages.text().toStdString();
    ASSERT_TRUE(waitUntil([&] { return state(0) == message("MSG_DEST_ON_AIR"); })) << state(0).toStdString();
    EXPECT_TRUE(other.received.startsWith("SOURCE /extra ")) << other.received.left(40).toStdString();
    bool exists = false;
    TDestinationSetting saved = savedSection(p, 0, &exists);
    EXPECT_TRUE(exists);
    EXPECT_EQ(saved.name(), d.name());
    EXPECT_TRUE(saved.Enabled);

    // Edit: the form shows the stored values; OK restarts the destination with the new ones.
    list->topLevelItem(0)->setSelected(true);
    onForm([&](QDialog& form) {
        EXPECT_EQ(child<QLineEdit>(form, "EditServer")->text(), QStringLiteral("127.0.0.1"));
        EXPECT_EQ(child<QLineEdit>(form, "EditPassword")->text(), QStringLiteral("hackme"));
        child<QLineEdit>(form, "EditMount")->clear();
        QTest::keyClicks(child<QLineEdit>(form, "EditMount"), "/moved");
        child<QSpinBox>(form, "SpinTitleDelay")->setValue(7);
        test::Click(child<QPushButton>(form, "BitBtn1"));
    });
    // Cleared so the wait below sees only the request made by the restart.
    other.received.clear();
    test::Click(child<QPushButton>(dlg(), "ButtonEdit"));
    EXPECT_EQ(d.Mountpoint, QStringLiteral("/moved"));
    EXPECT_EQ(d.TitleDelay, 7);
    EXPECT_EQ(list->topLevelItem(0)->text(3), QStringLiteral("7"));
    ASSERT_TRUE(waitUntil([&] { return other.received.contains("SOURCE /moved "); }));
    ASSERT_TRUE(waitUntil([&] { return state(0) == message("MSG_DEST_ON_AIR"); }));

    // Off: the check box stops it, the main server goes on.
    list->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
    // Unchecking writes straight through to the model, before any state change arrives from the
    // connection.
    EXPECT_FALSE(d.Enabled);
    EXPECT_TRUE(waitUntil([&] { return state(0) == message("MSG_DEST_OFF"); })) << state(0).toStdString();
    EXPECT_TRUE(p.form().Broadcaster.isOnAir());
    saved = savedSection(p, 0, &exists);
    EXPECT_EQ(saved.Mountpoint, QStringLiteral("/moved"));
    EXPECT_EQ(saved.TitleDelay, 7);
    EXPECT_FALSE(saved.Enabled);

    // Remove asks; No keeps it, Yes blanks the slot and its section.
    list->topLevelItem(0)->setSelected(true);
    // The confirmation dialog is pre-answered; the question shown must name the destination.
    p.dialogs.answer(DialogAnswer::No);
    test::Click(child<QPushButton>(dlg(), "ButtonRemove"));
    ASSERT_FALSE(p.dialogs.shown().empty());
    EXPECT_TRUE(p.dialogs.shown().back().text.contains(d.name()));
    EXPECT_EQ(list->topLevelItemCount(), 1);
    p.dialogs.answer(DialogAnswer::Yes);
    test::Click(child<QPushButton>(dlg(), "ButtonRemove"));
    // Remove blanks the slot rather than shifting the others, and a blank slot gets no row in the
    // list.
    EXPECT_TRUE(model.Destinations[0].isBlank());
    EXPECT_EQ(list->topLevelItemCount(), 0);
    // With no rows left, nothing is selected, so Edit is disabled.
    EXPECT_FALSE(child<QPushButton>(dlg(), "ButtonEdit")->isEnabled());
    savedSection(p, 0, &exists);
    EXPECT_FALSE(exists);
}

// Every slot but 5 is filled. Hiding and showing rebuild the list from the model, so it shows one
// row fewer than kMaxOtherDestinations.
TEST_F(DestinationsDialog, AddTakesTheFirstBlankSlotAndIsOffWhenAllAreUsed) {
    TControlModel& model = p.form().Model;
    for (int i = 0; i < kMaxOtherDestinations; ++i) {
        model.Destinations[size_t(i)].Server = QStringLiteral("host%1").arg(i);
        model.Destinations[size_t(i)].Mountpoint = QStringLiteral("/m");
    }
    model.Destinations[5] = {};
    dlg().hide();
    dlg().show();
    EXPECT_EQ(list->topLevelItemCount(), kMaxOtherDestinations - 1);
    onForm([&](QDialog& form) {
        // A new destination starts from a blank form.
        EXPECT_TRUE(child<QLineEdit>(form, "EditServer")->text().isEmpty());
        QTest::keyClicks(child<QLineEdit>(form, "EditServer"), "sixth.example");
        QTest::keyClicks(child<QLineEdit>(form, "EditMount"), "/six");
        test::Click(child<QPushButton>(form, "BitBtn1"));
    });
    auto* add = child<QPushButton>(dlg(), "ButtonAdd");
    // Add is enabled only while a blank slot remains. Filling slot 5 uses up the last one, so
    // afterwards it is disabled.
    ASSERT_TRUE(add->isEnabled());
    test::Click(add);
    EXPECT_EQ(model.Destinations[5].Server, QStringLiteral("sixth.example"));
    EXPECT_EQ(list->topLevelItemCount(), kMaxOtherDestinations);
    EXPECT_FALSE(add->isEnabled());
}

// What OK refuses, with the reason shown on the form, and what it takes.
TEST_F(DestinationsDialog, TheFormRefusesWhatCannotWorkOnTheFormItself) {
    // 64 characters form an accepted pin, while the case with 65 characters and the case "abc" are
    // both refused with the text they were given.
    const QString pin(64, u'a');
    struct Case {
        const char* server;
        bool shoutcast;
        const char* mount;
        bool tls;
        QString fingerprint;
        int format; // ComboFormat's item
        const char* bitrate;
        // For a refusal, arg1 and arg2 fill the message's placeholders in order.
        const char* key; // nullptr: taken
        QString arg1, arg2;
    } cases[] = {
        {"", false, "/a", false, {}, 0, "", "MSG_ENDPOINT_NO_HOST", {}, {}},
        {"   ", false, "/a", false, {}, 0, "", "MSG_ENDPOINT_NO_HOST", {}, {}},
        {"h", false, "a", false, {}, 0, "", "MSG_ENDPOINT_BAD_MOUNT", "a", {}},
        {"h", false, "", false, {}, 0, "", "MSG_ENDPOINT_BAD_MOUNT", "", {}},
        {"h", true, "a", false, {}, 0, "", nullptr, {}, {}}, // SHOUTcast sends no mount
        {"h", false, "/a", true, "abc", 0, "", "MSG_ENDPOINT_BAD_FINGERPRINT", "abc", {}},
        {"h", false, "/a", true, pin + u'a', 0, "", "MSG_ENDPOINT_BAD_FINGERPRINT", pin + u'a', {}},
        {"h", false, "/a", true, pin, 0, "", nullptr, {}, {}},
        {"h", false, "/a", false, "abc", 0, "", nullptr, {}, {}}, // no TLS: no pin to check
        {"h", false, "/a", false, {}, 1, "fast", "MSG_DEST_BAD_BITRATE", "mp3", "fast"},
        {"h", false, "/a", false, {}, 1, "144", "MSG_DEST_BAD_BITRATE", "mp3", "144"},
        {"h", false, "/a", false, {}, 3, "8", "MSG_DEST_BAD_BITRATE", "aac", "8"},
        {"h", false, "/a", false, {}, 1, "64", nullptr, {}, {}},
        {"h", false, "/a", false, {}, 3, "96", nullptr, {}, {}},
        {"h", false, "/a", false, {}, 4, "300", "MSG_DEST_BAD_BITRATE", "opus", "300"},
        {"h", false, "/a", false, {}, 4, "64", nullptr, {}, {}},
        {"h", false, "/a", false, {}, 5, "", nullptr, {}, {}},
    };
    TControlModel& model = p.form().Model;
    model.Form1.EncodeSRate.setItemIndex(0); // 44100 Hz: MP3 takes 40..320 kbit/s, not 144
    TDestinationEditDlgForm& f = model.DestinationEditDlg;
    // The loop drives the dialog's logic directly and shows the form modelessly, so clicking OK or
    // Cancel returns at once instead of blocking.
    TDestinationsDlg& logic = dlg().logic();
    QDialog& form = dlg().editDlg();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.server) + " " + c.mount + " " + c.fingerprint.toStdString() + " " +
                     c.bitrate);
        ASSERT_TRUE(logic.ButtonAddClick());
        form.show();
        f.EditServer.setText(QString::fromLatin1(c.server));
        // Setting an item does not run its click handler here, so each handler is called after its
        // setter. The enabled states checked below come from those handlers.
        f.GroupRadioType.setItemIndex(c.shoutcast ? 1 : 0);
        logic.GroupRadioTypeClick();
        f.EditMount.setText(QString::fromLatin1(c.mount));
        f.CheckTls.setChecked(c.tls);
        logic.CheckTlsClick();
        f.EditTlsFingerprint.setText(c.fingerprint);
        f.ComboFormat.setItemIndex(c.format);
        f.EditBitrate.setText(QString::fromLatin1(c.bitrate));
        EXPECT_EQ(child<QLineEdit>(form, "EditMount")->isEnabled(), !c.shoutcast);
        EXPECT_EQ(child<QLineEdit>(form, "EditTlsFingerprint")->isEnabled(), c.tls);
        test::Click(child<QPushButton>(form, "BitBtn1"));
        auto* error = child<QLabel>(form, "LabelError");
        if (c.key) {
            QString expected = message(c.key);
            // A null argument is skipped, but an empty one is applied. For mount "" the expected
            // text is message.arg(""), and for mount "a" it is message.arg("a").
            if (!c.arg1.isNull()) expected = expected.arg(c.arg1);
            if (!c.arg2.isNull()) expected = expected.arg(c.arg2);
            // An empty message would let an empty label pass, so the key must exist in the message
            // table.
            ASSERT_FALSE(message(c.key).isEmpty());
            EXPECT_TRUE(form.isVisible());
            EXPECT_TRUE(error->isVisible());
            EXPECT_EQ(error->text(), expected);
            EXPECT_TRUE(model.Destinations[0].isBlank());
            // Cancel closes the refused form and leaves no slot being edited, so the next Add
            // starts clean.
            test::Click(child<QPushButton>(form, "BitBtn2"));
            EXPECT_EQ(logic.editing(), 0);
        } else {
            EXPECT_FALSE(form.isVisible());
            EXPECT_EQ(model.Destinations[0].Server, QString::fromLatin1(c.server));
            // The main-format item stores an empty format. Any other item stores a name from
            // kStreamFormats, one index lower than the combo item: item 3 reads kStreamFormats[2].
            EXPECT_EQ(model.Destinations[0].Format,
                      c.format == kDestinationFormatMain
                          ? QString()
                          : QString::fromLatin1(kStreamFormats[size_t(c.format - 1)].name));
            // The accepted slot is blanked again, so the next Add takes slot 0 and the blank-model
            // check on refusals still holds.
            model.Destinations[0] = {};
        }
        EXPECT_FALSE(form.isVisible());
    }
    // A refusal is gone when the form opens again.
    ASSERT_TRUE(logic.ButtonAddClick());
    form.show();
    EXPECT_FALSE(child<QLabel>(form, "LabelError")->isVisible());
    form.hide();
}

} // namespace
