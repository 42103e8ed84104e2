// Language files applied to the control model, and the two files the program ships.
#include "core/dialogs.h"
#include "core/errors.h"
#include "core/ini.h"
#include "settings/controlmodel.h"
#include "settings/language.h"
#include "settings/messages.h"
#include "settings/settingsfile.h"
#include "settings/settingstable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// Lets googletest print a failing QString as quoted text instead of raw bytes.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

using namespace kz;

namespace {

// Caption, items, selected index and hint in one line, to compare a control's whole visible state.
QString state(const TControl& c) {
    // A control with items adds its items and index, and the hint always follows " ?", so a
    // control with no hint ends in " ?".
    QString s = c.caption();
    if (auto* items = dynamic_cast<const TItemsControl*>(&c))
        s += QStringLiteral(" [%1] #%2").arg(items->items().join(u','), QString::number(items->itemIndex()));
    return s + QStringLiteral(" ?") + c.hint();
}

// The temporary folder is the language folder that the one model, message set and language list
// share.
class LanguageTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    void write(const QString& name, const QByteArray& bytes) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // The list is filled from the folder, then the file is chosen; a file that went after the
    // list was made is still offered.
    void choose(const QString& file) {
        // A missing file is created for a moment so that FillComboLanguage lists it, then removed
        // again, so ComboLanguageChange meets a listed file that is no longer there.
        const bool gone = !QFile::exists(dir.filePath(file));
        if (gone) QFile(dir.filePath(file)).open(QIODevice::WriteOnly);
        model.LanguageFile = file;
        languages.FillComboLanguage();
        if (gone) QFile::remove(dir.filePath(file));
        // value() gives an empty string for index -1, so a missing selection fails this check and
        // does not crash.
        ASSERT_EQ(languages.files().value(model.Form1.ComboLanguage.itemIndex()), file);
        languages.ComboLanguageChange();
    }

    QTemporaryDir dir;
    TControlModel model;
    TMessages messages;
    // Declared after model and messages, so both are built before the language list that is given
    // them.
    TLanguages languages{model, messages, dir.path()};
};

// B lacks [Font], MSG_CONFIRM, GroupSettings and [InfoAddDlg]. After switching to it every message
// is replaced and a missing one becomes empty, the font returns to its built-in name, and window
// texts change only where B names them.
TEST_F(LanguageTest, ASecondFileReplacesEveryMessageButOnlyTheWindowTextsItNames) {
    write("A.lng", "[Font]\nFontName=Sans A\n"
                   "[String]\nMSG_NOTIFY=Notice A\nMSG_CONFIRM=Confirm A\nMSG_BUTTON_LIVEIN=Live A\n"
                   "[Form1]\nWindow A\nGroupSettings=Group A\nBitStart=Start A\n"
                   "[InfoAddDlg]\nInfo A\n");
    write("B.lng", "[String]\nMSG_NOTIFY=Notice B\nMSG_BUTTON_PLAYER=Player B\n"
                   "[Form1]\nWindow B\nBitStart=Start B\n");
    // The toggle is pressed first so that its caption ends in " ON": the caption is the message
    // text plus " ON" or " OFF" by its state, which gives "Live A ON" here, while the unpressed
    // player toggle with no message in A shows " OFF".
    model.Form1.SpeedMute.setDown(true);
    choose("A.lng");
    EXPECT_EQ(model.FontName, QStringLiteral("Sans A"));
    EXPECT_EQ(model.Form1.SpeedMute.caption(), QStringLiteral("Live A ON"));
    EXPECT_EQ(model.Form1.InternalInButton.caption(), QStringLiteral(" OFF"));
    EXPECT_EQ(model.InfoAddDlg.caption(), QStringLiteral("Info A"));

    choose("B.lng");
    EXPECT_EQ(messages.text("MSG_NOTIFY"), QStringLiteral("Notice B"));
    // A message that the new file omits is emptied, not kept from A.
    EXPECT_EQ(messages.text("MSG_CONFIRM"), QString());
    EXPECT_EQ(model.FontName, QStringLiteral("MS UI Gothic"));
    EXPECT_EQ(model.Form1.caption(), QStringLiteral("Window B"));
    // The first line of [Form1], which has no '=', is the window caption, and it also becomes the
    // application title.
    EXPECT_EQ(model.ApplicationTitle, QStringLiteral("Window B"));
    EXPECT_EQ(model.InfoAddDlg.caption(), QStringLiteral("Info A"));
    EXPECT_EQ(model.Form1.GroupSettings.caption(), QStringLiteral("Group A"));
    EXPECT_EQ(model.Form1.BitStart.caption(), QStringLiteral("Start B"));
    // B has no MSG_BUTTON_LIVEIN, so only the state suffix remains.
    EXPECT_EQ(model.Form1.SpeedMute.caption(), QStringLiteral(" ON"));
    EXPECT_EQ(model.Form1.InternalInButton.caption(), QStringLiteral("Player B OFF"));
}

