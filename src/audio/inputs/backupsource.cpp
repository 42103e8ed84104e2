#include "audio/inputs/backupsource.h"

#include "audio/streams/audiofile.h"
#include "audio/streams/pushstream.h"

#include <chrono>
#include <pthread.h>
#include <utility>
#include <vector>

namespace kz {
namespace {
constexpr qint64 kChunkFrames = 4096;
} // namespace

TBackupSource::TBackupSource(QStringList files) : m_files(std::move(files)) {
    const qint64 ahead = qint64(kFormat.rate) * kAheadMs / 1000 * kFormat.bytesPerFrame();
    m_ring = std::make_unique<TPushStream>(kFormat, ahead);
    m_thread = std::thread([this] { decodeLoop(); });
}

TBackupSource::~TBackupSource() {
    {
        std::lock_guard lock(m_mutex);
        m_quit.store(true);
    }
    m_wake.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

qint64 TBackupSource::read(char* dst, qint64 bytes) {
    // No wake-up from here: the decoder looks for room every 20 ms on its own.
    return m_ring->read(dst, bytes);
}

QString TBackupSource::takeError() {
    std::lock_guard lock(m_mutex);
    return std::exchange(m_error, QString());
}

void TBackupSource::report(const QString& text) {
    std::lock_guard lock(m_mutex);
    if (m_error.isEmpty()) m_error = text;
}

void TBackupSource::decodeLoop() {
    pthread_setname_np(pthread_self(), "kz-backup");
    const qint64 chunk = kChunkFrames * kFormat.bytesPerFrame();
    std::vector<char> buffer(static_cast<size_t>(chunk));
    std::unique_ptr<TAudioFile> file;
    qsizetype next = 0;
    // Files in a row that gave no audio: a whole round of them means the list cannot play.
    qsizetype fruitless = 0;
    bool gotAudio = false;
    while (!m_quit.load()) {
        if (!file) {
            if (m_files.isEmpty() || fruitless >= m_files.size()) {
                m_failed.store(true);
                return;
            }
            const QString path = m_files[next];
            next = (next + 1) % m_files.size();
            TAudioError error;
            file = openAudioFile(path, &error, kFormat);
            if (!file) {
                report(QStringLiteral("%1: %2").arg(path, error.message));
                ++fruitless;
                continue;
            }
            gotAudio = false;
        }
        if (m_ring->capacity() - m_ring->available() < chunk) {
            std::unique_lock lock(m_mutex);
            m_wake.wait_for(lock, std::chrono::milliseconds(20), [this] { return m_quit.load(); });
            continue;
        }
        const qint64 got = file->read(buffer.data(), chunk);
        if (got > 0) {
            m_ring->put(buffer.data(), got);
            gotAudio = true;
            fruitless = 0;
        } else {
            // The file's end (or a file that cannot go on): the next one of the list.
            if (!gotAudio) ++fruitless;
            file.reset();
        }
    }
}

} // namespace kz
