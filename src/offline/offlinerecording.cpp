/*
 * Records the monitor's received stream to a temporary file: start makes and opens the file and
 * writes the header, append writes under the lock while the file is open, close keeps the file,
 * and remove or the destructor delete it.
 */
#include "offline/offlinerecording.h"

#include "broadcast/streamrules.h"
#include "offline/sourceheader.h"

#include <QFile>
#include <QFileInfo>

namespace kz {

TOfflineRecording::~TOfflineRecording() {
    remove();
}

QString TOfflineRecording::extensionFor(int streamKind) {
    switch (streamKind) {
    case okMpeg:
        return QStringLiteral(".mp3");
    case okOgg:
        return QStringLiteral(".ogg");
    case okAac:
        return QStringLiteral(".aac");
    default:
        return {};
    }
}

bool TOfflineRecording::start(int streamKind, const QByteArray& header) {
    remove();
    QString path = MakeTempFileName();
    // An empty name means no file; nothing is opened.
    if (path.isEmpty()) return false;
    const QString extension = extensionFor(streamKind);
    if (!extension.isEmpty()) {
        const QFileInfo info(path);
        const QString renamed = info.path() + u'/' + info.completeBaseName() + extension;
        // A file of that name already there keeps its content; we record under the temporary name.
        if (QFile::rename(path, renamed)) path = renamed;
    }
    // The file is opened outside the lock and published only at the end, so append never sees a
    // half-started recording; until then it finds no file and drops its bytes.
    std::FILE* file = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (!file) {
        QFile::remove(path);
        return false;
    }
    if (!header.isEmpty()) std::fwrite(header.constData(), 1, static_cast<size_t>(header.size()), file);
    std::lock_guard guard(m_lock);
    m_file = file;
    m_path = path;
    return true;
}

void TOfflineRecording::append(const char* data, qint64 n) {
    if (!data || n <= 0) return;
    std::lock_guard guard(m_lock);
    if (!m_file) return;
    // After a short write later appends do nothing until the next start; m_path stays so the
    // partial file remains.
    if (std::fwrite(data, 1, static_cast<size_t>(n), m_file) != static_cast<size_t>(n)) {
        std::fclose(m_file);
        m_file = nullptr;
    }
}

void TOfflineRecording::close() {
    std::lock_guard guard(m_lock);
    if (m_file) std::fclose(m_file);
    m_file = nullptr;
}

void TOfflineRecording::remove() {
    std::lock_guard guard(m_lock);
    if (m_file) std::fclose(m_file);
    m_file = nullptr;
    if (!m_path.isEmpty()) QFile::remove(m_path);
    // Cleared so a second remove, such as the destructor's, deletes nothing.
    m_path.clear();
}

bool TOfflineRecording::isOpen() const {
    std::lock_guard guard(m_lock);
    return m_file != nullptr;
}

QString TOfflineRecording::path() const {
    std::lock_guard guard(m_lock);
    return m_path;
}

} // namespace kz