// Each case applies one line to a fresh model in which every hint is "tip". A named control loses
// its hint even when its text is empty. An unnamed, commented or unknown key changes nothing. Keys
// match without regard to case. A radio group takes its caption and then its items. A combo keeps
// its index even past its new items. Tabs and columns are replaced in order up to their count, and
// extra texts are dropped. Edits take nothing.
TEST_F(LanguageTest, WindowLinesApplyByTheKindOfTheComponent) {
    struct Case {
        const char* section;
        const char* line;
        const char* control;
        const char* expected; // state() afterwards
    };
    const Case cases[] = {
        {"Form1", "BitStart=Go", "BitStart", "Go ?"},
        {"Form1", "bitstart = Go ;x", "BitStart", "Go  ?"},
        {"Form1", "BitStart=", "BitStart", "放送開始 ?"}, // named: the tooltip goes even so
        {"Form1", "BitStart", "BitStart", "放送開始 ?tip"},
        {"Form1", ";BitStart=Go", "BitStart", "放送開始 ?tip"},
        {"Form1", "NoSuchThing=Go", "BitStart", "放送開始 ?tip"},
        {"InfoAddDlg", "BitStart=Go", "BitStart", "放送開始 ?tip"}, // another window's component
        {"Form1", "GroupRadioType=Kind;One", "GroupRadioType", "Kind [One] #0 ?"},
        {"Form1", "GroupRadioType=Kind", "GroupRadioType", "Kind [] #0 ?"},
        {"Form1", "GroupRadioType=Kind;One;;Three;", "GroupRadioType", "Kind [One,,Three] #0 ?"},
        {"Form1", "SelectMetaSource=a;b", "SelectMetaSource", " [a,b] #1 ?"},
        {"Form1", "SelectMetaSource=a", "SelectMetaSource",
         " [a] #1 ?"}, // the index stays, though no item has it
        {"Form1", "Page95Control1=A;B;C", "Page95Control1",
         " [A,B,C,スコープ,インターナル,エフェクト,RSS] #0 ?"},
        {"Form1", "Page95Control1=1;2;3;4;5;6;7;8", "Page95Control1", " [1,2,3,4,5,6,7] #0 ?"},
        {"Form1", "ListView2=Title", "ListView2", " [Title,フィードのURL,最終更新] #-1 ?"}, // column headers
        {"Form1", "X1=E&xit", "X1", "E&xit ?"},
        {"Form1", "GroupSettings=Settings", "GroupSettings", "Settings ?"},
        {"Form1", "CheckReconnect=Again", "CheckReconnect", "Again ?"},
        {"Form1", "EncType2=Vorbis", "EncType2", "Vorbis ?"},
        {"Form1", "ButtonSendMetaAuto=Auto", "ButtonSendMetaAuto", "Auto ?"},
        {"Form1", "LabelStatus=Ready", "LabelStatus", "Ready ?"},
        {"Form1", "EditTitle=Text", "EditTitle", " ?"}, // an edit has nothing to translate
        {"CustomMetaDataDlg", "EditURL=x", "EditURL", " ?"},
        {"CustomMetaDataDlg", "RadioFile=File", "RadioFile", "File ?"},
    };
    for (const Case& c : cases) {
        // A fresh model and message set for each case keep one case's changes out of the next.
        TControlModel fresh;
        TMessages texts;
        for (TForm* form : fresh.forms())
            for (TControl* control : form->controls())
                control->setHint(QStringLiteral("tip"));
        const QString section = QString::fromLatin1(c.section);
        TLanguages(fresh, texts, dir.path())
            .applyLanguage(TIniFile::fromBytes("[" + QByteArray(c.section) + "]\nCaption\n" + c.line + "\n"));
        TControl* control = fresh.form(section)->find(QString::fromLatin1(c.control));
        // Falls back to Form1 for the case where the line names, under InfoAddDlg, a component
        // that only the main window has.
        if (!control) control = fresh.Form1.find(QString::fromLatin1(c.control));
        ASSERT_NE(control, nullptr) << c.control;
        EXPECT_EQ(state(*control), QString::fromUtf8(c.expected)) << c.section << ": " << c.line;
        EXPECT_EQ(fresh.form(section)->caption(), QStringLiteral("Caption"));
        // The main window's own EditURL is not the dialog's.
        EXPECT_EQ(fresh.Form1.EditURL.hint(), QStringLiteral("tip")) << c.line;
    }
}

