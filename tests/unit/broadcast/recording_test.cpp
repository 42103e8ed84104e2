// The recording files: what stays on disk when the system refuses a write, and that a recording
// which never got a byte leaves no file behind.
#include "broadcast/recording.h"
#include "core/errors.h"
#include "unit/broadcast/filesizelimit.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace kz;

namespace {

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(Recording, AWaveRefusedMidBlockKeepsTheWholeBlocksAndAHeaderThatSaysSo) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("mix.wav"));
    const QByteArray block(4000, '\x11');
    TWaveRecorder wave(path);
    {
        // Room for the header, two blocks and half of a third.
        test::TFileSizeLimit limit(kWaveHeaderSize + 2 * block.size() + block.size() / 2);
        for (int i = 0; i < 4; ++i)
            wave.append(block.constData(), block.size());
        EXPECT_TRUE(wave.failed());
        EXPECT_FALSE(wave.errorText().isEmpty());
        wave.close();
    }
    const QByteArray bytes = readAll(path);
    ASSERT_EQ(bytes.size(), kWaveHeaderSize + 2 * block.size());
    EXPECT_EQ(bytes.left(kWaveHeaderSize), WriteWaveHeader(2 * block.size()));
    EXPECT_EQ(bytes.mid(kWaveHeaderSize), block + block);
    EXPECT_EQ(wave.dataBytes(), 2 * block.size());
}

TEST(Recording, AStreamFileRefusedMidChunkKeepsTheWholeChunks) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("stream.mp3"));
    TRecordingFile file(path);
    {
        test::TFileSizeLimit limit(150);
        EXPECT_TRUE(file.append("0123456789", 10));
        EXPECT_FALSE(file.append(QByteArray(200, 'x').constData(), 200));
        EXPECT_FALSE(file.append("after", 5)); // nothing more once refused
        EXPECT_TRUE(file.failed());
        file.close();
    }
    EXPECT_EQ(readAll(path), QByteArray("0123456789"));
}

TEST(Recording, ARecordingThatNeverGotAByteIsRemoved) {
    QTemporaryDir dir;
    const QString wavePath = dir.filePath(QStringLiteral("empty.wav"));
    const QString streamPath = dir.filePath(QStringLiteral("empty.mp3"));
    const QString keptPath = dir.filePath(QStringLiteral("kept.mp3"));
    {
        TWaveRecorder wave(wavePath);
        TRecordingFile stream(streamPath);
        TRecordingFile kept(keptPath);
        ASSERT_TRUE(kept.append("x", 1));
        EXPECT_TRUE(QFile::exists(wavePath)); // a header from the start, in case the program dies
        wave.close();
        stream.close();
    }
    EXPECT_FALSE(QFile::exists(wavePath));
    EXPECT_FALSE(QFile::exists(streamPath));
    EXPECT_EQ(readAll(keptPath), QByteArray("x"));
}

TEST(Recording, AWaveWhoseHeaderCannotBeWrittenIsRefusedAndLeavesNoFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("full.wav"));
    test::TFileSizeLimit limit(10);
    EXPECT_THROW(TWaveRecorder{path}, TKazaguruError);
    EXPECT_FALSE(QFile::exists(path));
}

// A recording the program never closes (a crash, a power cut) states what it held shortly before:
// the header follows the blocks while the file stays open, and never states more than is there.
TEST(Recording, AnOpenWaveHeaderFollowsTheBlocksWrittenSoFar) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("open.wav"));
    const QByteArray block(17640, '\x22');
    TWaveRecorder wave(path, std::chrono::milliseconds(20));
    const auto statedBytes = [&] {
        const QByteArray bytes = readAll(path);
        return bytes.size() < kWaveHeaderSize ? -1
                                              : qint64(qFromLittleEndian<quint32>(bytes.constData() + 40));
    };
    const auto waitStated = [&](qint64 expected) {
        for (int i = 0; i < 200 && statedBytes() != expected; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return statedBytes();
    };
    for (const int blocks : {3, 7}) {
        while (wave.dataBytes() < blocks * block.size())
            wave.append(block.constData(), block.size());
        EXPECT_EQ(waitStated(blocks * block.size()), blocks * block.size());
        const QByteArray bytes = readAll(path);
        EXPECT_EQ(bytes.left(kWaveHeaderSize), WriteWaveHeader(blocks * block.size()));
        EXPECT_EQ(bytes.size(), kWaveHeaderSize + blocks * block.size());
    }
    wave.close();
    EXPECT_EQ(readAll(path).left(kWaveHeaderSize), WriteWaveHeader(7 * block.size()));
}
