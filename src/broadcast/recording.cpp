#include "broadcast/recording.h"

#include "core/errors.h"

#include <QtEndian>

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

std::unique_ptr<QFile> CreateRecordingFile(const QString& path) {
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw TKazaguruError(QStringLiteral("Cannot create file \"%1\": %2").arg(path, file->errorString()));
    return file;
}

TWaveRecorder::TWaveRecorder(const QString& path) : m_path(path), m_file(CreateRecordingFile(path)) {
    if (m_file->write(WriteWaveHeader(0)) != kWaveHeaderSize)
        throw TKazaguruError(QStringLiteral("Cannot write \"%1\": %2").arg(path, m_file->errorString()));
}

TWaveRecorder::~TWaveRecorder() {
    close();
}

void TWaveRecorder::append(const char* data, qint64 length) {
    if (length <= 0) return;
    std::lock_guard lock(m_lock);
    if (!m_file || m_failed.load(std::memory_order_relaxed)) return;
    if (m_file->write(data, length) != length) {
        m_failed.store(true, std::memory_order_relaxed);
        return;
    }
    m_dataBytes.fetch_add(length, std::memory_order_relaxed);
}

void TWaveRecorder::close() {
    std::lock_guard lock(m_lock);
    if (!m_file) return;
    const qint64 bytes = m_dataBytes.load(std::memory_order_relaxed);
    if (m_file->seek(0))
        m_file->write(WriteWaveHeader(static_cast<uint32_t>(std::min<qint64>(bytes, 0xFFFFFFFF))));
    m_file->close();
    m_file.reset();
}

} // namespace kz