// Unlike an unreadable file, a missing one clears every message and resets the font, while all
// window texts keep what they showed.
TEST_F(LanguageTest, AMissingFileEmptiesTheMessagesAndKeepsTheWindowTexts) {
    for (const char* key : kMessageKeys)
        messages.setText(key, QStringLiteral("old"));
    model.FontName = QStringLiteral("Old Sans");
    // With empty messages the toggles show only their state suffix, " ON" for this pressed one and
    // " OFF" for SkypeInButton, which stays up.
    model.Form1.InternalInButton.setDown(true);
    choose("Gone.lng");
    for (const char* key : kMessageKeys)
        EXPECT_EQ(messages.text(key), QString()) << key;
    EXPECT_EQ(model.FontName, QStringLiteral("MS UI Gothic"));
    EXPECT_EQ(model.Form1.caption(), QStringLiteral("カザグル"));
    EXPECT_EQ(model.Form1.BitStart.caption(), QStringLiteral("放送開始"));
    EXPECT_EQ(model.Form1.InternalInButton.caption(), QStringLiteral(" ON"));
    EXPECT_EQ(model.Form1.SkypeInButton.caption(), QStringLiteral(" OFF"));
}

TEST_F(LanguageTest, AnUnreadableFileIsReportedAndChangesNothing) {
    messages.setText("MSG_NOTIFY", QStringLiteral("kept"));
    // Listed as a file, then a folder of that name took its place.
    write("Broken.lng", "[String]\nMSG_NOTIFY=new\n");
    // The folder is listed while Broken.lng is still a file, so the later choice reaches a path
    // that cannot be read as a file.
    model.LanguageFile = QStringLiteral("Broken.lng");
    languages.FillComboLanguage();
    QFile::remove(dir.filePath(QStringLiteral("Broken.lng")));
    QDir(dir.path()).mkdir(QStringLiteral("Broken.lng"));
    // The error is thrown before anything is applied, so the message set earlier survives.
    EXPECT_THROW(languages.ComboLanguageChange(), TKazaguruError);
    EXPECT_EQ(messages.text("MSG_NOTIFY"), QStringLiteral("kept"));
}

