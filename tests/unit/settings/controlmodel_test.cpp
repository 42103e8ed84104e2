// The control model and the defaults of a first start.
#include "settings/controlmodel.h"
#include "settings/settingstable.h"

#include <gtest/gtest.h>

using namespace kz;

// A fresh model must hold every form and control that a table entry binding a control's value or
// tag names; entries with other targets name no control and are skipped, so a renamed control
// fails here instead of being silently neither loaded nor saved.
TEST(SettingsTable, EveryEntryNamesAControlOrAStoredValue) {
    TControlModel model;
    for (const TSettingEntry& e : SettingsTable()) {
        if (e.target != SettingTarget::ControlValue && e.target != SettingTarget::ControlTag) continue;
        TForm* form = model.form(QString::fromLatin1(e.form));
        // ASSERT ends the test at the first unknown form, because the next line calls find on that
        // pointer.
        ASSERT_NE(form, nullptr) << e.form;
        EXPECT_NE(form->find(QString::fromLatin1(e.control)), nullptr) << e.section << "." << e.key;
    }
}

// ApplySettingDefaults puts the model in the state of a first start with no stored settings, and
// each expectation pins one of those defaults as the DJ sees it.
TEST(SettingsTable, FirstStartShowsTheDefaults) {
    TControlModel model;
    ApplySettingDefaults(model);
    const TMainForm& f = model.Form1;
    EXPECT_EQ(f.SpinPort.value(), 8000);
    EXPECT_EQ(f.EditPassword.text(), QStringLiteral("qmrtz"));
    EXPECT_FALSE(f.CheckReconnect.checked());
    EXPECT_EQ(f.SpinReconnect.value(), 10);
    EXPECT_EQ(f.GroupRadioType.itemIndex(), 0);
    EXPECT_TRUE(f.EncType1.checked());
    EXPECT_FALSE(f.EncType2.checked());
    EXPECT_EQ(f.EncodeChannel.itemIndex(), 0);
    EXPECT_EQ(f.EncodeSRate.selectedText(), QStringLiteral("22050"));
    EXPECT_EQ(f.EncodeBrate.selectedText(), QStringLiteral("64"));
    EXPECT_EQ(f.ComboAACBit.selectedText(), QStringLiteral("48"));
    EXPECT_EQ(f.ComboAACType.selectedText(), QStringLiteral("HE"));
    EXPECT_EQ(f.TrackQuality.position(), 0);
    EXPECT_EQ(f.SelectMetaSource.itemIndex(), 0);
    EXPECT_TRUE(f.ButtonSendMetaAuto.down());
    EXPECT_EQ(model.InfoAddDlg.EditDJ.text(), QStringLiteral("カザグルユーザー"));
    EXPECT_EQ(model.LanguageFile, QStringLiteral("Japanese.lng"));
    EXPECT_EQ(f.MasterL.position(), 900);
    EXPECT_EQ(f.MasterR.position(), 900);
    EXPECT_EQ(f.TrackLiveBoost.position(), 900);
    EXPECT_EQ(f.InternalVolume.position(), 50);
    EXPECT_EQ(f.InternalVolume2.position(), 50);
    EXPECT_TRUE(f.CheckVolumeLink.checked());
    EXPECT_EQ(f.SpeedMute.tag(), 1); // LiveIn waits in the tag; the switch itself stays up
    EXPECT_FALSE(f.SpeedMute.down());
    EXPECT_EQ(f.EditMount.text(), QString());
    EXPECT_TRUE(model.CustomMetaDataDlg.RadioDisabled.checked());
}

// Checks that ranged controls clamp, that out-of-range list indexes become -1, that radio buttons
// in one group exclude each other, that lookup ignores case, and that listeners hear only real
// changes.
TEST(Controls, RangesRadioGroupsAndLookup) {
    TControlModel model;
    TMainForm& f = model.Form1;
    // 500 is above the track's top, so the position is clamped to 100 instead of being stored as
    // given.
    f.TrackQuality.setPosition(500);
    EXPECT_EQ(f.TrackQuality.position(), 100);
    // 0 is under the spin edit's minimum, so it becomes 1.
    f.SpinReconnect.setValue(0);
    EXPECT_EQ(f.SpinReconnect.value(), 1);
    f.SpinPort.setValue(123456); // a spin edit without a range keeps any value
    EXPECT_EQ(f.SpinPort.value(), 123456);
    // One past the last item is not clamped to the last item: the index becomes -1 and the
    // selected text is empty.
    f.EncodeBrate.setItemIndex(int(kMp3BitrateItems.size()));
    EXPECT_EQ(f.EncodeBrate.itemIndex(), -1);
    EXPECT_EQ(f.EncodeBrate.selectedText(), QString());

    // Checking one radio button clears the one that was checked in the same group.
    f.EncType2.setChecked(true);
    EXPECT_FALSE(f.EncType1.checked());
    f.EncType3.setChecked(true);
    EXPECT_FALSE(f.EncType2.checked());
    EXPECT_TRUE(model.CustomMetaDataDlg.RadioDisabled.checked()); // another group is untouched

    // Both the form name and the control name are matched without regard to case.
    EXPECT_EQ(model.form(QStringLiteral("form1"))->find(QStringLiteral("editserver")), &f.EditServer);
    EXPECT_EQ(model.form(QStringLiteral("CustomMetaDataDlg"))->find(QStringLiteral("EditURL")),
              &model.CustomMetaDataDlg.EditURL);

    int notified = 0;
    // The bool adds 0 or 1, so only notices for EditTitle are counted.
    f.setListener([&](TControl& c) { notified += &c == &f.EditTitle; });
    f.EditTitle.setText(QStringLiteral("x"));
    f.EditTitle.setText(QStringLiteral("x")); // no change, no notice
    EXPECT_EQ(notified, 1);
}

// An editable combo keeps typed text that is none of its items, until choosing an index replaces
// that text with the item.
TEST(Controls, EditableComboKeepsFreeText) {
    TControlModel model;
    TComboBox& server = model.Form1.EditServer;
    server.setItems({QStringLiteral("a.example"), QStringLiteral("b.example")});
    server.setText(QStringLiteral("typed.example"));
    EXPECT_EQ(server.text(), QStringLiteral("typed.example"));
    server.setItemIndex(1);
    EXPECT_EQ(server.text(), QStringLiteral("b.example"));
}
