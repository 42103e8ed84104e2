#pragma once
// What the encoder tests share: test PCM, feeding it in capture blocks, recording the output
// event, and ffprobe as the listener that decodes.
#include "encoders/encoder.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QtEndian>
#include <cmath>
#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace kz::test {

constexpr int kRate = 44100;
constexpr qint64 kBlockBytes = 17640; // one 100 ms capture block

// Stereo 16-bit PCM: a tone (440 Hz left, 660 Hz right) for the first half, white noise after;
// the same bytes on every call.
inline QByteArray toneThenNoise(double seconds) {
    const int frames = static_cast<int>(seconds * kRate);
    QByteArray pcm(frames * 4, Qt::Uninitialized);
    std::mt19937 random(7);
    std::uniform_int_distribution<int> noise(-12000, 12000);
    for (int i = 0; i < frames; ++i) {
        qint16 left, right;
        if (i < frames / 2) {
            left = static_cast<qint16>(12000 * std::sin(2 * M_PI * 440 * i / kRate));
            right = static_cast<qint16>(12000 * std::sin(2 * M_PI * 660 * i / kRate));
        } else {
            left = static_cast<qint16>(noise(random));
            right = static_cast<qint16>(noise(random));
        }
        qToLittleEndian(left, pcm.data() + 4 * i);
        qToLittleEndian(right, pcm.data() + 4 * i + 2);
    }
    return pcm;
}

// Feeds the PCM in capture blocks.
inline void feed(TStreamEncoder& encoder, const QByteArray& pcm, qint64 blockBytes = kBlockBytes) {
    for (qint64 at = 0; at < pcm.size(); at += blockBytes) {
        const QByteArray block = pcm.mid(at, blockBytes);
        encoder.EncodeBlock(block.constData(), block.size());
    }
}

// Every chunk of the output event, in order.
struct Recorder {
    explicit Recorder(TStreamEncoder& encoder) {
        encoder.setOutputEvent(
            [this](const char* data, qint64 length) { chunks.emplace_back(data, length); });
    }
    QByteArray all() const {
        QByteArray bytes;
        for (const QByteArray& c : chunks)
            bytes += c;
        return bytes;
    }
    std::vector<QByteArray> chunks;
};

struct Probe {
    QString codec;
    QString profile;
    int sampleRate = 0;
    int channels = 0;
    int frames = 0;
    QString errors;
};

// ffprobe decodes every frame of the file (-count_frames) and reports the audio stream.
inline Probe ffprobe(const QString& path) {
    QProcess process;
    process.start(QStringLiteral("ffprobe"),
                  {"-v", "error", "-count_frames", "-show_streams", "-of", "json", path});
    Probe probe;
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        probe.errors = QStringLiteral("ffprobe did not finish: %1").arg(process.errorString());
        return probe;
    }
    probe.errors = QString::fromUtf8(process.readAllStandardError()).trimmed();
    if (process.exitCode() != 0 && probe.errors.isEmpty()) probe.errors = QStringLiteral("ffprobe failed");
    const QJsonArray streams =
        QJsonDocument::fromJson(process.readAllStandardOutput()).object().value(u"streams").toArray();
    if (streams.isEmpty()) return probe;
    const QJsonObject audio = streams.first().toObject();
    probe.codec = audio.value(u"codec_name").toString();
    probe.profile = audio.value(u"profile").toString();
    probe.sampleRate = audio.value(u"sample_rate").toString().toInt();
    probe.channels = audio.value(u"channels").toInt();
    probe.frames = audio.value(u"nb_read_frames").toString().toInt();
    return probe;
}

// Whether this process holds the file open.
inline bool heldOpen(const QString& path) {
    const QString target = QFileInfo(path).canonicalFilePath();
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& fd : fds.entryList(QDir::Files | QDir::System))
        if (QFileInfo(fds.filePath(fd)).symLinkTarget() == target) return true;
    return false;
}

inline QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace kz::test