// The saved name is chosen only on an exact, case-sensitive match. Otherwise, or when it is empty,
// the first file is chosen. An empty folder leaves no selection, which value() turns into "".
TEST_F(LanguageTest, TheListOffersTheFolderFilesAndChoosesTheSavedOne) {
    struct Case {
        QStringList files;
        const char* saved;
        const char* chosen;
    };
    const Case cases[] = {
        {{"English.lng", "Japanese.lng"}, "Japanese.lng", "Japanese.lng"},
        {{"English.lng", "Japanese.lng"}, "French.lng", "English.lng"},
        {{"English.lng", "Japanese.lng"}, "japanese.lng", "English.lng"},
        {{"Japanese.lng"}, "", "Japanese.lng"},
        {{}, "Japanese.lng", ""},
    };
    for (const Case& c : cases) {
        QTemporaryDir folder;
        for (const QString& name : c.files)
            QFile(folder.filePath(name)).open(QIODevice::WriteOnly);
        // A .lng in a subfolder and a file of another extension are added to every case, and
        // neither may be listed.
        QDir(folder.path()).mkdir(QStringLiteral("sub"));
        QFile(folder.filePath(QStringLiteral("sub/Deep.lng"))).open(QIODevice::WriteOnly);
        QFile(folder.filePath(QStringLiteral("notes.txt"))).open(QIODevice::WriteOnly);
        TControlModel fresh;
        TMessages texts;
        fresh.LanguageFile = QString::fromLatin1(c.saved);
        // A stale item must be replaced by the fill, not kept beside the files.
        fresh.Form1.ComboLanguage.setItems({QStringLiteral("stale.lng")});
        TLanguages list(fresh, texts, folder.path());
        list.FillComboLanguage();
        EXPECT_EQ(list.files(), c.files) << c.saved;
        EXPECT_EQ(list.files().value(fresh.Form1.ComboLanguage.itemIndex()), QString::fromLatin1(c.chosen))
            << c.saved;
        // Without a name of its own a language is shown by its file's name.
        QStringList names;
        for (const QString& file : c.files)
            names << QFileInfo(file).completeBaseName();
        EXPECT_EQ(fresh.Form1.ComboLanguage.items(), names) << c.saved;
    }
}

// ---- the shipped files ----

QString shipped(const char* name) {
    // KZ_SHIPPED_DATA names the folder of the shipped files at build time, and an empty name gives
    // that folder itself, as used below.
    return QStringLiteral(KZ_SHIPPED_DATA "/") + QString::fromUtf8(name);
}

