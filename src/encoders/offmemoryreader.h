#pragma once
// The off-memory reader: in off-memory buffering the encoder writes its output into a temporary
// file, and this thread reads what has been added every 40 ms and hands it to the output handler,
// in order. Past a size limit it has the encoder start over on a fresh file, so the file never
// grows beyond a little over the limit.
//
// Threads: start, stop and wait on the main thread; the reading, the restart and the output
// handler run on the reader's own thread.
#include <QString>
#include <atomic>
#include <functional>
#include <thread>

namespace kz {

class TOffMemoryReader {
public:
    static constexpr qint64 kDefaultRestartBytes = 10 * 1024 * 1024;
    static constexpr int kPollMs = 40;

    TOffMemoryReader() = default;
    ~TOffMemoryReader();
    TOffMemoryReader(const TOffMemoryReader&) = delete;
    TOffMemoryReader& operator=(const TOffMemoryReader&) = delete;

    // The output handler (called with every new run of bytes, possibly none) and the restart of
    // the encoder on a fresh file (which deletes the old one).
    void setOutput(std::function<void(const char*, qint64)> output) { m_output = std::move(output); }
    void setRestart(std::function<void()> restart) { m_restart = std::move(restart); }
    // Tests lower the size at which the file starts over.
    void setRestartBytes(qint64 bytes) { m_restartBytes = bytes; }

    void start(const QString& path);
    // Asks the thread to end and waits for it. `whileWaiting` runs between checks (the main thread
    // keeps handling the chunks the reader hands over meanwhile).
    void stopAndWait(const std::function<void()>& whileWaiting);
    bool running() const { return m_running.load(); }
    // True once the reader has been asked to end (a restart in progress gives up then).
    bool stopRequested() const { return m_stop.load(); }
    // The restarts so far (for the queue monitor and tests).
    int restarts() const { return m_restarts.load(); }

private:
    void run(QString path);

    std::function<void(const char*, qint64)> m_output;
    std::function<void()> m_restart;
    qint64 m_restartBytes = kDefaultRestartBytes;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_running{false};
    std::atomic<int> m_restarts{0};
};

} // namespace kz
