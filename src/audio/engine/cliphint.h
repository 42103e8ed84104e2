#pragma once
// A fresh setup (no setting.ini at the start) whose mix clips while the live input is on, in its
// first minute, is told once how to lower the live gain: a new DJ's first sound is often too loud.
//
// Threads: main thread only (the meters' tick).
#include <QElapsedTimer>

namespace kz {

class TClipHint {
public:
    static constexpr qint64 kWindowMs = 60'000;

    // At the start: whether this is a fresh setup; the minute starts now.
    void arm(bool freshSetup);
    // With each meter tick: true once, when the hint is due (the clip lamp lit while the live
    // input is on, within the minute); the caller shows the hint.
    bool due(bool clipLit, bool liveInputOn);

private:
    bool m_pending = false;
    QElapsedTimer m_clock;
};

} // namespace kz
