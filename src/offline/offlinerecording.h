#pragma once
// The offline monitor's recording of the stream it receives: a temporary file named after the
// stream kind (".mp3", ".ogg", ".aac"), which stays on disk until the monitor goes.
//
// Threads: start, close, remove and the destructor run on the main thread; append runs on the
// source listener's thread. m_lock makes an append and a close (or a new start) exclude each
// other, so the listener never writes to a file being closed. path and isOpen may be called from
// any thread.
#include <QByteArray>
#include <QString>

#include <cstdio>
#include <mutex>

namespace kz {

class TOfflineRecording {
public:
    TOfflineRecording() = default;
    ~TOfflineRecording(); // remove()
    TOfflineRecording(const TOfflineRecording&) = delete;
    TOfflineRecording& operator=(const TOfflineRecording&) = delete;

    // The extension a recording of this stream kind gets; empty for a kind the monitor does not
    // know (the file keeps its temporary name then).
    static QString extensionFor(int streamKind);

    // Deletes the previous recording, makes a new temporary file, renames it after the stream kind
    // and opens it; `header` (the Ogg stream header, or empty) is written first. False when no file
    // could be made or opened; nothing is recorded then.
    bool start(int streamKind, const QByteArray& header);
    // Appends received bytes while the file is open. A failed write (disk full) closes the file:
    // what was written stays.
    void append(const char* data, qint64 n);
    // Closes the file; it stays on disk.
    void close();
    // Closes and deletes the file.
    void remove();

    bool isOpen() const;
    QString path() const; // the last recording's file, empty when there is none

private:
    mutable std::mutex m_lock; // guards both members
    std::FILE* m_file = nullptr;
    QString m_path;
};

} // namespace kz
