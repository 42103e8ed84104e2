#include "recorder/showrecorder.h"

#include "core/errors.h"
#include "unit/broadcast/filesizelimit.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace kz {
namespace {

using namespace std::chrono_literals;

// Frame i of the test program: its number split over the two channels, so that every frame of a
// recording says where it came from.
void fillFrames(std::vector<int16_t>& out, qint64 first, qint64 count) {
    out.resize(std::size_t(count) * 2);
    for (qint64 i = 0; i < count; ++i) {
        out[std::size_t(i) * 2] = int16_t((first + i) % 30000);
        out[std::size_t(i) * 2 + 1] = int16_t((first + i) / 30000);
    }
}

struct TWave {
    quint32 riffSize = 0;
    quint32 dataSize = 0;
    QByteArray data;
};

TWave readWave(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray all = f.readAll();
    if (all.size() < kWaveHeaderSize) return {};
    return {qFromLittleEndian<quint32>(all.constData() + 4), qFromLittleEndian<quint32>(all.constData() + 40),
            all.mid(kWaveHeaderSize)};
}

// Publishes `frames` of the test program on `bus`, no faster than the recorder's thread drains it.
void publish(TProgramBus& bus, qint64 frames) {
    std::vector<int16_t> block;
    constexpr qint64 kBlock = 1024;
    qint64 sent = 0;
    while (sent < frames) {
        const qint64 n = std::min(kBlock, frames - sent);
        fillFrames(block, qint64(bus.framesPublished()), n);
        bus.publish(block.data(), n);
        sent += n;
        // About half a second of program per 20 ms: far inside the 10 s ring at the recorder's 50 ms look.
        if ((sent / kBlock) % 22 == 0) std::this_thread::sleep_for(20ms);
    }
}

class ShowRecorder : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(bus.add(recorder.tap()));
        recorder.onPartFinished = [this](const QString& path) {
            std::lock_guard lock(eventsLock);
            finished << path;
        };
        recorder.onFailed = [this](const QString& message) {
            std::lock_guard lock(eventsLock);
            failures << message;
        };
    }
    TRecordingPlan plan(const char* time, int split) const {
        return {dir.path(), QStringLiteral("Night Show"), split,
                QDateTime(QDate(2026, 3, 14), QTime::fromString(QString::fromLatin1(time), "HH:mm:ss"))};
    }
    QString partName(const char* stamp) const {
        return dir.filePath(QStringLiteral("Night Show (20260314 %1).wav").arg(QString::fromLatin1(stamp)));
    }

    QTemporaryDir dir;
    TProgramBus bus;
    TShowRecorder recorder{100ms};
    std::mutex eventsLock;
    QStringList finished, failures;
};

struct TPartsCase {
    const char* name;
    const char* start;
    int split;
    qint64 seconds;
    std::vector<std::pair<const char*, qint64>> parts; // file stamp, seconds
};

class RecorderParts : public ShowRecorder, public ::testing::WithParamInterface<TPartsCase> {};

// The parts follow each other without a frame lost or doubled, each a whole WAV named by its own
// start, reported in order as it is finished.
TEST_P(RecorderParts, CutWithoutLossOrOverlap) {
    const auto& c = GetParam();
    recorder.start(plan(c.start, c.split));
    EXPECT_TRUE(recorder.isRecording());
    publish(bus, c.seconds * kRecorderRate);
    recorder.stop();
    EXPECT_FALSE(recorder.isRecording());
    EXPECT_EQ(recorder.lostFrames(), 0u);

    QStringList expected;
    QByteArray joined;
    for (const auto& [stamp, seconds] : c.parts) {
        const QString path = partName(stamp);
        expected << path;
        const TWave wave = readWave(path);
        EXPECT_EQ(wave.data.size(), seconds * kRecorderRate * 4) << path.toStdString();
        EXPECT_EQ(wave.dataSize, quint32(wave.data.size())) << path.toStdString();
        EXPECT_EQ(wave.riffSize, wave.dataSize + 36) << path.toStdString();
        joined += wave.data;
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), expected.size());
    EXPECT_EQ(finished, expected);
    EXPECT_TRUE(failures.isEmpty()) << failures.join(u'\n').toStdString();

    std::vector<int16_t> whole;
    fillFrames(whole, 0, c.seconds * kRecorderRate);
    ASSERT_EQ(joined.size(), qsizetype(whole.size() * 2));
    EXPECT_EQ(std::memcmp(joined.constData(), whole.data(), std::size_t(joined.size())), 0);
}

INSTANTIATE_TEST_SUITE_P(
    ShowRecorder, RecorderParts,
    ::testing::Values(TPartsCase{"OnTheClock",
                                 "10:00:05",
                                 10,
                                 35,
                                 {{"100005", 5}, {"100010", 10}, {"100020", 10}, {"100030", 10}}},
                      TPartsCase{
                          "FromTheStart", "10:00:05", 7, 21, {{"100005", 7}, {"100012", 7}, {"100019", 7}}},
                      TPartsCase{"OnTheHour", "10:59:57", 3600, 5, {{"105957", 3}, {"110000", 2}}},
                      TPartsCase{"EndingOnACut", "10:00:00", 2, 4, {{"100000", 2}, {"100002", 2}}},
                      TPartsCase{"OneFile", "10:00:05", 0, 12, {{"100005", 12}}}),
    [](const auto& info) { return std::string(info.param.name); });

