#pragma once
// SIGINT and SIGTERM (Ctrl+C, `kill`, a desktop's logout) as a Qt signal on the main thread, so
// that the program closes as its window's close would instead of ending on the spot. The signal
// handler itself only writes a byte into a socket pair.
//
// Threads: main thread; one watcher at a time (the handler's socket pair is the process's).
#include <QObject>

#include <memory>

class QSocketNotifier;

namespace kz {

class TSignalWatcher : public QObject {
    Q_OBJECT
public:
    explicit TSignalWatcher(QObject* parent = nullptr); // installs the handlers
    ~TSignalWatcher() override;                         // and gives the signals back their default

signals:
    // A signal came (each one, a second one too).
    void received(int signal);

private:
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace kz
