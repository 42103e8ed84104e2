#pragma once
// The handlers of the voice-changer rows (pitch ratio per source) and of the live-effect buttons.
// They only record requests in the callback's mailboxes; the capture callback carries them out at
// its next block (TLiveEffects::takeRequests, the tempo streams' pitch).
//
// Thread rules: main thread only, like the control model's strings. The mailboxes are atomics
// taken by the capture thread.
#include "audio/dsp/mailboxes.h"

#include <QChar>
#include <QString>

namespace kz {

class TControlModel;
class TEdit;
class TLabel;
class TSpeedButton;
class TTrackBar;

class TVoiceChanger {
public:
    static constexpr uint32_t kActiveColor = 0xFF0000; // caption of an effect that is on
    static constexpr uint32_t kIdleColor = 0x000000;
    static constexpr int kNeutralPosition = 100;
    static constexpr int kFirstLatchGroup = 1000;

    TVoiceChanger(TControlModel& model, TCallbackMailboxes& mailboxes);

    // The ratio r as the entry shows it: a plain decimal number (1, 0.25, 1.5).
    static QString RatioText(double ratio);
    // The key shift 12 log2(r) rounded to 2 decimals, with "+" unless it begins with "-" or "0"
    // (0, -24, +12, +7.02; 0.51 for r = 1.03).
    static QString KeyText(double ratio);

    // Ratio bar moved (also run once at engine start): request r = position / 100, show r and
    // the key shift.
    void TrackVCLiveChange();
    void TrackVCIntChange();
    void TrackVCSkypeChange();
    void TrackVCVMixChange();

    // A key typed in a ratio entry. Enter (CR or LF) reads the entry as a decimal number x, moves
    // the bar to round(100 x) (within its range), runs the bar's handler and swallows the key (sets
    // it to 0). Text that is not a number throws "'<text>' is not a valid floating point value"
    // and leaves the bar; other keys pass untouched.
    void EditVCLiveKeyPress(QChar& key);
    void EditVCIntKeyPress(QChar& key);
    void EditVCSkypeKeyPress(QChar& key);
    void EditVCVMixKeyPress(QChar& key);

    // Reset: bar to 100 and its handler run, even when it was at 100 already.
    void BitVCLiveNClick();
    void BitVCIntNClick();
    void BitVCSkypeClick();
    void BitVCVMIXNClick();

    // The effect buttons (SpeedFXChorus .. SpeedFXReverb), by the button; its tag is the effect type.
    // Held mode (CheckFXLock unchecked): pressing requests an attach and paints the caption red,
    // releasing requests a detach and paints it black; clicks do nothing more. Latched mode: press
    // and release do nothing; a click requests an attach (red) when the button is now down, a detach
    // (black) when it is now up.
    void SpeedFXMouseDown(TSpeedButton& button);
    void SpeedFXMouseUp(TSpeedButton& button);
    void SpeedFXClick(TSpeedButton& button);
    // Lock changed (also when loading the settings changed it): all five buttons up; latching in
    // groups 1000..1004 with all up allowed when checked, plain buttons when not; when unchecked,
    // a detach of all five is requested and every caption painted black.
    void CheckFXLockClick();

private:
    struct Row {
        TTrackBar& bar;
        TEdit& entry;
        TLabel& key;
        TVoiceSource source;
    };
    Row row(TVoiceSource source);
    void barChanged(TVoiceSource source);
    void entryKeyPress(TVoiceSource source, QChar& key);
    void reset(TVoiceSource source);
    bool isEffectType(int tag) const;
    void request(TSpeedButton& button, bool attach);

    TControlModel& m_model;
    TCallbackMailboxes& m_mailboxes;
};

} // namespace kz
