/*
 * Sets up the forms' starting state. The main form disables every control declared from
 * ButtonSendMeta on, then enables again the listed ones that already work, and numbers rows of
 * like controls through their tags. TControlModel lists its seven forms and finds one by name.
 */
#include "settings/controlmodel.h"

#include <algorithm>

namespace kz {
namespace {

// Disables `first` and every control declared after it.
void disableFrom(TForm& form, const TControl& first) {
    const auto& controls = form.controls();
    // Depends on controls() being in declaration order. If `first` is not among them, the iterator
    // is end and nothing is disabled.
    const auto it = std::find(controls.begin(), controls.end(), &first);
    for (auto c = it; c != controls.end(); ++c)
        (*c)->setEnabled(false);
}

} // namespace

TMainForm::TMainForm() : TForm("Form1", QStringLiteral("カザグル")) {
    // Only BitStart is usable at start; BitFinal waits for a broadcast.
    BitFinal.setEnabled(false);
    RadioIndex.setEnabled(false);
    EditTlsFingerprint.setVisible(false);
    RadioIndex.setCaption(QStringLiteral("ねとらじのインデックスに載っています"));

    // Must run before the enabling loops below, or every control from ButtonSendMeta on would end
    // up disabled.
    disableFrom(*this, ButtonSendMeta);
    // These work now although they stand among the later ones.
    for (TControl* c : std::initializer_list<TControl*>{
             &ButtonSendMeta,    &EditMetaData, &Button4,       &SpeedRelief,    &FloatBtn,
             &ButtonDevRef,      &SpeedMonitor, &TrackMonitor,  &LiveBoostValue, &BitLiveBoost,
             &SpeedVCLive,       &SpeedVCInt,   &SpeedVCSkype,  &SpeedVCVMix,    &TrackVCLive,
             &TrackVCInt,        &TrackVCSkype, &TrackVCVMix,   &EditVCLive,     &EditVCInt,
             &EditVCSkype,       &EditVCVMix,   &BitVCLiveN,    &BitVCIntN,      &BitVCSkype,
             &BitVCVMIXN,        &ToolOpen,     &ToolDelete,    &ToolPlay,       &ToolStop,
             &ToolCont,          &ToolRepeat,   &ToolUp,        &ToolDown,       &YTrackBar1,
             &ToolIntlPlay,      &ToolIntlStop, &ToolIntlPrev,  &ToolIntlNext,   &SpeedFXChorus,
             &SpeedFXDistortion, &SpeedFXEcho,  &SpeedFXGargle, &SpeedFXReverb})
        c->setEnabled(true);
    // The master entries and the playback mixer; a slot's bar, mute and level follow its item.
    for (TControl* c : std::initializer_list<TControl*>{
             &MasterLValue, &MasterRValue, &MasterN, &SelectMixerModule, &SelectMixerDevice, &MixerSelect1,
             &MixerSelect2, &MixerSelect3, &MixerSelect4, &MixerLoad, &BitPlayControl, &BitRecControl,
             &BitVolumeControl})
        c->setEnabled(true);
    // The call and virtual-mix inputs' reset buttons; the call input's button follows the sound
    // server (Timer9).
    for (TControl* c : std::initializer_list<TControl*>{&InnerN, &SkypeDestN, &VMixN})
        c->setEnabled(true);
    // Declared before ButtonSendMeta, so disableFrom leaves it alone; disabled here on its own.
    SkypeInButton.setEnabled(false);
    // The pads' keys, lists and volumes; a pad's player control follows its file.
    for (int n = 1; n <= 9; ++n)
        for (const char* row : {"EffectHotKey", "EffectComboBox", "EffectTrackBar"})
            find(QString::fromLatin1(row) + QString::number(n))->setEnabled(true);
    for (TControl* c :
         std::initializer_list<TControl*>{&EffectHotEnable, &EffectOnAir, &EffectBrowse, &EffectRefresh})
        c->setEnabled(true);
    TwitterBtn.setEnabled(true);
    for (TControl* c : std::initializer_list<TControl*>{&ToolRSSOpen, &ToolRSSDelete, &ToolRSSReload,
                                                        &ToolRSSUp, &ToolRSSDown, &ToolLiveToggle})
        c->setEnabled(true);
    SpeedRelief.setHint(QStringLiteral("高優先度モードへ切り替え"));
    // Rows of like controls carry their number in their tag; the effect buttons their effect type.
    for (int n = 1; n <= 9; ++n)
        for (const char* row : {"EffectHotKey", "EffectComboBox", "EffectTrackBar", "EffectMediaPlayer"})
            find(QString::fromLatin1(row) + QString::number(n))->setTag(n);
    // The four playback mixer slots carry 1..4 in each row's tag.
    for (int n = 1; n <= 4; ++n)
        for (const char* row : {"MixerSelect", "Mixer", "MixerMute", "MixerLevel"})
            find(QString::fromLatin1(row) + QString::number(n))->setTag(n);
    // Each live effect button gets the effect type number listed beside it as its tag.
    const std::pair<TSpeedButton*, int> effects[] = {{&SpeedFXChorus, 0},
                                                     {&SpeedFXDistortion, 2},
                                                     {&SpeedFXEcho, 3},
                                                     {&SpeedFXGargle, 5},
                                                     {&SpeedFXReverb, 8}};
    for (const auto& [button, type] : effects)
        button->setTag(type);
}

TInfoAddDlgForm::TInfoAddDlgForm() : TForm("InfoAddDlg", QStringLiteral("追加情報")) {
    EditDJDisplay.setEnabled(false);
}

TCustomMetaDataDlgForm::TCustomMetaDataDlgForm()
    : TForm("CustomMetaDataDlg", QStringLiteral("カスタムメタデータ")) {}

TDialogSelectLoopbackForm::TDialogSelectLoopbackForm()
    : TForm("DialogSelectLoopback", QStringLiteral("バーチャルミックス設定")) {}

std::vector<TForm*> TControlModel::forms() {
    // The order in which callers that go through every form see them.
    return {&Form1,       &InfoAddDlg,      &CustomMetaDataDlg, &DialogSelectLoopback,
            &AutoDestDlg, &DestinationsDlg, &DestinationEditDlg};
}

TForm* TControlModel::form(const QString& name) {
    for (TForm* f : forms())
        if (f->name().compare(name, Qt::CaseInsensitive) == 0) return f;
    return nullptr;
}

} // namespace kz
