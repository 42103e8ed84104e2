#include "broadcast/recording.h"

#include "core/errors.h"

#include <QFile>
#include <QtEndian>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace kz {
namespace {
void put32(QByteArray& b, uint32_t v) {
    char le[4];
    qToLittleEndian(v, le);
    b.append(le, 4);
}
void put16(QByteArray& b, uint16_t v) {
    char le[2];
    qToLittleEndian(v, le);
    b.append(le, 2);
}
QString systemError(int code) {
    return QString::fromLocal8Bit(std::strerror(code));
}
} // namespace

QByteArray WriteWaveHeader(uint32_t dataBytes) {
    constexpr uint32_t kRate = 44100;
    constexpr uint16_t kChannels = 2;
    constexpr uint16_t kBits = 16;
    constexpr uint16_t kBlockAlign = kChannels * kBits / 8;
    QByteArray h;
    h.reserve(kWaveHeaderSize);
    h.append("RIFF");
    // A RIFF size cannot exceed 32 bits; a longer recording keeps the largest size it can state.
    put32(h, dataBytes > 0xFFFFFFFFu - 36 ? 0xFFFFFFFFu : dataBytes + 36);
    h.append("WAVEfmt ");
    put32(h, 16);
    put16(h, 1); // PCM
    put16(h, kChannels);
    put32(h, kRate);
    put32(h, kRate * kBlockAlign);
    put16(h, kBlockAlign);
    put16(h, kBits);
    h.append("data");
    put32(h, dataBytes);
    return h;
}

// ---- TRecordingFile ----

TRecordingFile::TRecordingFile(const QString& path) : m_path(path) {
    m_fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (m_fd < 0)
        throw TKazaguruError(QStringLiteral("Cannot create file \"%1\": %2").arg(path, systemError(errno)));
}

TRecordingFile::~TRecordingFile() {
    close();
}

bool TRecordingFile::append(const char* data, qint64 length) {
    if (m_fd < 0 || failed()) return false;
    qint64 done = 0;
    while (done < length) {
        const ssize_t n = ::write(m_fd, data + done, static_cast<size_t>(length - done));
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        m_errno.store(n < 0 ? errno : EIO, std::memory_order_relaxed);
        return false;
    }
    // Release: a size read with acquire (syncHeader) covers bytes already handed to the system.
    m_size.fetch_add(length, std::memory_order_release);
    return true;
}

bool TRecordingFile::syncHeader(const QByteArray& header) {
    if (m_fd < 0) return false;
    if (::fdatasync(m_fd) != 0) return false;
    return ::pwrite(m_fd, header.constData(), header.size(), 0) == header.size();
}

void TRecordingFile::close(const QByteArray& header) {
    if (m_fd < 0) return;
    const qint64 whole = size();
    if (whole == 0) {
        discard();
        return;
    }
    // A block cut short by a full disk would leave a torn sample or frame at the end. Should the
    // cut or the header fail as well, the file still holds every block written whole.
    if (failed()) {
        [[maybe_unused]] const int cut = ::ftruncate(m_fd, whole);
    }
    if (!header.isEmpty()) {
        [[maybe_unused]] const ssize_t n = ::pwrite(m_fd, header.constData(), header.size(), 0);
    }
    ::close(m_fd);
    m_fd = -1;
}

void TRecordingFile::discard() {
    if (m_fd < 0) return;
    ::close(m_fd);
    m_fd = -1;
    QFile::remove(m_path);
}

QString TRecordingFile::errorText() const {
    const int code = m_errno.load(std::memory_order_relaxed);
    return code == 0 ? QString() : systemError(code);
}

// ---- TWaveRecorder ----

TWaveRecorder::TWaveRecorder(const QString& path, std::chrono::milliseconds refresh) : m_file(path) {
    if (!m_file.append(WriteWaveHeader(0).constData(), kWaveHeaderSize)) {
        const QString why = m_file.errorText();
        m_file.discard();
        throw TKazaguruError(QStringLiteral("Cannot write \"%1\": %2").arg(path, why));
    }
    m_refresher = std::thread([this, refresh] { refreshHeaders(refresh); });
}

TWaveRecorder::~TWaveRecorder() {
    close();
}

namespace {
uint32_t statedBytes(qint64 bytes) {
    return static_cast<uint32_t>(std::min<qint64>(bytes, 0xFFFFFFFF));
}
} // namespace

void TWaveRecorder::refreshHeaders(std::chrono::milliseconds every) {
    pthread_setname_np(pthread_self(), "kz-recording");
    qint64 stated = 0;
    std::unique_lock lock(m_refreshLock);
    while (!m_refreshWake.wait_for(lock, every, [this] { return m_stopRefresh; })) {
        // The size first: the flush that follows covers at least these bytes.
        const qint64 bytes = std::max<qint64>(0, m_file.size() - kWaveHeaderSize);
        if (bytes == stated || m_file.failed()) continue;
        lock.unlock();
        // A failed refresh is tried again next time; the close writes the header in any case.
        if (m_file.syncHeader(WriteWaveHeader(statedBytes(bytes)))) stated = bytes;
        lock.lock();
    }
}

void TWaveRecorder::stopRefresh() {
    {
        std::lock_guard lock(m_refreshLock);
        m_stopRefresh = true;
    }
    m_refreshWake.notify_all();
    if (m_refresher.joinable()) m_refresher.join();
}

void TWaveRecorder::append(const char* data, qint64 length) {
    if (length <= 0) return;
    std::lock_guard lock(m_lock);
    m_file.append(data, length);
}

void TWaveRecorder::close() {
    stopRefresh();
    std::lock_guard lock(m_lock);
    const qint64 bytes = dataBytes();
    if (bytes == 0) {
        m_file.discard();
        return;
    }
    m_file.close(WriteWaveHeader(statedBytes(bytes)));
}

} // namespace kz
