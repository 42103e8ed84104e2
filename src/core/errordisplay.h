#pragma once
// Where errors are shown: the window's error display, or a line in headless mode. The window and
// the headless runner install theirs; the program reports through it.
#include <QString>

namespace kz {

class IErrorDisplay {
public:
    virtual ~IErrorDisplay() = default;
    virtual void showError(const QString& text) = 0;
};

} // namespace kz
