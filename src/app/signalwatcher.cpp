/*
 * Turns SIGINT and SIGTERM into the received Qt signal. The handler writes the signal number as
 * one byte into a nonblocking socket pair, and a QSocketNotifier on the other end wakes the main
 * thread, which reads every waiting byte. A constructor that finds a pair already open, or whose
 * socketpair fails, installs nothing.
 */
#include "app/signalwatcher.h"

#include <QSocketNotifier>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace kz {
namespace {

int g_signalPipe[2] = {-1, -1};

void onSignal(int signal) {
    const char byte = static_cast<char>(signal);
    [[maybe_unused]] const auto n = ::write(g_signalPipe[1], &byte, 1);
}

void handle(void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

} // namespace

TSignalWatcher::TSignalWatcher(QObject* parent) : QObject(parent) {
    if (g_signalPipe[0] >= 0 ||
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_signalPipe) != 0)
        return;
    m_notifier = std::make_unique<QSocketNotifier>(g_signalPipe[0], QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] {
        char byte = 0;
        while (::read(g_signalPipe[0], &byte, 1) == 1)
            emit received(byte);
    });
    handle(onSignal);
}

TSignalWatcher::~TSignalWatcher() {
    if (!m_notifier) return;
    // Default handling comes back before the descriptors close, so no handler can write to a
    // closed end.
    handle(SIG_DFL);
    m_notifier.reset();
    for (int& fd : g_signalPipe) {
        ::close(fd);
        fd = -1;
    }
}

} // namespace kz
