// "サーバー": where and what to broadcast, and what the audience looks like.
#include "ui/mainpages.h"
#include "ui/widgetkit.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QStyle>

namespace kz::ui {

// Lays out the server page at fixed pixel positions. The settings group holds the connection,
// reconnect, schedule and radio-type controls, along with nested groups for the station info, the
// metadata source and the metadata. The state group holds the time, the RadioIndex button and
// three listener gauges.
void buildServerPage(QWidget* page) {
    using R = QRect;
    QGroupBox* settings = group(page, "GroupSettings", R(4, 2, 606, 302));
    label(settings, "LabelServer", R(8, 20, 62, 22));
    editableCombo(settings, "EditServer", R(70, 20, 150, 22));
    label(settings, "LabelPort", R(226, 20, 40, 22));
    spin(settings, "SpinPort", R(266, 20, 70, 22), 10);
    check(settings, "CheckTls", R(338, 20, 46, 22));
    edit(settings, "EditTlsFingerprint", R(338, 20, 46, 22)); // hidden by the model
    label(settings, "LabelPassword", R(384, 20, 66, 22));
    // Password echo mode hides the typed characters; in every other way this is a plain edit.
    edit(settings, "EditPassword", R(450, 20, 146, 22))->setEchoMode(QLineEdit::Password);

    check(settings, "CheckReconnect", R(8, 46, 168, 22));
    spin(settings, "SpinReconnect", R(178, 46, 56, 22));
    label(settings, "LabelReconnect", R(238, 46, 42, 22));
    button(settings, "ButtonDestinations", R(282, 46, 98, 22));
    // Each schedule row pairs a check box with a date picker and a time picker at the same x
    // positions, the start row at y 70 and the end row 24 pixels lower at y 94.
    check(settings, "CheckAutoStart", R(8, 70, 168, 22));
    datePicker(settings, "AutoStartDatePicker", R(178, 70, 106, 22));
    timePicker(settings, "AutoStartTimePicker", R(288, 70, 88, 22));
    check(settings, "CheckAutoEnd", R(8, 94, 168, 22));
    datePicker(settings, "AutoEndDatePicker", R(178, 94, 106, 22));
    timePicker(settings, "AutoEndTimePicker", R(288, 94, 88, 22));
    // GroupRadioType spans y 46 to 94 at the right, beside the reconnect and schedule rows.
    radioGroup(settings, "GroupRadioType", R(384, 46, 212, 48), 2);

    // GroupInfo is a child of the settings group, so its coordinates are relative to that group;
    // it spans y 120 to 296 inside the settings group, which is 302 high.
    QGroupBox* info = group(settings, "GroupInfo", R(8, 120, 382, 176));
    label(info, "LabelPreset", R(8, 20, 72, 22));
    editableCombo(info, "SelectPreset", R(82, 20, 150, 22));
    button(info, "BitAdd", R(236, 20, 80, 22));
    button(info, "BitDel", R(320, 20, 54, 22));
    label(info, "LabelTitle", R(8, 46, 72, 22));
    edit(info, "EditTitle", R(82, 46, 292, 22));
    label(info, "LabelGenre", R(8, 70, 72, 22));
    editableCombo(info, "EditGenre", R(82, 70, 262, 22));
    button(info, "Button2", R(348, 70, 26, 22));
    label(info, "LabelDesc", R(8, 94, 72, 22));
    edit(info, "EditDesc", R(82, 94, 292, 22));
    label(info, "LabelURL", R(8, 118, 72, 22));
    edit(info, "EditURL", R(82, 118, 292, 22));
    label(info, "LabelMount", R(8, 142, 72, 22));
    edit(info, "EditMount", R(82, 142, 150, 22));
    button(info, "InfoAddShow", R(300, 142, 74, 22));

    // In the right column, the metadata-source group (y 98 to 196) and the metadata group (y 198
    // to 272) are stacked under the radio-type group, which ends at y 94.
    QGroupBox* source = group(settings, "GroupMetaSource", R(396, 98, 200, 98));
    dropDown(source, "SelectMetaSource", R(8, 20, 152, 22));
    button(source, "Button4", R(164, 20, 28, 22));
    label(source, "LabelMetaPlayers", R(8, 46, 60, 22));
    edit(source, "EditMetaPlayers", R(70, 46, 122, 22));
    label(source, "LabelMetaWindowClass", R(8, 70, 60, 22));
    edit(source, "EditMetaWindowClass", R(70, 70, 122, 22));
    QGroupBox* meta = group(settings, "GroupMetaData", R(396, 198, 200, 74));
    edit(meta, "EditMetaData", R(8, 20, 184, 22));
    button(meta, "ButtonSendMeta", R(8, 46, 64, 22));
    toggle(meta, "ButtonSendMetaAuto", R(74, 46, 44, 22));
    dropDown(meta, "SelectMetaCharset", R(120, 46, 72, 22));
    // These two controls sit at y 276, just below the end of the metadata group at 272.
    button(settings, "ButtonDetectJam", R(394, 276, 92, 22));
    toggle(settings, "SpeedOfflineMode", R(490, 276, 110, 22));

    QGroupBox* state = group(page, "GroupState", R(4, 306, 606, 90));
    // RadioIndex is the button that TRadioIndexLink restyles as a link.
    radio(state, "RadioIndex", R(8, 18, 300, 22));
    label(state, "LabelTime", R(314, 18, 70, 22));
    readOnlyEdit(state, "EditTime", R(384, 18, 120, 22));
    button(state, "TwitterBtn", R(510, 18, 88, 22));
    // Each row names a panel, a gauge and a label; the loop places them in the order 0, 2, 1.
    const char* gauges[][3] = {{"PanelListener", "GaugeListener", "LabelListener"},
                               {"PanelTotalListener", "GaugeTotalListener", "LabelTotalListener"},
                               {"PanelMAXListener", "GaugeMAXListener", "LabelMAXListener"}};
    for (int k = 0; k < 3; ++k) {
        // The columns are 198 pixels apart, so x is 8, 206 and 404; each gauge is 186 wide, so the
        // last one ends at 590, inside the group's width of 606.
        const int x = 8 + k * 198;
        // Each panel and its label share the row at y 44, and the 14-high gauge sits under them at
        // y 68.
        panel(state, gauges[k][0], R(x, 44, 110, 20));
        label(state, gauges[k][2], R(x + 116, 44, 70, 20));
        progress(state, gauges[k][1], R(x, 68, 186, 14));
    }
}

} // namespace kz::ui
