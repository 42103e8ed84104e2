#pragma once
// The Qt key code of an effect pad's hot key, from its text as QKeySequence writes a single key in
// portable form ("Q", "1", "F5", "Space", "PgDown"; letters in any case). The pads' logic is free
// of Qt GUI, so the key names are read here; the GUI tests check them against QKeySequence.
//
// Threads: any (pure function).
#include <QString>

namespace kz {

// 0 for an empty or unknown text, and for a key with a modifier ("Ctrl+Q", "Num+1") or a sequence
// of several keys ("Q, W"): a released key, which carries the key alone, never equals those.
int hotKeyCode(const QString& text);

} // namespace kz