// A recording cut off by a crash still reads as what it held shortly before: the header on disk
// follows the data while the part grows.
TEST_F(ShowRecorder, HeaderFollowsTheDataWhileRecording) {
    recorder.start(plan("10:00:00", 0));
    publish(bus, kRecorderRate);
    const QString path = partName("100000");
    EXPECT_EQ(recorder.currentFile(), path);
    TWave wave;
    for (int i = 0; i < 100; ++i) {
        wave = readWave(path);
        if (wave.dataSize == quint32(kRecorderRate * 4)) break;
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(wave.dataSize, quint32(kRecorderRate * 4));
    EXPECT_EQ(wave.data.size(), kRecorderRate * 4);
    recorder.stop();
    EXPECT_TRUE(recorder.currentFile().isEmpty());
}

// Frames the ring could not keep come back as silence, so what follows stays on the clock.
TEST_F(ShowRecorder, GapInTheNumbersIsSilence) {
    recorder.start(plan("10:00:00", 0));
    std::vector<int16_t> block;
    fillFrames(block, 0, 1000);
    recorder.tap().take(block.data(), 1000, 500);
    fillFrames(block, 2000, 1000);
    recorder.tap().take(block.data(), 1000, 2000);
    recorder.stop();

    const TWave wave = readWave(partName("100000"));
    ASSERT_EQ(wave.data.size(), 2500 * 4);
    const auto* s = reinterpret_cast<const int16_t*>(wave.data.constData());
    EXPECT_EQ(s[0], 0);
    EXPECT_EQ(s[999 * 2], 999);
    for (int i = 1000; i < 1500; ++i)
        ASSERT_EQ(s[i * 2] | s[i * 2 + 1], 0) << "frame " << i;
    EXPECT_EQ(s[1500 * 2], 2000);
    EXPECT_EQ(s[2499 * 2], 2999);
}

TEST_F(ShowRecorder, MissingFolderIsToldAtTheStart) {
    auto p = plan("10:00:00", 0);
    p.folder = dir.filePath(QStringLiteral("gone"));
    try {
        recorder.start(p);
        FAIL() << "started without a folder";
    } catch (const TKazaguruError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("gone"))) << e.message().toStdString();
    }
    EXPECT_FALSE(recorder.isRecording());
    // The bus goes on without it, and a later start with a folder records.
    publish(bus, 1000);
    recorder.start(plan("10:00:00", 0));
    publish(bus, 1000);
    recorder.stop();
    EXPECT_EQ(readWave(partName("100000")).data.size(), 1000 * 4);
}

// A folder that goes away while recording: the next part cannot be created; that is told once on
// the recorder's thread and the recording waits for its stop, with the bus going on.
TEST_F(ShowRecorder, FolderGoneAtACutIsToldOnce) {
    auto p = plan("10:00:00", 1);
    p.folder = dir.filePath(QStringLiteral("shows"));
    ASSERT_TRUE(QDir().mkpath(p.folder));
    recorder.start(p);
    publish(bus, kRecorderRate / 2);
    ASSERT_TRUE(QDir(p.folder).removeRecursively());
    publish(bus, 2 * kRecorderRate);
    for (int i = 0; i < 100 && !recorder.failed(); ++i)
        std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(recorder.failed());
    EXPECT_TRUE(recorder.isRecording()) << "until the stop";
    recorder.stop();
    ASSERT_EQ(failures.size(), 1) << failures.join(u'\n').toStdString();
    EXPECT_TRUE(failures[0].contains(QStringLiteral("shows/Night Show (20260314 100001).wav")))
        << failures[0].toStdString();
}

// A full disk stops the recording once, with the file named; what was written whole is kept
// with a header that states it, and the bus is not held up.
TEST_F(ShowRecorder, FullDiskKeepsWhatWasWritten) {
    recorder.start(plan("10:00:00", 0));
    {
        const test::TFileSizeLimit limit(kWaveHeaderSize + 10000 * 4 + 2);
        publish(bus, 30000);
        for (int i = 0; i < 100 && !recorder.failed(); ++i)
            std::this_thread::sleep_for(20ms);
        publish(bus, 30000);
        recorder.stop();
    }
    EXPECT_TRUE(recorder.failed());
    ASSERT_EQ(failures.size(), 1);
    EXPECT_TRUE(failures[0].contains(partName("100000"))) << failures[0].toStdString();
    const TWave wave = readWave(partName("100000"));
    EXPECT_GT(wave.data.size(), 0);
    EXPECT_LE(wave.data.size(), 10000 * 4);
    EXPECT_EQ(wave.data.size() % 4, 0);
    EXPECT_EQ(wave.dataSize, quint32(wave.data.size()));
}

} // namespace
} // namespace kz