// A new program folder's DJ name is a word of its language; it follows a switch while the DJ has
// not changed it, and a name the folder's setting.ini states is never touched.
TEST(LanguageDefaults, AShownDefaultFollowsTheLanguageAndAStoredOrTypedValueStays) {
    // A new folder follows each switch. A stored name, even an empty one, and a name typed after
    // the start never change. A file without defaults brings back the built-in name.
    const QString ja = QStringLiteral("カザグルユーザー"), en = QStringLiteral("Kazaguru user");
    const struct {
        const char* what;
        QByteArray settingIni; // empty: a new folder
        const char* typed;     // the DJ's own name, typed after the start, or nothing
        QStringList languages; // chosen in turn
        QStringList djNames;   // shown after each
    } cases[] = {
        {"a new folder", {}, nullptr, {"English.lng", "Japanese.lng", "English.lng"}, {en, ja, en}},
        {"a stored name", "[Information]\r\nDJ=カザグルユーザー\r\n", nullptr, {"English.lng"}, {ja}},
        {"a stored empty name", "[Information]\r\nDJ=\r\n", nullptr, {"English.lng"}, {QString()}},
        {"a typed name", {}, "Mika", {"English.lng", "Japanese.lng"}, {"Mika", "Mika"}},
        {"a language without defaults", {}, nullptr, {"English.lng", "Bare.lng"}, {en, ja}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        for (const char* name : {"Japanese.lng", "English.lng", "Empty.ini"})
            ASSERT_TRUE(QFile::copy(shipped(name), dir.filePath(QString::fromLatin1(name))));
        QFile bare(dir.filePath(QStringLiteral("Bare.lng")));
        ASSERT_TRUE(bare.open(QIODevice::WriteOnly));
        // Bare.lng holds only a [Language] section, so it gives no default for the DJ name.
        bare.write("[Language]\r\nCode=xx\r\n");
        bare.close();
        if (!c.settingIni.isEmpty()) {
            QFile ini(dir.filePath(QStringLiteral("setting.ini")));
            ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
            ini.write(c.settingIni);
        }
        TControlModel model;
        TMessages messages;
        TScriptedDialogs dialogs;
        TSettingsStore store(model, messages, dialogs, dir.path());
        store.LoadSettings();
        // The name is typed after loading and before any switch, as a DJ would type it at run
        // time.
        if (c.typed) model.InfoAddDlg.EditDJ.setText(QString::fromUtf8(c.typed));
        TLanguages languages(model, messages, dir.path());
        for (qsizetype i = 0; i < c.languages.size(); ++i) {
            model.LanguageFile = c.languages[i];
            // The list is filled again before each change, so the change applies the newly saved
            // file name.
            languages.FillComboLanguage();
            languages.ComboLanguageChange();
            EXPECT_EQ(model.InfoAddDlg.EditDJ.text(), c.djNames[i]) << c.languages[i].toStdString();
        }
    }
}

// Each shipped file needs a non-empty [Defaults] section whose keys are all setting names from the
// table.
TEST(ShippedLanguages, NameOnlySettingKeysAsDefaults) {
    QStringList names;
    for (const TSettingEntry& e : SettingsTable())
        names << settingName(e);
    for (const char* name : {"Japanese.lng", "English.lng"}) {
        const TIniFile file = TIniFile::load(shipped(name));
        ASSERT_FALSE(file.keys(QStringLiteral("Defaults")).isEmpty()) << name;
        for (const QString& key : file.keys(QStringLiteral("Defaults")))
            EXPECT_TRUE(names.contains(key)) << name << ": " << key.toStdString();
    }
}

// How many texts a line for this component must give so that nothing is lost.
qsizetype textsExpected(const TControl& c) {
    // items is null for controls without items, and it is dereferenced only for the kinds that
    // hold items.
    auto* items = dynamic_cast<const TItemsControl*>(&c);
    switch (c.kind()) {
    case ControlKind::RadioGroup:
        // A radio group needs its caption and one text per item, so three buttons need four texts.
        return 1 + items->items().size();
    case ControlKind::ComboBox:
    case ControlKind::TabSet:
    case ControlKind::ListView:
        return items->items().size();
    default:
        return 1;
    }
}

// Each shipped file must parse without error, give every message and a font, and give each window
// a caption first and then only lines for existing components, each with exactly as many texts as
// the component holds.
TEST(ShippedLanguages, DefineEveryMessageAndNameOnlyExistingComponents) {
    for (const char* name : {"Japanese.lng", "English.lng"}) {
        SCOPED_TRACE(name);
        QString error;
        const TIniFile file = TIniFile::load(shipped(name), &error);
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
        ASSERT_TRUE(file.sectionExists(QStringLiteral("String"))) << shipped(name).toStdString();
        for (const char* key : kMessageKeys)
            EXPECT_FALSE(file.readString(QStringLiteral("String"), QString::fromLatin1(key)).isEmpty())
                << key;
        EXPECT_FALSE(file.readString(QStringLiteral("Font"), QStringLiteral("FontName")).isEmpty());

        TControlModel model;
        for (const char* window :
             {"Form1", "InfoAddDlg", "CustomMetaDataDlg", "DestinationsDlg", "DestinationEditDlg"}) {
            const QStringList lines = file.sectionLines(QString::fromLatin1(window));
            ASSERT_FALSE(lines.isEmpty()) << window;
            // The caption line must come first, so it may hold no '=' and may not be a comment.
            EXPECT_FALSE(lines.front().contains(u'=') || lines.front().startsWith(u';'))
                << window << ": caption first";
            TForm* form = model.form(QString::fromLatin1(window));
            for (const QString& line : lines.mid(1)) {
                if (line.startsWith(u';')) continue;
                const qsizetype eq = line.indexOf(u'=');
                // eq > 0 also rejects a line that starts with '=', since its key would be empty.
                ASSERT_GT(eq, 0) << line.toStdString();
                const TControl* control = form->find(line.left(eq).trimmed());
                ASSERT_NE(control, nullptr) << window << ": " << line.toStdString();
                // A count short of textsExpected would leave some texts untranslated after a
                // switch, and a larger one would drop texts.
                EXPECT_EQ(SplitLanguageTexts(line.mid(eq + 1).trimmed()).size(), textsExpected(*control))
                    << line.toStdString();
            }
        }
    }
}

// Forms and controls are compared by position, which relies on both models listing them in the
// same order.
TEST(ShippedLanguages, JapaneseRestatesTheBuiltInTexts) {
    TControlModel builtIn, applied;
    TMessages messages;
    // shipped("") is the shipped folder itself, used as the language folder.
    TLanguages(applied, messages, shipped("")).applyLanguage(TIniFile::load(shipped("Japanese.lng")));
    const std::vector<TForm*> before = builtIn.forms(), after = applied.forms();
    for (size_t f = 0; f < before.size(); ++f) {
        EXPECT_EQ(after[f]->caption(), before[f]->caption());
        for (size_t c = 0; c < before[f]->controls().size(); ++c) {
            const TControl& control = *after[f]->controls()[c];
            // The four toggles take their captions from the messages.
            if (QStringList{"SpeedMute", "InternalInButton", "SkypeInButton", "VirtualMixButton"}.contains(
                    control.name()))
                continue;
            // The lamp's tooltip comes from the messages; a named control's built-in tooltip goes.
            if (QStringList{"ClipLamp", "SpeedRelief"}.contains(control.name())) {
                EXPECT_EQ(control.caption(), before[f]->controls()[c]->caption())
                    << control.name().toStdString();
                continue;
            }
            EXPECT_EQ(state(control), state(*before[f]->controls()[c])) << control.name().toStdString();
        }
    }
    // The player toggle is up in a fresh model, so it shows its message with " OFF".
    EXPECT_EQ(applied.Form1.InternalInButton.caption(), QStringLiteral("プレイヤー OFF"));
}

// A text one file names and the other not stays in the old language after a switch at run time.
TEST(ShippedLanguages, NameTheSameKeysInEverySection) {
    const TIniFile japanese = TIniFile::load(shipped("Japanese.lng"));
    const TIniFile english = TIniFile::load(shipped("English.lng"));
    // Keys are collected only from uncommented lines with a non-empty key, trimmed and sorted, so
    // the order of lines in each file does not matter.
    const auto keys = [](const TIniFile& file, const QString& section) {
        QStringList out;
        for (const QString& line : file.sectionLines(section))
            if (const qsizetype eq = line.indexOf(u'='); eq > 0 && !line.startsWith(u';'))
                out << line.left(eq).trimmed();
        out.sort();
        return out;
    };
    // The two files must list the same sections in the same order.
    EXPECT_EQ(japanese.sections(), english.sections());
    for (const QString& section : japanese.sections())
        EXPECT_EQ(keys(japanese, section), keys(english, section)) << section.toStdString();
}

// Every code point of English.lng must lie outside the listed ranges, and a failure names the line
// that the newline count has reached and the code point in hex.
TEST(ShippedLanguages, EnglishHasNoJapaneseButTheLanguageList) {
    QFile file(shipped("English.lng"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    ASSERT_FALSE(text.isEmpty());
    const struct {
        char32_t first, last;
    } cjk[] = {
        {0x3000, 0x30FF}, // CJK punctuation, hiragana, katakana
        {0x31F0, 0x31FF}, // katakana extensions
        {0x3400, 0x4DBF}, // CJK extension A
        {0x4E00, 0x9FFF}, // CJK ideographs
        {0xF900, 0xFAFF}, // CJK compatibility ideographs
        {0xFF00, 0xFFEF}, // full-width and half-width forms
    };
    int line = 1;
    for (const char32_t cp : text.toUcs4()) {
        line += cp == U'\n';
        for (const auto& range : cjk)
            EXPECT_FALSE(cp >= range.first && cp <= range.last)
                << "line " << line << ": U+" << std::hex << unsigned(cp);
    }
}

} // namespace
