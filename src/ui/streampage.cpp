// "ストリーム": the encoders (one choice of the five formats), their settings, the buffering, the recording
// and the silence detection.
#include "ui/aacbitratedelegate.h"
#include "ui/mainpages.h"
#include "ui/widgetkit.h"

#include <QComboBox>
#include <QGroupBox>

namespace kz::ui {

// Lays out the stream page at fixed pixel positions. The encoder choice and the MP3 and low-pass
// groups are on the left, and the Ogg, AAC and shared Opus/FLAC groups are on the right. Buffering
// and silence detection follow below them, and the recording group runs across the bottom.
void buildStreamPage(QWidget* page) {
    using R = QRect;
    QGroupBox* kind = group(page, "GroupEncType", R(4, 2, 300, 70));
    // The five EncType radios share GroupEncType in two rows, three at y 20 and two at y 44.
    radio(kind, "EncType1", R(10, 20, 70, 22));
    radio(kind, "EncType2", R(86, 20, 110, 22));
    radio(kind, "EncType3", R(202, 20, 80, 22));
    radio(kind, "EncType4", R(10, 44, 70, 22));
    radio(kind, "EncType5", R(86, 44, 110, 22));

    QGroupBox* mp3 = group(page, "GroupMP3", R(4, 74, 300, 180));
    // EncodeChannel takes the left 130 pixels; the sample-rate and bit-rate drop-downs stand in a
    // column from x 148, each under its own label.
    radioGroup(mp3, "EncodeChannel", R(8, 20, 130, 76));
    label(mp3, "LabelSRate", R(148, 20, 144, 20));
    dropDown(mp3, "EncodeSRate", R(148, 40, 100, 22));
    label(mp3, "LabelBrate", R(148, 66, 144, 20));
    dropDown(mp3, "EncodeBrate", R(148, 86, 100, 22));
    // The three check boxes span the group's width in 24-pixel steps from y 104, below the channel
    // group, which ends at y 96.
    check(mp3, "EncodeBrateConst", R(8, 104, 284, 22));
    check(mp3, "EncodeUsePsyAnalize", R(8, 128, 284, 22));
    check(mp3, "UseAntiNyquist", R(8, 152, 284, 22));

    QGroupBox* lpf = group(page, "GroupLPF", R(4, 256, 300, 62));
    check(lpf, "EncodeUseLPF", R(8, 16, 284, 20));
    label(lpf, "LabelLPFWeak", R(8, 38, 36, 20));
    // The slider lies between the LabelLPFWeak and LabelLPFStrong labels, at x 46 to 246.
    hTrack(lpf, "AdvTrackLPF16", R(46, 38, 200, 20));
    label(lpf, "LabelLPFStrong", R(250, 38, 42, 20));

    QGroupBox* ogg = group(page, "GroupOgg", R(308, 2, 302, 50));
    label(ogg, "LabelQuality", R(8, 20, 70, 24));
    hTrack(ogg, "TrackQuality", R(80, 20, 130, 24));
    panel(ogg, "VorbisPanel", R(214, 20, 80, 24));

    QGroupBox* aac = group(page, "GroupAAC", R(308, 54, 302, 76));
    label(aac, "LabelAACBit", R(8, 20, 74, 22));
    QComboBox* aacRates = dropDown(aac, "ComboAACBit", R(84, 20, 64, 22));
    label(aac, "LabelAACType", R(152, 20, 74, 22));
    QComboBox* aacType = dropDown(aac, "ComboAACType", R(228, 20, 66, 22));
    // The delegate is given both the bit-rate and the type combo boxes by reference, and the
    // returned pointer is not kept here.
    new TAACBitrateDelegate(*aacRates, *aacType);
    panel(aac, "AACPanel", R(8, 46, 140, 24));

    // Opus and FLAC share a group: the page has room for one more.
    QGroupBox* opus = group(page, "GroupOpus", R(308, 132, 302, 66));
    label(opus, "LabelOpusBitrate", R(8, 18, 72, 20));
    spin(opus, "OpusBitrate", R(82, 18, 56, 20));
    label(opus, "LabelOpusComplexity", R(144, 18, 88, 20));
    spin(opus, "OpusComplexity", R(236, 18, 56, 20));
    label(opus, "LabelOpusSignal", R(8, 42, 72, 20));
    dropDown(opus, "OpusSignal", R(82, 42, 76, 20));
    label(opus, "LabelFlacLevel", R(164, 42, 68, 20));
    // FlacLevel uses the Opus group's second row, in the same x 236 column as OpusComplexity.
    spin(opus, "FlacLevel", R(236, 42, 56, 20));

    // The right column continues below the Opus group, which ends at 132 + 66 = 198: buffering
    // starts at y 200, and the about-encode button sits under it.
    radioGroup(page, "EncodeBuffer", R(308, 200, 150, 76));
    button(page, "BitAboutEncode", R(308, 282, 150, 30));

    // The silence group is 148 wide and fills the last column up to the page's right edge at 610.
    QGroupBox* silence = group(page, "GroupSilence", R(462, 200, 148, 116));
    check(silence, "CheckSilence", R(8, 18, 134, 22));
    // The threshold and the duration share one row, each followed by its own narrow label.
    spin(silence, "SpinSilenceThreshold", R(8, 42, 52, 22));
    label(silence, "LabelSilenceDb", R(62, 42, 18, 22));
    spin(silence, "SpinSilenceSeconds", R(82, 42, 46, 22));
    label(silence, "LabelSilenceSeconds", R(130, 42, 14, 22));
    dropDown(silence, "ComboSilenceAction", R(8, 66, 134, 22));
    edit(silence, "EditSilenceBackup", R(8, 90, 106, 22));
    button(silence, "ButtonSilenceBackup", R(116, 90, 26, 22));

    // The recording: what is kept, in parts of how many seconds, where; Record records the
    // program whether or not on air.
    QGroupBox* save = group(page, "GroupStreamSave", R(4, 320, 606, 76));
    // Wave saving and MP3 saving are separate check boxes, so both, either or neither can be on.
    check(save, "CheckSaveStreamWave", R(8, 20, 150, 22));
    check(save, "CheckSaveStreamMP3", R(160, 20, 140, 22));
    spin(save, "SpinSplitSeconds", R(304, 20, 66, 22));
    label(save, "LabelSplitSeconds", R(374, 20, 224, 22));
    label(save, "LabelSaveFolder", R(8, 46, 64, 22));
    edit(save, "EditSaveStream", R(72, 46, 400, 22));
    button(save, "Button3", R(476, 46, 32, 22));
    // ButtonRecord is a toggle 26 high at y 44 to 70, two pixels taller above and below than the
    // 22-pixel row beside it.
    toggle(save, "ButtonRecord", R(514, 44, 84, 26));
}

} // namespace kz::ui
