// "ストリーム": the encoders, their settings, the buffering, the recording and the silence detection.
#include "ui/aacbitratedelegate.h"
#include "ui/mainpages.h"
#include "ui/widgetkit.h"

#include <QComboBox>
#include <QGroupBox>

namespace kz::ui {

void buildStreamPage(QWidget* page) {
    using R = QRect;
    QGroupBox* kind = group(page, "GroupEncType", R(4, 2, 300, 48));
    radio(kind, "EncType1", R(10, 20, 70, 22));
    radio(kind, "EncType2", R(86, 20, 110, 22));
    radio(kind, "EncType3", R(202, 20, 80, 22));

    QGroupBox* mp3 = group(page, "GroupMP3", R(4, 52, 300, 180));
    radioGroup(mp3, "EncodeChannel", R(8, 20, 130, 76));
    label(mp3, "LabelSRate", R(148, 20, 144, 20));
    dropDown(mp3, "EncodeSRate", R(148, 40, 100, 22));
    label(mp3, "LabelBrate", R(148, 66, 144, 20));
    dropDown(mp3, "EncodeBrate", R(148, 86, 100, 22));
    check(mp3, "EncodeBrateConst", R(8, 104, 284, 22));
    check(mp3, "EncodeUsePsyAnalize", R(8, 128, 284, 22));
    check(mp3, "UseAntiNyquist", R(8, 152, 284, 22));

    QGroupBox* lpf = group(page, "GroupLPF", R(4, 234, 300, 84));
    check(lpf, "EncodeUseLPF", R(8, 20, 284, 22));
    label(lpf, "LabelLPFWeak", R(8, 48, 36, 24));
    hTrack(lpf, "AdvTrackLPF16", R(46, 48, 200, 24));
    label(lpf, "LabelLPFStrong", R(250, 48, 42, 24));

    QGroupBox* ogg = group(page, "GroupOgg", R(308, 2, 302, 84));
    label(ogg, "LabelQuality", R(8, 22, 76, 24));
    hTrack(ogg, "TrackQuality", R(86, 22, 206, 24));
    panel(ogg, "VorbisPanel", R(8, 52, 140, 24));

    QGroupBox* aac = group(page, "GroupAAC", R(308, 88, 302, 110));
    label(aac, "LabelAACBit", R(8, 22, 90, 22));
    QComboBox* aacRates = dropDown(aac, "ComboAACBit", R(100, 22, 80, 22));
    label(aac, "LabelAACType", R(8, 48, 90, 22));
    QComboBox* aacType = dropDown(aac, "ComboAACType", R(100, 48, 80, 22));
    new TAACBitrateDelegate(*aacRates, *aacType);
    panel(aac, "AACPanel", R(8, 78, 140, 24));

    radioGroup(page, "EncodeBuffer", R(308, 200, 150, 76));
    button(page, "BitAboutEncode", R(308, 282, 150, 30));

    QGroupBox* silence = group(page, "GroupSilence", R(462, 200, 148, 116));
    check(silence, "CheckSilence", R(8, 18, 134, 22));
    spin(silence, "SpinSilenceThreshold", R(8, 42, 52, 22));
    label(silence, "LabelSilenceDb", R(62, 42, 18, 22));
    spin(silence, "SpinSilenceSeconds", R(82, 42, 46, 22));
    label(silence, "LabelSilenceSeconds", R(130, 42, 14, 22));
    dropDown(silence, "ComboSilenceAction", R(8, 66, 134, 22));
    edit(silence, "EditSilenceBackup", R(8, 90, 106, 22));
    button(silence, "ButtonSilenceBackup", R(116, 90, 26, 22));

    QGroupBox* save = group(page, "GroupStreamSave", R(4, 320, 606, 76));
    check(save, "CheckSaveStreamWave", R(8, 20, 180, 22));
    check(save, "CheckSaveStreamMP3", R(196, 20, 180, 22));
    label(save, "LabelSaveFolder", R(8, 46, 64, 22));
    edit(save, "EditSaveStream", R(72, 46, 490, 22));
    button(save, "Button3", R(566, 46, 32, 22));
}

} // namespace kz::ui
