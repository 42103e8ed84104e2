#pragma once
// Recording files of a broadcast: the raw mix as WAV and the encoded stream as sent.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <cstdint>
#include <memory>

namespace kz {

inline constexpr int kWaveHeaderSize = 44;

// The 44-byte header of 16-bit PCM WAVE at 44100 Hz stereo, for `dataBytes` bytes of samples.
QByteArray WriteWaveHeader(uint32_t dataBytes);

// Creates (or replaces) a recording file; throws TKazaguruError with the reason when it cannot.
std::unique_ptr<QFile> CreateRecordingFile(const QString& path);

} // namespace kz
