// Controls -> handlers: the handlers of the program's controls that do not need a window, by the
// control's name, on the subsystem that owns them. The window's binder and the remote control both
// run them. Handlers that open dialogs or float pages are the window's own.
#include "app/form1.h"

#include <QUrl>

namespace kz {

void TForm1::registerHandlers() {
    THandlerTable& h = Handlers;
    const TMainForm& f = Model.Form1;
    const auto on = [&h, &f](const char* name, THandlerTable::Handler handler) {
        h.on(f, QString::fromLatin1(name), std::move(handler));
    };

    // broadcast, settings, presets
    on("BitStart", [this] { Broadcaster.BitStartClick(); });
    on("BitFinal", [this] { Broadcaster.BitFinalClick(); });
    on("GroupRadioType", [this] { Broadcaster.GroupRadioTypeClick(true); });
    on("ButtonSaveSetting", [this] { Settings.ButtonSaveSettingClick(); });
    on("BitAdd", [this] { Presets.BitAddClick(); });
    on("BitDel", [this] { Presets.BitDelClick(); });
    on("SelectPreset", [this] { Presets.SelectPresetChange(); });
    on("ComboLanguage", [this] {
        Languages.ComboLanguageChange();
        Broadcaster.EditDJChange(); // a default DJ name follows the language
        Pipeline.ShowAvailability();
        emit languageChanged();
    });
    on("SpeedRelief", [this] { Relief.SpeedReliefClick(); });
    on("StatusBar1", [this] { StatusBar1Click(); });
    on("Button3", [this] { Broadcaster.Button3Click(); });
    on("ButtonRecord", [this] { ButtonRecordClick(); });
    on("H2", [this] {
        OpenUrl(QUrl::fromLocalFile(m_programFolder + QStringLiteral("help/index.html")).toString());
    });
    on("H3", [this] {
        OpenUrl(QUrl::fromLocalFile(m_programFolder + QStringLiteral("help/guide.html")).toString());
    });
    h.on(Model.InfoAddDlg, QStringLiteral("EditDJ"), [this] { Broadcaster.EditDJChange(); });

    // now playing and metadata
    on("SelectMetaSource", [this] { NowPlaying.SelectMetaSourceClick(); });
    on("ButtonSendMeta", [this] { MetadataSender.ButtonSendMetaClick(); });
    h.on(Model.CustomMetaDataDlg, QStringLiteral("Button1"), [this] { NowPlaying.Button1Click(); });

    // the audience
    on("RadioIndex", [this] { ListenerStats.RadioIndexMouseUp(); });
    on("TwitterBtn", [this] { ListenUrl.TwitterBtnClick(); });
    on("C1", [this] { VersionCheck.C1Click(); });
    h.on(Model.AutoDestDlg, QStringLiteral("Button1"), [this] { AutoDestDlg.Button1Click(); });
    h.on(Model.AutoDestDlg, QStringLiteral("BitBtn2"), [this] { AutoDestDlg.BitBtn2Click(); });

    // the feed reader
    TFeeds& feeds = Feeds;
    on("ToolRSSOpen", [&feeds] { feeds.ToolRSSOpenClick(); });
    on("ToolRSSDelete", [&feeds] { feeds.ToolRSSDeleteClick(); });
    on("ToolRSSReload", [&feeds] { feeds.ToolRSSReloadClick(); });
    on("ToolRSSUp", [&feeds] { feeds.ToolRSSUpClick(); });
    on("ToolRSSDown", [&feeds] { feeds.ToolRSSDownClick(); });

    // the internal player
    TInternalPlayer& player = Player;
    on("ToolOpen", [&player] { player.ToolOpenClick(); });
    on("ToolDelete", [&player] { player.ToolDeleteClick(); });
    on("ToolPlay", [&player] { player.ToolPlayClick(); });
    on("ToolStop", [&player] { player.ToolStopClick(); });
    on("ToolUp", [&player] { player.ToolUpClick(); });
    on("ToolDown", [&player] { player.ToolDownClick(); });
    on("ToolIntlPlay", [&player] { player.ToolIntlPlayClick(); });
    on("ToolIntlStop", [&player] { player.ToolIntlStopClick(); });
    on("ToolIntlPrev", [&player] { player.ToolIntlPrevClick(); });
    on("ToolIntlNext", [&player] { player.ToolIntlNextClick(); });
    // The window seeks when the bar is let go; a value set from outside seeks at once.
    on("YTrackBar1", [&player] { player.YTrackBar1MouseUp(); });

    // the effect pads: one handler for the nine lists and one for the nine volume bars
    for (int n = 1; n <= 9; ++n) {
        TControl& list = *f.find(QStringLiteral("EffectComboBox%1").arg(n));
        h.on(f, list.name(), [this, &list] { EffectPads.EffectComboBox1Change(list); });
        TControl& volume = *f.find(QStringLiteral("EffectTrackBar%1").arg(n));
        h.on(f, volume.name(), [this, &volume] { EffectPads.EffectTrackBar1Change(volume); });
    }
    on("EffectOnAir", [this] { EffectPads.EffectOnAirClick(); });
    on("EffectBrowse", [this] { EffectPads.EffectBrowseClick(m_dialogs); });
    on("EffectRefresh", [this] { EffectPads.EffectRefreshClick(); });

    // the meters
    on("ClipLamp", [this] { Meters.ClipLampClick(); });

    // live input, monitor, mixer
    TAudioEngine& engine = Engine;
    on("SelectInputDevice", [&engine] { engine.SelectInputDeviceChange(); });
    on("ButtonDevRef", [&engine] { engine.ButtonDevRefClick(); });
    on("SpeedMonitor", [this] {
        Engine.SpeedMonitorClick();
        if (Model.Form1.SpeedMonitor.down()) VirtualMix.MonitorTurnedOn();
    });
    on("TrackMonitor", [&engine] { engine.TrackMonitorChange(); });
    on("SpeedMute", [&engine] { engine.SpeedMuteClick(); });
    on("InternalInButton", [&engine] { engine.InternalInButtonClick(); });
    on("TrackLiveBoost", [&engine] { engine.TrackLiveBoostChange(); });
    on("BitLiveBoost", [&engine] { engine.BitLiveBoostClick(); });
    for (const char* name :
         {"CheckLimiter", "CheckDucking", "DuckThreshold", "DuckDepth", "DuckAttack", "DuckRelease"})
        on(name, [&engine] { engine.MasterStageChange(); });
    TFilterSetup& filters = Engine.Filters;
    for (const char* name : {"EncodeSRate", "UseAntiNyquist"})
        on(name, [&filters] { filters.UseAntiNyquistClick(); });
    // A format shows the mount point it goes on air at.
    for (const TStreamFormat& format : kStreamFormats)
        on(format.choiceControl, [this, &filters] {
            filters.UseAntiNyquistClick();
            Broadcaster.ShowFormatMount();
        });
    on("AdvTrackLPF16", [&filters] { filters.AdvTrackLPF16Change(); });
    // A choice of the DJ's own replaces a stored HE-AAC that this machine could not encode.
    on("ComboAACType", [this] { Model.StoredHEAAC = false; });

    // the call and virtual-mix inputs
    on("SkypeInButton", [this] { CallInput.SkypeInButtonClick(); });
    on("InnerN", [this] { CallInput.InnerNClick(); });
    on("SkypeDestN", [this] { CallInput.SkypeDestNClick(); });
    on("CheckHearCaller", [this] { CallInput.CheckHearCallerClick(); });
    on("TrackHearCaller", [this] { CallInput.TrackHearCallerChange(); });
    on("ButtonCallStreamsRefresh", [this] { CallInput.ButtonCallStreamsRefreshClick(); });
    on("ButtonCallSettings", [this] { CallInput.ButtonCallSettingsClick(); });
    on("ButtonCallStreamPick", [this] { CallInput.ButtonCallStreamPickClick(); });
    on("VirtualMixButton", [this] { VirtualMix.VirtualMixButtonClick(); });
    on("VMixN", [this] { VirtualMix.VMixNClick(); });

    // voice changer and effects
    TVoiceChanger& vc = Engine.VoiceChanger;
    on("TrackVCLive", [&vc] { vc.TrackVCLiveChange(); });
    on("TrackVCInt", [&vc] { vc.TrackVCIntChange(); });
    on("TrackVCSkype", [&vc] { vc.TrackVCSkypeChange(); });
    on("TrackVCVMix", [&vc] { vc.TrackVCVMixChange(); });
    on("BitVCLiveN", [&vc] { vc.BitVCLiveNClick(); });
    on("BitVCIntN", [&vc] { vc.BitVCIntNClick(); });
    on("BitVCSkype", [&vc] { vc.BitVCSkypeClick(); });
    on("BitVCVMIXN", [&vc] { vc.BitVCVMIXNClick(); });
    for (TSpeedButton* fx :
         {&Model.Form1.SpeedFXChorus, &Model.Form1.SpeedFXDistortion, &Model.Form1.SpeedFXEcho,
          &Model.Form1.SpeedFXGargle, &Model.Form1.SpeedFXReverb})
        h.on(f, fx->name(), [&vc, fx] { vc.SpeedFXClick(*fx); });
    on("CheckFXLock", [&vc] { vc.CheckFXLockClick(); });

    // master faders and the player volume link
    TMasterVolume& masters = Masters;
    on("MasterL", [&masters] { masters.MasterLChange(); });
    on("MasterR", [&masters] { masters.MasterRChange(); });
    on("MasterN", [&masters] { masters.MasterNClick(); });
    on("InternalVolume", [&masters] { masters.InternalVolumeChange(); });
    on("InternalVolume2", [&masters] { masters.InternalVolume2Change(); });

    // the playback mixer: one handler each for the four lists, bars and mute toggles
    TPlaybackMixer& mixer = PlaybackMixer;
    on("SelectMixerModule", [&mixer] { mixer.SelectMixerModuleChange(); });
    on("SelectMixerDevice", [&mixer] { mixer.SelectMixerDeviceChange(); });
    for (int n = 1; n <= TPlaybackMixer::kSlots; ++n) {
        const TControl& list = *f.find(QStringLiteral("MixerSelect%1").arg(n));
        h.on(f, list.name(), [&mixer, &list] { mixer.MixerSelect1Change(list); });
        const TControl& bar = *f.find(QStringLiteral("Mixer%1").arg(n));
        h.on(f, bar.name(), [&mixer, &bar] { mixer.Mixer1Change(bar); });
        const TControl& mute = *f.find(QStringLiteral("MixerMute%1").arg(n));
        h.on(f, mute.name(), [&mixer, &mute] { mixer.MixerMute1Click(mute); });
    }
    on("BitPlayControl", [&mixer] { mixer.BitPlayControlClick(); });
    on("BitRecControl", [&mixer] { mixer.BitRecControlClick(); });
    on("BitVolumeControl", [&mixer] { mixer.BitVolumeControlClick(); });
}

} // namespace kz
