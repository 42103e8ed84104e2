// Programme presets as the DJ uses them: type a name, add, replace, choose, delete, restart.
#include "core/dialogs.h"
#include "core/errors.h"
#include "settings/controlmodel.h"
#include "settings/messages.h"
#include "settings/presets.h"
#include "settings/settingsfile.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// Overload lookup finds this because QString is in the global namespace, so googletest shows a
// failing QString as its quoted text rather than as raw bytes.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

using namespace kz;

namespace {

// Each test gets a fresh model, message table and TPresets bound to them; f and d are references
// to the model's main form and the info dialog, so the helpers and assertions read the same
// controls the presets code changes.
class PresetsTest : public ::testing::Test {
protected:
    // A refused empty name throws with this registered text, which
    // ANameTheFileCannotHoldIsRefusedAndChangesNothing compares exactly.
    PresetsTest() { messages.setText("MSG_ENTER_PRESET", QStringLiteral("Name the preset")); }

    // What the DJ has typed into the programme fields.
    void fill(const QString& tag) {
        // Every field is derived from the tag so info(tag) can predict the whole record, e.g.
        // fill("a") sets the title to "a-title", the mount to "/a" and ticks the public box.
        f.EditTitle.setText(tag + "-title");
        f.EditGenre.setText(tag + "-genre");
        f.EditDesc.setText(tag + "-desc");
        f.EditURL.setText(tag + "-url");
        f.EditMount.setText("/" + tag);
        d.EditDJ.setText(tag + "-dj");
        d.CheckPublicServer.setChecked(true);
        d.EditICQ.setText(tag + "-icq");
        d.EditAIM.setText(tag + "-aim");
        d.EditIRC.setText(tag + "-irc");
    }
    // Builds the record in TProgramInfo's field order; it must match fill field for field, with
    // Public always true.
    TProgramInfo info(const QString& tag) {
        return {tag + "-title", tag + "-genre", tag + "-desc", tag + "-url", "/" + tag,
                tag + "-dj",    true,           tag + "-icq",  tag + "-aim", tag + "-irc"};
    }
    // Reads the controls back in the same order as info, so a chosen preset can be compared with
    // the record expected.
    TProgramInfo fields() {
        return {f.EditTitle.text(),
                f.EditGenre.text(),
                f.EditDesc.text(),
                f.EditURL.text(),
                f.EditMount.text(),
                d.EditDJ.text(),
                d.CheckPublicServer.checked(),
                d.EditICQ.text(),
                d.EditAIM.text(),
                d.EditIRC.text()};
    }
    // Acts as the DJ does: fields first, then the name typed into the combo's text, then the add
    // click, which takes whatever the fields hold at that moment.
    void add(const QString& name, const QString& tag) {
        fill(tag);
        f.SelectPreset.setText(name);
        presets.BitAddClick();
    }
    // The change handler is called by hand after the index is set, which is how every test here
    // triggers a choice.
    void choose(int index) {
        f.SelectPreset.setItemIndex(index);
        presets.SelectPresetChange();
    }

    TControlModel model;
    TMessages messages;
    // TPresets is built from model and messages, so those two members must be declared above it;
    // members are initialised in declaration order.
    TPresets presets{model, messages};
    TMainForm& f = model.Form1;
    TInfoAddDlgForm& d = model.InfoAddDlg;
};

TEST_F(PresetsTest, AddReplaceChooseAndDelete) {
    add("Morning", "a");
    add("Night", "b");
    // The third add replaces the first record in place: the list keeps the spelling "Morning" and
    // position 0, while the record takes the "c" values.
    add(" MORNING ", "c"); // the same preset: case and surrounding blanks do not count
    EXPECT_EQ(f.SelectPreset.items(), (QStringList{"Morning", "Night"}));
    ASSERT_EQ(model.Presets.size(), 2u);
    EXPECT_EQ(model.Presets[0], info("c"));
    EXPECT_EQ(model.Presets[1], info("b"));

    // Typing other values and then choosing shows that a choice overwrites what is in the fields.
    fill("typed");
    choose(1);
    EXPECT_EQ(fields(), info("b"));
    choose(0);
    EXPECT_EQ(fields(), info("c"));

    // choose(0) left "Morning" selected, so the delete removes both that name and its record and
    // leaves nothing selected.
    presets.BitDelClick();
    EXPECT_EQ(f.SelectPreset.items(), QStringList{"Night"});
    ASSERT_EQ(model.Presets.size(), 1u);
    EXPECT_EQ(model.Presets[0], info("b"));
    presets.BitDelClick(); // nothing selected any more
    EXPECT_EQ(f.SelectPreset.items(), QStringList{"Night"});
}

// A partial name such as "Morn" is not a match, so the change leaves the typed fields alone and
// the delete after it removes nothing.
TEST_F(PresetsTest, TypingANewNameSelectsNothing) {
    add("Morning", "a");
    choose(0);
    fill("typed");
    f.SelectPreset.setText(QStringLiteral("Morn")); // the DJ starts typing another name
    presets.SelectPresetChange();
    EXPECT_EQ(fields(), info("typed"));
    presets.BitDelClick();
    EXPECT_EQ(f.SelectPreset.items(), QStringList{"Morning"});
}

// Empty and blank names fail with the registered message; names holding brackets, which clash with
// INI section headers, fail with a message quoting the name.
TEST_F(PresetsTest, ANameTheFileCannotHoldIsRefusedAndChangesNothing) {
    add("Morning", "a");
    const struct {
        const char* name;
        const char* message;
    } cases[] = {
        {"", "Name the preset"},
        {"   ", "Name the preset"},
        {"[Live]", nullptr},
        {"a]b", nullptr},
    };
    for (const auto& c : cases) {
        // Each case starts from "other" values so a wrongly accepted name would show as a changed
        // record or a new item.
        fill("other");
        f.SelectPreset.setText(QString::fromUtf8(c.name));
        try {
            presets.BitAddClick();
            ADD_FAILURE() << "accepted " << c.name;
        } catch (const TKazaguruError& e) {
            if (c.message)
                EXPECT_EQ(e.message(), QString::fromLatin1(c.message));
            else
                EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.name))) << e.what();
        }
        // After every refusal the one name and the one "a" record are unchanged.
        EXPECT_EQ(f.SelectPreset.items(), QStringList{"Morning"}) << c.name;
        ASSERT_EQ(model.Presets.size(), 1u);
        EXPECT_EQ(model.Presets[0], info("a"));
    }
}

