#pragma once
// TForm1 with the parts the program keeps to itself in reach: tests look at and drive them as a
// DJ's clicks would reach them, and check the timers' intervals.
#include "app/form1.h"

namespace kz::test {

class TTestForm1 : public TForm1 {
public:
    using TForm1::AutoDestDlg;
    using TForm1::AutoSave;
    using TForm1::CallInput;
    using TForm1::EffectPads;
    using TForm1::Engine;
    using TForm1::Feeds;
    using TForm1::FormOffline;
    using TForm1::Languages;
    using TForm1::ListenUrl;
    using TForm1::Masters;
    using TForm1::Messages;
    using TForm1::Meters;
    using TForm1::OfflineSourcePort;
    using TForm1::OfflineStreamPort;
    using TForm1::Pipeline;
    using TForm1::PlaybackMixer;
    using TForm1::Presets;
    using TForm1::Relief;
    using TForm1::Schedule;
    using TForm1::Settings;
    using TForm1::TForm1;
    using TForm1::Timer1;
    using TForm1::Timer10;
    using TForm1::Timer3;
    using TForm1::Timer5;
    using TForm1::Timer8;
    using TForm1::Timer9;
    using TForm1::VersionCheck;
    using TForm1::VirtualMix;
};

} // namespace kz::test
