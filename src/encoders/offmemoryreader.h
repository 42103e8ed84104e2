#pragma once
// Off-memory buffering: the encoded stream passes through a temporary file instead of memory.
// The encoder's output is appended to the file (append, from the thread that encoded it); the
// reader thread reads what has been added every 40 ms and hands it to the output handler, in
// order. Once everything written has been read and the file has grown past a size limit, the
// file starts over empty: the stream itself goes on unbroken, and the file never keeps more than
// the limit plus what the reader has not caught up with yet.
//
// Threads: start and stopAndWait on the main thread; append on any thread (one at a time: the
// encoder's); the reading and the output handler on the reader's own thread. m_fileLock guards the
// file between the writer and the reader; the output handler runs without it.
#include <QFile>
#include <QString>
#include <atomic>
#include <functional>
#include <mutex>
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

    // The output handler, called with every new run of bytes.
    void setOutput(std::function<void(const char*, qint64)> output) { m_output = std::move(output); }
    // Tests lower the size at which the file starts over.
    void setRestartBytes(qint64 bytes) { m_restartBytes = bytes; }

    // Creates (or empties) the file and starts the reader. False with `error` when the file cannot
    // be opened.
    bool start(const QString& path, QString* error = nullptr);
    // Appends encoded bytes to the file. Nothing while the reader does not run.
    void append(const char* data, qint64 length);
    // Asks the thread to end and waits for it; what was appended before the call is still handed
    // over. `whileWaiting` runs between checks (the main thread keeps handling the chunks the
    // reader hands over meanwhile).
    void stopAndWait(const std::function<void()>& whileWaiting);
    bool running() const { return m_running.load(); }
    // The times the file started over (for the queue monitor and tests).
    int restarts() const { return m_restarts.load(); }

private:
    void run();
    // Reads what was added since the last read; starts the file over when that was all of it
    // and it is past the limit.
    QByteArray takeNewBytes();

    std::function<void(const char*, qint64)> m_output;
    qint64 m_restartBytes = kDefaultRestartBytes;
    std::mutex m_fileLock;
    QFile m_writer; // guarded by m_fileLock
    QFile m_reader; // reader thread, and m_fileLock around each read
    qint64 m_position = 0;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_running{false};
    std::atomic<int> m_restarts{0};
};

} // namespace kz
