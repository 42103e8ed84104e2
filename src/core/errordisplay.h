#pragma once
// Where errors are shown: the window's error display, or a line in headless mode. The window and
// the headless runner install theirs; the program reports through it.
#include <QString>
#include <functional>

namespace kz {

// A button beside a message that mends what the message says (turns reconnecting on, say).
struct TMessageAction {
    QString text;
    std::function<void()> run;
};

class IErrorDisplay {
public:
    virtual ~IErrorDisplay() = default;
    virtual void showError(const QString& text) = 0;
    // An error the DJ can mend at once; a display without buttons shows the text alone.
    virtual void showActionError(const QString& text, const TMessageAction& action) {
        (void)action;
        showError(text);
    }
    // A notice with such a button; a display without notices shows nothing.
    virtual void showActionNotice(const QString& text, const TMessageAction& action) {
        (void)text;
        (void)action;
    }
};

} // namespace kz
