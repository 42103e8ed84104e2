#include "audio/mixer/mastervolume.h"

#include "core/strtofloat.h"
#include "settings/controlmodel.h"

#include <algorithm>
#include <cmath>

namespace kz {

namespace {

void showGain(const TTrackBar& bar, TEdit& entry) {
    entry.setText(QString::number((bar.max() - bar.value()) / 100.0));
}

} // namespace

void TMasterVolume::sideChanged(TTrackBar& bar, TEdit& entry, TTrackBar& other, TEdit& otherEntry) {
    showGain(bar, entry);
    if (!m_model.Form1.MasterClip.down()) return;
    // The other side only mirrors: running its handler would bounce the move back here.
    other.setPosition(bar.position());
    showGain(other, otherEntry);
}

void TMasterVolume::MasterLChange() {
    TMainForm& f = m_model.Form1;
    sideChanged(f.MasterL, f.MasterLValue, f.MasterR, f.MasterRValue);
}

void TMasterVolume::MasterRChange() {
    TMainForm& f = m_model.Form1;
    sideChanged(f.MasterR, f.MasterRValue, f.MasterL, f.MasterLValue);
}

void TMasterVolume::typedGain(QChar& key, TEdit& entry, TTrackBar& bar) {
    if (key != u'\r') return;
    key = QChar();
    const double gain = StrToFloat(entry.text());
    // Clamped before the int conversion, so that a huge number cannot wrap round into the range.
    bar.setPosition(static_cast<int>(
        std::clamp(std::nearbyint(bar.max() - gain * 100), double(bar.min()), double(bar.max()))));
}

void TMasterVolume::MasterLValueKeyPress(QChar& key) {
    TMainForm& f = m_model.Form1;
    const bool enter = key == u'\r';
    typedGain(key, f.MasterLValue, f.MasterL);
    if (enter) MasterLChange();
}

void TMasterVolume::MasterRValueKeyPress(QChar& key) {
    TMainForm& f = m_model.Form1;
    const bool enter = key == u'\r';
    typedGain(key, f.MasterRValue, f.MasterR);
    if (enter) MasterRChange();
}

void TMasterVolume::MasterNClick() {
    TMainForm& f = m_model.Form1;
    f.MasterL.setPosition(900);
    f.MasterR.setPosition(900);
    showGain(f.MasterL, f.MasterLValue);
    showGain(f.MasterR, f.MasterRValue);
}

void TMasterVolume::linkPlayerVolume(int value, bool toBroadcast) {
    TMainForm& f = m_model.Form1;
    if (m_model.LoadingSettings || !f.CheckVolumeLink.checked()) return;
    const double ratio = std::pow(10.0, f.InternalCombine.position() / 100.0);
    const double linked = toBroadcast ? value * ratio : value / ratio;
    TTrackBar& other = toBroadcast ? f.InternalVolume2 : f.InternalVolume;
    // The other bar is set without its handler: a clamped or rounded value sent back would make
    // this bar drift.
    other.setPosition(
        static_cast<int>(std::clamp(std::nearbyint(linked), double(other.min()), double(other.max()))));
}

void TMasterVolume::InternalVolumeChange() {
    linkPlayerVolume(m_model.Form1.InternalVolume.position(), true);
}

void TMasterVolume::InternalVolume2Change() {
    linkPlayerVolume(m_model.Form1.InternalVolume2.position(), false);
}

} // namespace kz
