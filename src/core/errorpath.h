#pragma once
// The application-wide error path. The program installs one handler at start (the main window's
// error handler, or the headless runner's); every entry point from the event loop runs through
// `guarded`, so no exception ever escapes into the Qt event loop.
#include "core/errors.h"

#include <exception>
#include <functional>

namespace kz {

class ErrorPath {
public:
    using Handler = std::function<void(const std::exception&)>;

    // Installs the handler; returns the previous one (tests restore it).
    static Handler install(Handler handler);
    // Hands the exception to the installed handler. A handler that throws, or no handler at all,
    // ends in a line on standard error: an error is never lost silently.
    static void report(const std::exception& e);
};

// Runs `f`, handing any exception to the error path.
template <typename F> void guarded(F&& f) noexcept {
    try {
        f();
    } catch (const std::exception& e) {
        ErrorPath::report(e);
    } catch (...) {
        ErrorPath::report(TKazaguruError(QStringLiteral("Unknown error")));
    }
}

} // namespace kz
