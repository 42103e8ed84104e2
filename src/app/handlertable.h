#pragma once
// The handlers of the controls, by form and control name: what runs after the DJ changed or
// clicked a control. The window's binder runs them for the widgets, the remote control for
// `set` and `press`, so both drive the program through the same code.
//
// Threads: main thread only.
#include "settings/controls.h"

#include <QString>
#include <functional>
#include <map>
#include <utility>
#include <vector>

namespace kz {

class THandlerTable {
public:
    using Handler = std::function<void()>;

    // Registers (or replaces) the handler of `controlName` in `form`; names compare without case.
    void on(const TForm& form, const QString& controlName, Handler handler) {
        m_handlers[key(form.name(), controlName)] = {controlName, std::move(handler)};
    }
    // The handler of a control, or nullptr when it has none.
    const Handler* find(const TControl& control) const {
        const auto it = m_handlers.find(key(control.form().name(), control.name()));
        return it == m_handlers.end() ? nullptr : &it->second.second;
    }
    // Every handler of one form, with the control names as registered.
    std::vector<std::pair<QString, Handler>> of(const TForm& form) const {
        std::vector<std::pair<QString, Handler>> result;
        const QString prefix = form.name().toLower() + u'.';
        for (const auto& [k, entry] : m_handlers)
            if (k.startsWith(prefix)) result.push_back(entry);
        return result;
    }

private:
    static QString key(const QString& form, const QString& control) {
        return form.toLower() + u'.' + control.toLower();
    }
    std::map<QString, std::pair<QString, Handler>> m_handlers;
};

} // namespace kz
