#include "encoders/offmemoryreader.h"

#include <QFile>
#include <chrono>
#include <pthread.h>

namespace kz {

TOffMemoryReader::~TOffMemoryReader() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
}

void TOffMemoryReader::start(const QString& path) {
    stopAndWait({});
    m_stop = false;
    m_running = true;
    m_thread = std::thread([this, path] { run(path); });
}

void TOffMemoryReader::stopAndWait(const std::function<void()>& whileWaiting) {
    m_stop = true;
    while (m_running.load()) {
        if (whileWaiting) whileWaiting();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (m_thread.joinable()) m_thread.join();
}

void TOffMemoryReader::run(QString path) {
    pthread_setname_np(pthread_self(), "kz-offmemory");
    qint64 position = 0;
    qint64 lastSize = 0;
    QByteArray buffer;
    while (!m_stop.load()) {
        if (lastSize > m_restartBytes && m_restart) {
            m_restart();
            m_restarts.fetch_add(1);
            position = 0;
            lastSize = 0;
        }
        QFile file(path);
        // A file that cannot be read ends the reader: nothing more is sent in this broadcast.
        if (!file.open(QIODevice::ReadOnly) || !file.seek(position)) break;
        buffer = file.read(std::max<qint64>(0, file.size() - position));
        if (m_output) m_output(buffer.constData(), buffer.size());
        position += buffer.size();
        lastSize = file.size();
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
    }
    m_running = false;
}

} // namespace kz
