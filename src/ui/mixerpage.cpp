// "ミキサー": the live input, the broadcast and monitor volumes, the sound of the show (limiter,
// talk-over, loudness target), the playback mixer and the voice changer.
#include "ui/mainpages.h"
#include "ui/widgetkit.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

namespace kz::ui {

// The left column's groups start at x 4 and end at 304 (4 + 300); the right column starts 4 pixels
// further, at x 308, and is 302 wide, so it ends at 610.
void buildMixerPage(QWidget* page) {
    using R = QRect;
    QGroupBox* input = group(page, "GroupLiveInput", R(4, 2, 300, 52));
    dropDown(input, "SelectInputDevice", R(8, 22, 224, 22));
    button(input, "ButtonDevRef", R(236, 22, 56, 22));

    // The faders are shorter than the page would allow: the sound of the show sits below them.
    QGroupBox* master = group(page, "GroupMaster", R(4, 58, 140, 196));
    label(master, "LabelMasterL", R(18, 18, 20, 18));
    label(master, "LabelMasterR", R(62, 18, 20, 18));
    // Each fader runs from y 36 to 134 (36 + 98), which leaves room for its value edit at 138 and
    // the button at 164 to 190, inside the group's height of 196.
    vTrack(master, "MasterL", R(12, 36, 26, 98));
    vTrack(master, "MasterR", R(56, 36, 26, 98));
    // MasterClip sits to the right of the two faders, at x 92, which is past MasterR's right edge
    // of 82.
    toggle(master, "MasterClip", R(92, 36, 38, 26));
    edit(master, "MasterLValue", R(8, 138, 58, 22));
    edit(master, "MasterRValue", R(70, 138, 58, 22));
    button(master, "MasterN", R(8, 164, 120, 26));

    // The group starts at x 148, which is the master group's 4 + 140 plus a 4-pixel gap; its
    // single fader is centred, since 35 + 26 / 2 = 48 is half of its width of 96.
    QGroupBox* boost = group(page, "GroupLiveBoost", R(148, 58, 96, 196));
    vTrack(boost, "TrackLiveBoost", R(35, 36, 26, 98));
    edit(boost, "LiveBoostValue", R(8, 138, 80, 22));
    button(boost, "BitLiveBoost", R(8, 164, 80, 26));

    // The group starts at 248 (148 + 96 + 4) and is 56 wide, so it ends at 304, in line with the
    // live input group's right edge.
    QGroupBox* monitor = group(page, "GroupMonitor", R(248, 58, 56, 196));
    QPushButton* speaker = toggle(monitor, "SpeedMonitor", R(6, 22, 44, 28));
    // The icon comes from the current style, so it follows the platform's theme.
    speaker->setIcon(speaker->style()->standardIcon(QStyle::SP_MediaVolume));
    // This fader is taller than the others (y 58 to 184) because no edit or button sits below it.
    vTrack(monitor, "TrackMonitor", R(15, 58, 26, 126));

    // These buttons sit at y 258, just below the three groups, which end at 58 + 196 = 254.
    button(page, "BitPlayControl", R(4, 258, 148, 28));
    button(page, "BitRecControl", R(156, 258, 148, 28));

    // The limiter and the talk-over switches, talk-over's four values and the loudness target.
    QGroupBox* sound = group(page, "GroupSound", R(4, 290, 300, 110));
    // The group's top, 290, is 258 + 28 + 4, below the play and record buttons.
    check(sound, "CheckLimiter", R(8, 18, 110, 22));
    check(sound, "CheckDucking", R(8, 42, 110, 22));
    // The first two pairs sit to the right of the two checks, and the last three fill the rows
    // below them; the release row is 20 high, so it ends at 108, inside the group's height of 110.
    const struct {
        const char* label;
        const char* spin;
        QRect labelPlace, spinPlace;
    } values[] = {{"LabelLoudnessTarget", "LoudnessTarget", R(118, 18, 120, 22), R(240, 18, 54, 22)},
                  {"LabelDuckThreshold", "DuckThreshold", R(118, 42, 120, 22), R(240, 42, 54, 22)},
                  {"LabelDuckDepth", "DuckDepth", R(8, 66, 90, 22), R(100, 66, 46, 22)},
                  {"LabelDuckAttack", "DuckAttack", R(148, 66, 90, 22), R(240, 66, 54, 22)},
                  {"LabelDuckRelease", "DuckRelease", R(148, 88, 90, 20), R(240, 88, 54, 20)}};
    for (const auto& v : values) {
        // Right alignment puts the end of each label's text next to its spin box.
        label(sound, v.label, v.labelPlace)->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        spin(sound, v.spin, v.spinPlace);
    }

    QGroupBox* voice = group(page, "GroupVoiceChanger", R(308, 2, 302, 136));
    // Each row names its toggle, horizontal track, edit, key label and button, in the order the
    // loop places them from left to right.
    const char* rows[][5] = {{"SpeedVCLive", "TrackVCLive", "EditVCLive", "LabelVCLiveKey", "BitVCLiveN"},
                             {"SpeedVCInt", "TrackVCInt", "EditVCInt", "LabelVCIntKey", "BitVCIntN"},
                             {"SpeedVCSkype", "TrackVCSkype", "EditVCSkype", "LabelVCSkypeKey", "BitVCSkype"},
                             {"SpeedVCVMix", "TrackVCVMix", "EditVCVMix", "LabelVCVMixKey", "BitVCVMIXN"}};
    for (int i = 0; i < 4; ++i) {
        // Rows fall at y 20, 48, 76 and 104; the last ends at 130, inside the group's height of
        // 136.
        const int y = 20 + i * 28;
        toggle(voice, rows[i][0], R(8, y, 90, 26));
        hTrack(voice, rows[i][1], R(102, y, 100, 26));
        // The 22-high edit, label and button are moved down 2 pixels so they are centred on the
        // 26-high toggle and track.
        edit(voice, rows[i][2], R(206, y + 2, 40, 22));
        label(voice, rows[i][3], R(250, y + 2, 20, 22));
        button(voice, rows[i][4], R(272, y + 2, 22, 22));
    }

    QGroupBox* mixer = group(page, "GroupPlaybackMixer", R(308, 140, 302, 226));
    label(mixer, "LabelMixerModule", R(8, 20, 64, 22));
    dropDown(mixer, "SelectMixerModule", R(72, 20, 222, 22));
    label(mixer, "LabelMixerDevice", R(8, 46, 64, 22));
    dropDown(mixer, "SelectMixerDevice", R(72, 46, 222, 22));
    // k from 1 to 4 gives y 74, 102, 130 and 158, below the device row at 46, and names such as
    // "MixerSelect1" through "MixerSelect4".
    for (int k = 1; k <= 4; ++k) {
        const int y = 46 + k * 28;
        const QByteArray n = QByteArray::number(k);
        dropDown(mixer, QByteArray("MixerSelect" + n).constData(), R(8, y, 96, 22));
        hTrack(mixer, QByteArray("Mixer" + n).constData(), R(108, y, 80, 22));
        toggle(mixer, QByteArray("MixerMute" + n).constData(), R(192, y, 60, 22));
        button(mixer, QByteArray("MixerLevel" + n).constData(), R(256, y, 38, 22));
    }
    // MixerLoad sits at y 198, under the last row, which ends at 180.
    check(mixer, "MixerLoad", R(8, 198, 286, 22));
    // BitVolumeControl is placed on the page, not in the group, at y 370 = 140 + 226 + 4, under
    // the mixer group.
    button(page, "BitVolumeControl", R(308, 370, 302, 28));
}

} // namespace kz::ui
