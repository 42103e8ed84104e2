#include "player/hotkeycode.h"

#include <QtCore/qnamespace.h>

namespace kz {

namespace {

struct KeyName {
    const char* name;
    int key;
};

// The portable names of the keys without a character of their own (F1..F35 aside).
constexpr KeyName kNames[] = {
    {"Space", Qt::Key_Space},
    {"Esc", Qt::Key_Escape},
    {"Escape", Qt::Key_Escape},
    {"Tab", Qt::Key_Tab},
    {"Backtab", Qt::Key_Backtab},
    {"Backspace", Qt::Key_Backspace},
    {"Return", Qt::Key_Return},
    {"Enter", Qt::Key_Enter},
    {"Ins", Qt::Key_Insert},
    {"Del", Qt::Key_Delete},
    {"Pause", Qt::Key_Pause},
    {"Print", Qt::Key_Print},
    {"SysReq", Qt::Key_SysReq},
    {"Clear", Qt::Key_Clear},
    {"Home", Qt::Key_Home},
    {"End", Qt::Key_End},
    {"Left", Qt::Key_Left},
    {"Up", Qt::Key_Up},
    {"Right", Qt::Key_Right},
    {"Down", Qt::Key_Down},
    {"PgUp", Qt::Key_PageUp},
    {"PgDown", Qt::Key_PageDown},
    {"CapsLock", Qt::Key_CapsLock},
    {"NumLock", Qt::Key_NumLock},
    {"ScrollLock", Qt::Key_ScrollLock},
    {"Menu", Qt::Key_Menu},
    {"Help", Qt::Key_Help},
};

} // namespace

int hotKeyCode(const QString& text) {
    const QString key = text.trimmed();
    // One character is the key of that character ("+" and "," too); Qt codes them upper-case.
    if (key.size() == 1) return key[0].toUpper().unicode();
    if (key.size() == 2 && key[0].isHighSurrogate()) return 0; // no key has such a code
    for (const KeyName& k : kNames)
        if (key.compare(QLatin1String(k.name), Qt::CaseInsensitive) == 0) return k.key;
    if (key.size() <= 3 && key.startsWith(u'F', Qt::CaseInsensitive)) {
        bool ok = false;
        const int number = key.mid(1).toInt(&ok);
        if (ok && number >= 1 && number <= 35 && !key.mid(1).startsWith(u'0')) return Qt::Key_F1 + number - 1;
    }
    return 0; // a modifier, several keys, or a name that is not a key
}

} // namespace kz
