#pragma once
// The backup programme that silence detection puts on air: a list of files played in a loop,
// decoded ahead on a thread of its own into a bounded ring at 44100 Hz stereo, so that the capture
// thread (through the engine's backup mixer) only ever takes what is ready. A file that cannot be
// opened is skipped and reported; when none of the list can be, the source gives nothing.
//
// Threads: construction, takeError and the destructor on the owner's thread (the main thread);
// read() on the one puller's thread (the capture thread, through the mixer); failed() on any.
#include "audio/streams/stream.h"

#include <QStringList>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace kz {

class TPushStream;

class TBackupSource : public TAudioStream {
public:
    static constexpr int kAheadMs = 1500;

    explicit TBackupSource(QStringList files);
    ~TBackupSource() override; // ends the decoder thread
    TBackupSource(const TBackupSource&) = delete;
    TBackupSource& operator=(const TBackupSource&) = delete;

    TAudioFormat format() const override { return kFormat; }
    qint64 read(char* dst, qint64 bytes) override;

    // A file of the list that could not be played, with the reason, once; empty when none.
    QString takeError();
    // No file of the list could be played: the source will stay silent.
    bool failed() const { return m_failed.load(); }

private:
    static constexpr TAudioFormat kFormat{44100, 2};
    void decodeLoop();
    void report(const QString& text);

    const QStringList m_files;
    std::unique_ptr<TPushStream> m_ring;
    std::thread m_thread;
    std::mutex m_mutex; // m_error and the decoder's sleep
    std::condition_variable m_wake;
    QString m_error;
    std::atomic<bool> m_quit{false};
    std::atomic<bool> m_failed{false};
};

} // namespace kz