TEST_F(PresetsTest, ARestartKeepsTheFileFieldsAndForgetsTheRest) {
    QTemporaryDir dir;
    // Without Empty.ini in the folder the save is refused, as
    // TheSaveButtonSavesOnlyWhenTheFolderPassesTheProbe shows.
    ASSERT_TRUE(QFile(dir.filePath("Empty.ini")).open(QIODevice::WriteOnly));
    TScriptedDialogs dialogs;
    add("Morning", "a");
    add("Night", "b");
    TSettingsStore(model, messages, dialogs, dir.path()).SaveSettings();

    TControlModel after;
    TSettingsStore(after, messages, dialogs, dir.path()).LoadSettings();
    EXPECT_EQ(after.Form1.SelectPreset.items(), (QStringList{"Morning", "Night"}));
    // These non-default values are set before the choice so the assertions prove the choice clears
    // them rather than leaving them alone.
    after.InfoAddDlg.CheckPublicServer.setChecked(true);
    after.InfoAddDlg.EditIRC.setText(QStringLiteral("#before"));
    after.Form1.SelectPreset.setItemIndex(1);
    // A temporary TPresets on the reloaded model is enough: the choice works from the model's
    // records and items.
    TPresets(after, messages).SelectPresetChange();
    TProgramInfo expected = info("b");
    expected.Public = false;
    // Public, ICQ, AIM and IRC do not come back after a restart, so the reloaded record holds
    // false and empty strings there.
    expected.ICQ = expected.AIM = expected.IRC = QString();
    EXPECT_EQ(after.Presets[1], expected);
    EXPECT_EQ(after.InfoAddDlg.EditDJ.text(), QStringLiteral("b-dj"));
    EXPECT_FALSE(after.InfoAddDlg.CheckPublicServer.checked());
    EXPECT_EQ(after.InfoAddDlg.EditIRC.text(), QString());

    // Presets deleted while the program ran disappear from the file.
    TPresets deleting(after, messages);
    // Index 1 is deleted before index 0 so the first deletion does not shift the item the second
    // one selects.
    for (int i : {1, 0}) {
        after.Form1.SelectPreset.setItemIndex(i);
        deleting.BitDelClick();
    }
    // With no presets left, the saved presets.ini is empty and the old sections are gone.
    TSettingsStore(after, messages, dialogs, dir.path()).SaveSettings();
    QFile file(dir.filePath("presets.ini"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray());
}

// A language file that names `SelectPreset` replaces its items; the presets must not run past their records.
TEST_F(PresetsTest, ItemsReplacedBehindThePresetsBackDoNotBreakThem) {
    add("Morning", "a");
    // Three names now stand against one record; choosing index 2, past the records, gives the
    // default TProgramInfo instead of reading beyond them.
    f.SelectPreset.setItems({QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z")});
    fill("typed");
    choose(2);
    EXPECT_EQ(fields(), TProgramInfo{});
    f.SelectPreset.setText(QStringLiteral("w"));
    presets.BitAddClick();
    // After the add there are four records, one each for x, y, z and w, so the records follow the
    // item list again.
    EXPECT_EQ(model.Presets.size(), 4u);
}

TEST(JoinGenres, JoinsTheTickedGenresWithIdeographicCommas) {
    const struct {
        QStringList ticked;
        const char* expected;
    } cases[] = {
        {{}, ""},
        {{"Talk"}, "Talk"},
        {{"Talk", "アニソン", "Rock"}, "Talk、アニソン、Rock"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JoinGenres(c.ticked), QString::fromUtf8(c.expected));
}

} // namespace
