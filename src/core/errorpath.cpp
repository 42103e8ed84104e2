/*
 * Keeps one process-wide error handler behind a mutex and routes each reported exception to it,
 * with a line on standard error as the fallback.
 */
#include "core/errorpath.h"

#include <cstdio>
#include <mutex>

namespace kz {
namespace {
std::mutex& handlerLock() {
    static std::mutex lock;
    return lock;
}
ErrorPath::Handler& currentHandler() {
    static ErrorPath::Handler handler;
    return handler;
}
void lastResort(const std::exception& e) {
    std::fprintf(stderr, "kazaguru: %s\n", errorMessage(e).toLocal8Bit().constData());
}
} // namespace

QString errorMessage(const std::exception& e) {
    if (const auto* own = dynamic_cast<const TKazaguruError*>(&e)) return own->message();
    return QString::fromLocal8Bit(e.what());
}

ErrorPath::Handler ErrorPath::install(Handler handler) {
    std::lock_guard guard(handlerLock());
    return std::exchange(currentHandler(), std::move(handler));
}

void ErrorPath::report(const std::exception& e) {
    Handler handler;
    {
        std::lock_guard guard(handlerLock());
        // The handler is copied out and called after the lock is released, so a handler that
        // installs or reports again does not deadlock.
        handler = currentHandler();
    }
    if (!handler) {
        lastResort(e);
        return;
    }
    try {
        handler(e);
    } catch (const std::exception& inner) {
        lastResort(e);
        lastResort(inner);
    } catch (...) {
        lastResort(e);
    }
}

} // namespace kz
