#pragma once
// The titles of other programs' top-level windows, read from the X server named by $DISPLAY
// through xcb. The connection is opened on the first call and kept; without an X server (no
// DISPLAY, refused, or gone later) calls give nothing, and a new connection is tried at most once
// per retry interval. The windows are the window manager's client list (_NET_CLIENT_LIST); without
// a window manager, the root window's mapped children. Replies are read synchronously over the
// local socket, and every property read is capped in length.
//
// Threads: one thread at a time (the main thread in the program).
#include "metadata/nowplayingplatform.h"

#include <QElapsedTimer>

#include <chrono>
#include <memory>

namespace kz {

class TX11Windows final : public IWindowTitles {
public:
    static constexpr int kMaxTitleLength = 1023;
    static constexpr int kMaxWindows = 4096;

    explicit TX11Windows(std::chrono::milliseconds retryInterval = std::chrono::seconds(10));
    ~TX11Windows() override;
    TX11Windows(const TX11Windows&) = delete;
    TX11Windows& operator=(const TX11Windows&) = delete;

    std::optional<QString> titleOfClass(const QString& className) override;

private:
    struct Connection;
    bool connect();
    void drop();

    std::chrono::milliseconds m_retryInterval;
    std::unique_ptr<Connection> m_connection;
    QElapsedTimer m_sinceFailure; // started at the last failed or lost connection
};

} // namespace kz
