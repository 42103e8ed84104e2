/*
 * Sends encoded bytes through a file: one QFile appends and another reads from a saved position. A
 * polling thread hands each new run to the output handler and empties the file once it has caught
 * up past the limit. append does nothing until start has opened the writer; stopAndWait joins the
 * thread and closes both files.
 */
#include "encoders/offmemoryreader.h"

#include <chrono>
#include <pthread.h>

namespace kz {

TOffMemoryReader::~TOffMemoryReader() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
}

bool TOffMemoryReader::start(const QString& path, QString* error) {
    // Joins any previous thread and closes its files before the same QFile objects are reopened.
    stopAndWait({});
    {
        std::lock_guard lock(m_fileLock);
        m_writer.close();
        m_reader.close();
        m_writer.setFileName(path);
        m_reader.setFileName(path);
        // Unbuffered: every chunk is in the file for the reader as soon as it is written.
        if (!m_writer.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered) ||
            !m_reader.open(QIODevice::ReadOnly)) {
            if (error)
                *error = QStringLiteral("Cannot open %1 for the stream's buffer: %2")
                             .arg(path, m_writer.isOpen() ? m_reader.errorString() : m_writer.errorString());
            // Closing the writer keeps append a no-op after a failed start, since append checks
            // isOpen.
            m_writer.close();
            return false;
        }
        m_position = 0;
    }
    m_stop = false;
    // This is set before the thread exists, so a stopAndWait right after start waits for the
    // thread instead of finding it stopped.
    m_running = true;
    m_thread = std::thread([this] { run(); });
    return true;
}

void TOffMemoryReader::append(const char* data, qint64 length) {
    std::lock_guard lock(m_fileLock);
    if (m_writer.isOpen()) m_writer.write(data, length);
}

void TOffMemoryReader::stopAndWait(const std::function<void()>& whileWaiting) {
    m_stop = true;
    // Polls instead of joining at once, so whileWaiting can keep running while the thread makes
    // its last pass.
    while (m_running.load()) {
        if (whileWaiting) whileWaiting();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (m_thread.joinable()) m_thread.join();
    std::lock_guard lock(m_fileLock);
    m_writer.close();
    m_reader.close();
}

QByteArray TOffMemoryReader::takeNewBytes() {
    std::lock_guard lock(m_fileLock);
    const qint64 size = m_writer.size();
    if (!m_reader.seek(m_position)) return {};
    QByteArray bytes = m_reader.read(std::max<qint64>(0, size - m_position));
    m_position += bytes.size();
    // The lock is held from the size check to the truncation, so no append lands between them.
    // With the 10 MiB limit, reading up to a size of 10485800 empties the file and counts one
    // restart; if the resize fails, the position stays as it was.
    if (m_position == size && size > m_restartBytes && m_writer.resize(0) && m_writer.seek(0)) {
        m_position = 0;
        m_restarts.fetch_add(1);
    }
    return bytes;
}

void TOffMemoryReader::run() {
    pthread_setname_np(pthread_self(), "kz-offmemory");
    for (;;) {
        const bool last = m_stop.load(); // one more read after the stop hands over the tail
        const QByteArray bytes = takeNewBytes();
        if (!bytes.isEmpty() && m_output) m_output(bytes.constData(), bytes.size());
        if (last) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
    }
    m_running = false;
}

} // namespace kz
