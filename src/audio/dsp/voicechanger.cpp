/*
 * Links the voice changer and effect button widgets of the main form to the capture callback's
 * mailboxes. A source's bar position divided by 100 is its pitch ratio; barChanged() stores it in
 * that source's mailbox and rewrites the entry and the key label, and the entry and reset handlers
 * set the bar first and then take that same path. Effect buttons post attach or detach requests:
 * on press and release while the lock box is unchecked, or from the latched down state on a click
 * while it is checked.
 */
#include "audio/dsp/voicechanger.h"

#include "core/strtofloat.h"
#include "settings/controlmodel.h"

#include <algorithm>
#include <cmath>

namespace kz {

TVoiceChanger::TVoiceChanger(TControlModel& model, TCallbackMailboxes& mailboxes)
    : m_model(model), m_mailboxes(mailboxes) {}

QString TVoiceChanger::RatioText(double ratio) {
    // Up to 15 significant digits with no padding, so 1.25 shows as "1.25".
    return QString::number(ratio, 'g', 15);
}

QString TVoiceChanger::KeyText(double ratio) {
    // Semitones are 12 x log2(ratio), rounded to hundredths: ratio 2.0 gives 12 and is shown as
    // "+12", ratio 0.5 gives "-12".
    double key = std::nearbyint(12.0 * std::log2(ratio) * 100.0) / 100.0;
    // Negative zero compares equal to 0.0, and this assignment replaces it with positive zero.
    if (key == 0.0) key = 0.0; // no "-0"
    QString text = QString::number(key, 'g', 15);
    if (!text.startsWith(u'-') && !text.startsWith(u'0')) text.prepend(u'+');
    return text;
}

// VMix leaves the switch, so it and any other value get the VMix row, with VMix as its source.
TVoiceChanger::Row TVoiceChanger::row(TVoiceSource source) {
    TMainForm& f = m_model.Form1;
    switch (source) {
    case TVoiceSource::Live:
        return {f.TrackVCLive, f.EditVCLive, f.LabelVCLiveKey, source};
    case TVoiceSource::Internal:
        return {f.TrackVCInt, f.EditVCInt, f.LabelVCIntKey, source};
    case TVoiceSource::Skype:
        return {f.TrackVCSkype, f.EditVCSkype, f.LabelVCSkypeKey, source};
    case TVoiceSource::VMix:
        break;
    }
    return {f.TrackVCVMix, f.EditVCVMix, f.LabelVCVMixKey, TVoiceSource::VMix};
}

void TVoiceChanger::barChanged(TVoiceSource source) {
    const Row r = row(source);
    // Position 150 gives ratio 1.5.
    const double ratio = r.bar.position() / 100.0;
    m_mailboxes.pitch(source).store(ratio);
    r.entry.setText(RatioText(ratio));
    r.key.setCaption(KeyText(ratio));
}

void TVoiceChanger::entryKeyPress(TVoiceSource source, QChar& key) {
    if (key != u'\r' && key != u'\n') return;
    const Row r = row(source);
    // The typed ratio becomes a bar position: "1.234" gives 123, and barChanged() then rewrites
    // the entry as "1.23".
    const double x = StrToFloat(r.entry.text());
    // The bar keeps its range; clamping first keeps huge numbers clear of the int conversion.
    const double position = std::clamp(std::nearbyint(x * 100.0), double(r.bar.min()), double(r.bar.max()));
    r.bar.setPosition(static_cast<int>(position));
    barChanged(source);
    // The Enter key has been handled here, so it is replaced by a null character.
    key = QChar(0);
}

void TVoiceChanger::reset(TVoiceSource source) {
    row(source).bar.setPosition(kNeutralPosition);
    barChanged(source);
}

void TVoiceChanger::TrackVCLiveChange() {
    barChanged(TVoiceSource::Live);
}
void TVoiceChanger::TrackVCIntChange() {
    barChanged(TVoiceSource::Internal);
}
void TVoiceChanger::TrackVCSkypeChange() {
    barChanged(TVoiceSource::Skype);
}
void TVoiceChanger::TrackVCVMixChange() {
    barChanged(TVoiceSource::VMix);
}

void TVoiceChanger::EditVCLiveKeyPress(QChar& key) {
    entryKeyPress(TVoiceSource::Live, key);
}
void TVoiceChanger::EditVCIntKeyPress(QChar& key) {
    entryKeyPress(TVoiceSource::Internal, key);
}
void TVoiceChanger::EditVCSkypeKeyPress(QChar& key) {
    entryKeyPress(TVoiceSource::Skype, key);
}
void TVoiceChanger::EditVCVMixKeyPress(QChar& key) {
    entryKeyPress(TVoiceSource::VMix, key);
}

void TVoiceChanger::BitVCLiveNClick() {
    reset(TVoiceSource::Live);
}
void TVoiceChanger::BitVCIntNClick() {
    reset(TVoiceSource::Internal);
}
void TVoiceChanger::BitVCSkypeClick() {
    reset(TVoiceSource::Skype);
}
void TVoiceChanger::BitVCVMIXNClick() {
    reset(TVoiceSource::VMix);
}

bool TVoiceChanger::isEffectType(int tag) const {
    return tag == fxChorus || tag == fxDistortion || tag == fxEcho || tag == fxGargle || tag == fxReverb;
}

void TVoiceChanger::request(TSpeedButton& button, bool attach) {
    const int type = button.tag();
    // Tags other than the five effect types are ignored, which also keeps the mailbox index within
    // kFXTypeCount.
    if (!isEffectType(type)) return;
    (attach ? m_mailboxes.PendingFXAdd : m_mailboxes.PendingFXRemove)[type].store(true);
    // The colour shows the request, whether or not the callback has taken it yet.
    button.setFontColor(attach ? kActiveColor : kIdleColor);
}

void TVoiceChanger::SpeedFXMouseDown(TSpeedButton& button) {
    // Unlocked, an effect is requested on the press and off on the release, so it sounds only
    // while the button is held.
    if (!m_model.Form1.CheckFXLock.checked()) request(button, true);
}

void TVoiceChanger::SpeedFXMouseUp(TSpeedButton& button) {
    if (!m_model.Form1.CheckFXLock.checked()) request(button, false);
}

void TVoiceChanger::SpeedFXClick(TSpeedButton& button) {
    // Locked, the click has already toggled the latched state, and that state chooses attach or
    // detach.
    if (m_model.Form1.CheckFXLock.checked()) request(button, button.down());
}

void TVoiceChanger::CheckFXLockClick() {
    TMainForm& f = m_model.Form1;
    TSpeedButton* buttons[] = {&f.SpeedFXChorus, &f.SpeedFXDistortion, &f.SpeedFXEcho, &f.SpeedFXGargle,
                               &f.SpeedFXReverb};
    const bool lock = f.CheckFXLock.checked();
    // Each button gets its own group number, counting up from kFirstLatchGroup.
    int group = kFirstLatchGroup;
    for (TSpeedButton* b : buttons) {
        b->setDown(false);
        if (lock)
            b->setLatching(group++, true);
        else
            b->setLatching(0, false);
    }
    // Checking the lock only raises the buttons; unchecking it also posts a detach for all five
    // types and resets their colours.
    if (lock) return;
    for (const int type : {fxChorus, fxDistortion, fxEcho, fxGargle, fxReverb})
        m_mailboxes.PendingFXRemove[type].store(true);
    for (TSpeedButton* b : buttons)
        b->setFontColor(kIdleColor);
}

} // namespace kz
