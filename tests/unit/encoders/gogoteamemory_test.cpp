// The MP3 encoder over LAME: streams that ffprobe decodes for each kind of setting, the input ring's
// bounds and its end, the end of a run seen without any event loop, and the refusals.
#include "encoders/gogoteamemory.h"
#include "encoders/mp3inputring.h"
#include "support/shippedmessages.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <numbers>
#include <random>
#include <set>
#include <stdexcept>
#include <sys/resource.h>
#include <thread>
#include <vector>

using namespace kz;
using namespace std::chrono_literals;

namespace {

constexpr int kPatienceMs = 60000;    // generous: a loaded machine must not fail these tests
constexpr qint64 kBlockBytes = 17640; // one 100 ms capture block of 44100 Hz stereo 16-bit PCM
constexpr int kLameDelay = 576;       // samples of silence LAME puts before the first input sample

enum class TSignal { Tone, Noise };

// Stereo 16-bit little-endian PCM: 440 Hz left and 660 Hz right, or white noise, at 0.3 of full scale.
QByteArray makePcm(TSignal signal, double seconds, int rate = 44100, int channels = 2) {
    const qint64 frames = qint64(seconds * rate);
    QByteArray pcm(frames * channels * 2, Qt::Uninitialized);
    std::mt19937 random(7);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    auto* out = reinterpret_cast<uchar*>(pcm.data());
    for (qint64 i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            const double hz = c == 0 ? 440.0 : 660.0;
            const double v = signal == TSignal::Tone ? std::sin(2 * std::numbers::pi * hz * double(i) / rate)
                                                     : uniform(random);
            qToLittleEndian<qint16>(qint16(std::lround(v * 0.3 * 32767)), out);
            out += 2;
        }
    }
    return pcm;
}

// RMS of the channels mixed to one, as a fraction of full scale.
double mixedRms(const QByteArray& pcm, int channels) {
    const auto* p = reinterpret_cast<const uchar*>(pcm.constData());
    const qint64 frames = pcm.size() / (2 * channels);
    double sum = 0;
    for (qint64 i = 0; i < frames; ++i) {
        double mixed = 0;
        for (int c = 0; c < channels; ++c)
            mixed += qFromLittleEndian<qint16>(p + 2 * (i * channels + c));
        mixed /= channels * 32768.0;
        sum += mixed * mixed;
    }
    return frames ? std::sqrt(sum / double(frames)) : 0;
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Runs a peer program; its standard output, or an empty array when it failed or timed out.
QByteArray runTool(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(kPatienceMs) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        process.kill();
        process.waitForFinished();
        ADD_FAILURE() << program.toStdString() << " failed: " << process.readAllStandardError().toStdString();
        return {};
    }
    return process.readAllStandardOutput();
}

// What ffprobe finds in an MP3 file: the first audio stream, with its frames counted by decoding.
struct TProbe {
    QString codec;
    int sampleRate = 0;
    int channels = 0;
    qint64 frames = 0;
};

TProbe probe(const QString& path) {
    const QByteArray json =
        runTool("ffprobe", {"-v", "error", "-count_frames", "-show_streams", "-of", "json", path});
    const QJsonArray streams = QJsonDocument::fromJson(json).object().value("streams").toArray();
    if (streams.isEmpty()) return {};
    const QJsonObject s = streams.first().toObject();
    return {s.value("codec_name").toString(), s.value("sample_rate").toString().toInt(),
            s.value("channels").toInt(), s.value("nb_read_frames").toString().toLongLong()};
}

// The decoded stream mixed to one channel, through an optional ffmpeg filter chain.
QByteArray decodeMixed(const QString& path, const QString& filter = {}) {
    QStringList arguments{"-v", "error", "-i", path};
    if (!filter.isEmpty()) arguments << "-af" << filter;
    arguments += {"-f", "s16le", "-ac", "1", "-"};
    return runTool("ffmpeg", arguments);
}

// The fields of one MPEG audio layer III frame header that the settings decide.
struct TFrameHeader {
    int sampleRate = 0;
    int bitRate = 0; // kbps
    int mode = 0;    // 0 stereo, 1 joint stereo, 2 dual channel, 3 mono
};

// Walks the stream frame by frame; fails the test on anything that is not a layer III frame, and on
// a tag frame at the start.
std::vector<TFrameHeader> frameHeaders(const QByteArray& stream) {
    static constexpr int kRates[4][3] = {
        {11025, 12000, 8000}, {}, {22050, 24000, 16000}, {44100, 48000, 32000}};
    static constexpr int kMpeg1[15] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    static constexpr int kMpeg2[15] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
    std::vector<TFrameHeader> headers;
    const auto* p = reinterpret_cast<const uchar*>(stream.constData());
    qint64 at = 0;
    while (at + 4 <= stream.size()) {
        const uchar* h = p + at;
        const int version = (h[1] >> 3) & 3, layer = (h[1] >> 1) & 3, rateIndex = (h[2] >> 2) & 3;
        const int bitIndex = h[2] >> 4;
        if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0 || version == 1 || layer != 1 || rateIndex == 3 ||
            bitIndex == 0 || bitIndex == 15) {
            ADD_FAILURE() << "no layer III frame at byte " << at;
            return headers;
        }
        TFrameHeader f{kRates[version][rateIndex], (version == 3 ? kMpeg1 : kMpeg2)[bitIndex], h[3] >> 6};
        const qint64 length = (version == 3 ? 144000 : 72000) * f.bitRate / f.sampleRate + ((h[2] >> 1) & 1);
        if (headers.empty()) {
            // LAME reserves the first frame for its tag with nothing but zeros behind the header.
            const QByteArray body = stream.mid(at + 4, length - 4);
            if (body.count('\0') == body.size()) ADD_FAILURE() << "the stream starts with an empty tag frame";
        }
        headers.push_back(f);
        at += length;
    }
    EXPECT_EQ(at, stream.size()) << "the stream ends inside a frame";
    return headers;
}

// Polls without handling any event: the component must not need an event loop for anything.
bool waitUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// Records what a component hands out, on the encode thread, and whether the run was still
// encoding at each hand-over.
class GogoTeaMemoryTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    void attach(TGogoTeaMemory& mp3) {
        mp3.setOnEncoding([this](TGogoTeaMemory& sender, const char* data, qint64 length) {
            std::lock_guard guard(m_lock);
            EXPECT_EQ(&sender, m_attached);
            if (!sender.IsEncoding()) ++m_chunksAfterEnd;
            m_bytes.append(data, length);
            m_chunkSizes.push_back(length);
        });
        m_attached = &mp3;
    }

    // The way a broadcast feeds the encoder: 100 ms blocks, then the empty final block. The encode
    // thread ends the run by itself once the input is out.
    void encode(TGogoTeaMemory& mp3, const QByteArray& pcm) {
        mp3.Prepare();
        mp3.Start();
        for (qint64 at = 0; at < pcm.size(); at += kBlockBytes) {
            const qint64 length = std::min(kBlockBytes, pcm.size() - at);
            EXPECT_TRUE(mp3.EncodeBlock(pcm.constData() + at, length)) << "block at " << at;
        }
        EXPECT_TRUE(mp3.EncodeBlock(nullptr, 0));
        ASSERT_TRUE(mp3.waitEnded(kPatienceMs));
    }

    QByteArray bytes() {
        std::lock_guard guard(m_lock);
        return m_bytes;
    }
    void clear() {
        std::lock_guard guard(m_lock);
        m_bytes.clear();
        m_chunkSizes.clear();
        m_chunksAfterEnd = 0;
    }
    int chunksAfterEnd() {
        std::lock_guard guard(m_lock);
        return m_chunksAfterEnd;
    }

    QString path(const QString& name) const { return m_dir.filePath(name); }

    QTemporaryDir m_dir;
    std::mutex m_lock; // guards the members below (written on the encode thread)
    QByteArray m_bytes;
    std::vector<qint64> m_chunkSizes;
    int m_chunksAfterEnd = 0;
    TGogoTeaMemory* m_attached = nullptr;
};

// One setting and what the stream must show for it: the rate (set and expected), the channels
// ffprobe reports, the channel mode of every frame header (as MPEG numbers it).
struct TStreamCase {
    const char* name;
    TSignal signal;
    unsigned rate;
    TEncodeType type;
    int bitRate; // CBR; every frame has it
    int channels;
    int mode;
    bool psy = false;
};

TEST_F(GogoTeaMemoryTest, EachSettingGivesAStreamThatDecodesAsItSays) {
    // clang-format off
    const TStreamCase cases[] = {
        {.name = "44.1 kHz joint 128", .signal = TSignal::Tone, .rate = 44100, .type = TEncodeType::Joint,
         .bitRate = 128, .channels = 2, .mode = 1},
        {.name = "44.1 kHz mono 64 psy", .signal = TSignal::Noise, .rate = 44100, .type = TEncodeType::Mono,
         .bitRate = 64, .channels = 1, .mode = 3, .psy = true},
        {.name = "22.05 kHz joint 32", .signal = TSignal::Tone, .rate = 22050, .type = TEncodeType::Joint,
         .bitRate = 32, .channels = 2, .mode = 1},
        {.name = "16 kHz mono 32", .signal = TSignal::Noise, .rate = 16000, .type = TEncodeType::Mono,
         .bitRate = 32, .channels = 1, .mode = 3},
    };
    // clang-format on

    constexpr double kSeconds = 3;
    const QByteArray tone = makePcm(TSignal::Tone, kSeconds);
    const QByteArray noise = makePcm(TSignal::Noise, kSeconds);
    int index = 0;
    for (const TStreamCase& c : cases) {
        SCOPED_TRACE(c.name);
        clear();
        TGogoTeaMemory mp3;
        attach(mp3);
        mp3.setDestSamplingRate(c.rate);
        mp3.setEncodeType(c.type);
        mp3.setBitRate(c.bitRate);
        mp3.setUsePsyAnalize(c.psy);
        const QByteArray& pcm = c.signal == TSignal::Tone ? tone : noise;
        encode(mp3, pcm);

        EXPECT_EQ(chunksAfterEnd(), 0) << "every chunk leaves before the run's end is seen";
        const QByteArray stream = bytes();
        for (qint64 size : m_chunkSizes)
            EXPECT_GT(size, 0);
        const QString file = path(QStringLiteral("case%1.mp3").arg(index++));
        ASSERT_TRUE(writeFile(file, stream));

        const TProbe p = probe(file);
        EXPECT_EQ(p.codec, "mp3");
        EXPECT_EQ(p.sampleRate, int(c.rate));
        EXPECT_EQ(p.channels, c.channels);
        // Every sample fed comes out, behind LAME's delay, and the flush brings out the rest: a lost
        // 100 ms block would be 2.7 frames or more short, a missing flush a frame or more.
        const int frameSamples = c.rate >= 32000 ? 1152 : 576;
        const qint64 atLeast = qint64(std::ceil((kSeconds * c.rate + kLameDelay) / frameSamples));
        EXPECT_GE(p.frames, atLeast);
        EXPECT_LE(p.frames, atLeast + 2);

        const std::vector<TFrameHeader> headers = frameHeaders(stream);
        EXPECT_EQ(qint64(headers.size()), p.frames);
        std::set<int> bitRates;
        for (const TFrameHeader& h : headers) {
            bitRates.insert(h.bitRate);
            EXPECT_EQ(h.sampleRate, int(c.rate));
            EXPECT_EQ(h.mode, c.mode);
        }
        EXPECT_EQ(bitRates, std::set<int>{c.bitRate});

        // The audio is the input's, not silence: the level after decoding is close to it.
        const double fed = mixedRms(pcm, 2);
        const double decoded = mixedRms(decodeMixed(file), 1);
        EXPECT_GT(decoded, 0.4 * fed);
        EXPECT_LT(decoded, 1.3 * fed);
    }
}

TEST_F(GogoTeaMemoryTest, LowpassFreqCutsTheTopOnlyWhenSet) {
    // Without a low-pass LAME keeps the top octave of noise at 128 kbps; a 16 kHz one removes it.
    const QByteArray noise = makePcm(TSignal::Noise, 2);
    const QString top = QStringLiteral("highpass=f=18500,highpass=f=18500,highpass=f=18500");
    double level[2] = {};
    for (bool lowpass : {false, true}) {
        clear();
        TGogoTeaMemory mp3;
        attach(mp3);
        mp3.setDestSamplingRate(44100);
        mp3.setLowpassFreq(lowpass ? 16000 : 0);
        encode(mp3, noise);
        const QString file = path(lowpass ? "lpf.mp3" : "open.mp3");
        ASSERT_TRUE(writeFile(file, bytes()));
        level[lowpass] = mixedRms(decodeMixed(file, top), 1);
    }
    EXPECT_GT(level[false], 0.01);
    EXPECT_GT(level[false], 5 * level[true]);
}

TEST(Mp3InputRing, BlockAsLongAsTheFreeSpaceIsDroppedWhole) {
    TMp3InputRing ring;
    EXPECT_EQ(ring.freeSpace(), TMp3InputRing::kSize - 1);
    const QByteArray block(kBlockBytes, 'x');
    while (ring.freeSpace() - kBlockBytes > kBlockBytes)
        ASSERT_TRUE(ring.write(block.constData(), kBlockBytes));
    const QByteArray rest(ring.freeSpace() - kBlockBytes, 'y');
    ASSERT_TRUE(ring.write(rest.constData(), rest.size()));
    ASSERT_EQ(ring.freeSpace(), kBlockBytes);

    const qint64 used = ring.used();
    EXPECT_FALSE(ring.write(block.constData(), kBlockBytes));
    EXPECT_EQ(ring.used(), used) << "nothing of the refused block went in";
    EXPECT_TRUE(ring.write(block.constData(), kBlockBytes - 1));
    EXPECT_EQ(ring.freeSpace(), 1);
    EXPECT_FALSE(ring.write("z", 1));
}

TEST(Mp3InputRing, BytesComeOutInOrderAcrossTheWrap) {
    // Odd block and frame lengths, so that both copies split at the end of the buffer at many
    // different points, several times round.
    TMp3InputRing ring;
    constexpr qint64 kWrite = 17641, kRead = 4608;
    qint64 written = 0, read = 0;
    const auto byteAt = [](qint64 i) { return char((i * 7 + i / 251) & 0xFF); };
    QByteArray block(kWrite, '\0'), frame(kRead, '\0');
    while (read < 3 * TMp3InputRing::kSize) {
        for (qint64 i = 0; i < kWrite; ++i)
            block[i] = byteAt(written + i);
        if (ring.write(block.constData(), kWrite)) {
            written += kWrite;
            continue;
        }
        while (ring.used() >= kRead) {
            ASSERT_EQ(ring.pull(frame.data(), kRead), TMp3InputRing::TPull::Data);
            for (qint64 i = 0; i < kRead; ++i)
                ASSERT_EQ(frame[i], byteAt(read + i)) << "byte " << read + i;
            read += kRead;
        }
    }
}

TEST(Mp3InputRing, EndOfInputPadsTheLastFrameAndEndsOnTheNextPull) {
    struct Case {
        qint64 left;
        std::vector<TMp3InputRing::TPull> pulls;
    };
    using P = TMp3InputRing::TPull;
    const Case cases[] = {{0, {P::End}},
                          {1000, {P::Data, P::End}},
                          {4608, {P::Data, P::End}},
                          {5000, {P::Data, P::Data, P::End}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.left);
        TMp3InputRing ring;
        const QByteArray input(c.left, '\x5a');
        ASSERT_TRUE(ring.write(input.constData(), input.size()));
        ring.finishInput();
        QByteArray got;
        for (P expected : c.pulls) {
            QByteArray frame(4608, '\x11');
            ASSERT_EQ(ring.pull(frame.data(), frame.size()), expected);
            if (expected == P::Data) got += frame;
        }
        EXPECT_EQ(got.left(c.left), input);
        EXPECT_EQ(got.mid(c.left), QByteArray(got.size() - c.left, '\0'));
    }
}

TEST(Mp3InputRing, WaitingPullReturnsForAnInterruptAndForData) {
    TMp3InputRing ring;
    QByteArray frame(4608, '\0');
    auto waiting = std::async(std::launch::async, [&] { return ring.pull(frame.data(), frame.size()); });
    EXPECT_EQ(waiting.wait_for(50ms), std::future_status::timeout) << "an empty ring makes the pull wait";
    ring.interrupt();
    ASSERT_EQ(waiting.wait_for(std::chrono::milliseconds(kPatienceMs)), std::future_status::ready);
    EXPECT_EQ(waiting.get(), TMp3InputRing::TPull::Interrupted);

    ring.clearInterrupt();
    waiting = std::async(std::launch::async, [&] { return ring.pull(frame.data(), frame.size()); });
    const QByteArray half(2304, 'a');
    ring.write(half.constData(), half.size());
    ring.write(half.constData(), half.size());
    ASSERT_EQ(waiting.wait_for(std::chrono::milliseconds(kPatienceMs)), std::future_status::ready);
    EXPECT_EQ(waiting.get(), TMp3InputRing::TPull::Data);
    EXPECT_EQ(frame, QByteArray(4608, 'a'));
}

TEST_F(GogoTeaMemoryTest, FullRingRefusesABlockOfItsFreeSizeAndThenRunsDryByItself) {
    TGogoTeaMemory mp3;
    attach(mp3);
    mp3.setDestSamplingRate(44100);
    mp3.Prepare(); // the encoder is not running yet: nothing leaves the ring
    const QByteArray pcm = makePcm(TSignal::Tone, 12); // more than the ring holds
    qint64 fed = 0;
    while (TMp3InputRing::kSize - 1 - fed - kBlockBytes > kBlockBytes) {
        ASSERT_TRUE(mp3.EncodeBlock(pcm.constData() + fed, kBlockBytes));
        fed += kBlockBytes;
    }
    const qint64 rest = TMp3InputRing::kSize - 1 - fed - kBlockBytes;
    ASSERT_TRUE(mp3.EncodeBlock(pcm.constData() + fed, rest));
    fed += rest;
    EXPECT_FALSE(mp3.EncodeBlock(pcm.constData() + fed, kBlockBytes)) << "17640 bytes meeting 17640 free";
    EXPECT_TRUE(mp3.EncodeBlock(pcm.constData() + fed, kBlockBytes - 1));
    fed += kBlockBytes - 1;

    mp3.Start();
    EXPECT_TRUE(mp3.IsEncoding());
    EXPECT_TRUE(mp3.EncodeBlock(nullptr, 0)); // the end of the input, without Stop
    // No event loop runs here: the encode thread ends the run itself once the ring is dry.
    ASSERT_TRUE(mp3.waitEnded(kPatienceMs));
    EXPECT_FALSE(mp3.IsEncoding());
    EXPECT_EQ(chunksAfterEnd(), 0);

    const QString file = path("full.mp3");
    ASSERT_TRUE(writeFile(file, bytes()));
    const TProbe p = probe(file);
    EXPECT_EQ(p.codec, "mp3");
    const qint64 atLeast = (fed / 4 + kLameDelay + 1151) / 1152;
    EXPECT_GE(p.frames, atLeast);
    EXPECT_LE(p.frames, atLeast + 2);
}

TEST_F(GogoTeaMemoryTest, WaitEndedTimesOutWhileTheRunGoesOnAndReturnsAtOnceWhenIdle) {
    TGogoTeaMemory mp3;
    EXPECT_TRUE(mp3.waitEnded(0)) << "never started";
    mp3.Start();
    EXPECT_FALSE(mp3.waitEnded(100)) << "the input is open: the run goes on";
    EXPECT_TRUE(mp3.IsEncoding());
    mp3.Stop();
    EXPECT_TRUE(mp3.waitEnded(kPatienceMs));
}

TEST_F(GogoTeaMemoryTest, AnotherThreadFinishesAndRestartsWithoutAnyEventLoop) {
    // The off-memory reader's restart: finish, wait for the end, prepare and start again, all from
    // its own thread while this one only waits for it.
    TGogoTeaMemory mp3;
    attach(mp3);
    mp3.setDestSamplingRate(44100);
    const QByteArray pcm = makePcm(TSignal::Tone, 1);
    const auto feed = [&] {
        for (qint64 at = 0; at < pcm.size(); at += kBlockBytes)
            EXPECT_TRUE(mp3.EncodeBlock(pcm.constData() + at, kBlockBytes));
    };
    mp3.Prepare();
    mp3.Start();
    feed();
    bool firstEnded = false, secondEnded = false;
    std::thread reader([&] {
        mp3.Finish();
        firstEnded = mp3.waitEnded(kPatienceMs);
        if (!firstEnded) return;
        mp3.Prepare();
        mp3.Start();
        feed();
        mp3.EncodeBlock(nullptr, 0);
        secondEnded = mp3.waitEnded(kPatienceMs);
    });
    reader.join();
    ASSERT_TRUE(firstEnded);
    ASSERT_TRUE(secondEnded);
    EXPECT_EQ(chunksAfterEnd(), 0);
    const QByteArray stream = bytes();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(bytes(), stream) << "nothing comes after the end";

    // Both runs' frames, one after the other, make one stream of whole frames.
    const QString file = path("restarted.mp3");
    ASSERT_TRUE(writeFile(file, stream));
    const TProbe p = probe(file);
    EXPECT_EQ(p.codec, "mp3");
    EXPECT_EQ(qint64(frameHeaders(stream).size()), p.frames);
    EXPECT_GE(p.frames, (44100 + kLameDelay + 1151) / 1152);
}

TEST_F(GogoTeaMemoryTest, AThrowingOutputEventEndsTheRunByItself) {
    TGogoTeaMemory mp3;
    std::atomic<int> calls{0};
    mp3.setOnEncoding([&](TGogoTeaMemory&, const char*, qint64) {
        ++calls;
        throw std::runtime_error("the send step is gone");
    });
    mp3.Prepare();
    mp3.Start();
    const QByteArray pcm = makePcm(TSignal::Noise, 1);
    for (qint64 at = 0; at < pcm.size(); at += kBlockBytes)
        mp3.EncodeBlock(pcm.constData() + at, kBlockBytes);
    // No Stop and no end of input: the failure alone ends the run.
    ASSERT_TRUE(mp3.waitEnded(kPatienceMs));
    EXPECT_EQ(calls, 1);
    // Idle again: a new run prepares and starts.
    EXPECT_NO_THROW(mp3.Prepare());
    mp3.Start();
    EXPECT_TRUE(mp3.IsEncoding());
    mp3.Stop();
    EXPECT_TRUE(mp3.waitEnded(kPatienceMs));
}

TEST_F(GogoTeaMemoryTest, SettingsAreRefusedWhileEncodingAndLameRefusalsFailThePreparation) {
    const test::ShippedMessageTexts japanese("Japanese.lng");
    const QString whileEncoding = QStringLiteral("エンコード中に設定は変更できません");
    const QString bad = QStringLiteral("設定に誤りがあります.");
    struct Case {
        const char* name;
        std::function<void(TGogoTeaMemory&)> change;
    };
    const Case cases[] = {
        {"BitRate", [](auto& m) { m.setBitRate(64); }},
        {"DestSamplingRate", [](auto& m) { m.setDestSamplingRate(22050); }},
        {"EncodeType", [](auto& m) { m.setEncodeType(TEncodeType::Mono); }},
        {"UsePsyAnalize", [](auto& m) { m.setUsePsyAnalize(true); }},
        {"LowpassFreq", [](auto& m) { m.setLowpassFreq(15000); }},
    };
    const auto messageOf = [](const std::function<void()>& f) -> QString {
        try {
            f();
        } catch (const EGogoTeaError& e) {
            return e.message();
        }
        return {};
    };

    TGogoTeaMemory mp3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(messageOf([&] { c.change(mp3); }), QString()) << "accepted while idle";
    }
    mp3.setDestSamplingRate(12345); // no MPEG rate
    EXPECT_EQ(messageOf([&] { mp3.Prepare(); }), bad);
    EXPECT_FALSE(mp3.IsEncoding());
    mp3.setDestSamplingRate(0);
    mp3.Prepare(); // a refused preparation left the component idle
    EXPECT_EQ(messageOf([&] { mp3.Prepare(); }), whileEncoding) << "prepared already";
    mp3.Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(messageOf([&] { c.change(mp3); }), whileEncoding);
    }
    EXPECT_EQ(mp3.BitRate(), 64) << "a refused change leaves the setting as it was";
    EXPECT_EQ(messageOf([&] { mp3.Prepare(); }), whileEncoding);
    EXPECT_EQ(messageOf([&] { mp3.setPriority(TThreadPriority::Normal); }), QString());

    mp3.Stop(); // no input end: the run is cut short
    ASSERT_TRUE(mp3.waitEnded(kPatienceMs));
    EXPECT_EQ(messageOf([&] { mp3.Prepare(); }), QString()) << "idle again once the run has ended";
}

TEST_F(GogoTeaMemoryTest, PriorityChangesTheRunningEncodeThreadAtOnce) {
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, 0);
    if (nice > 19 - 10) GTEST_SKIP() << "the test already runs at nice " << nice;
    TGogoTeaMemory mp3;
    mp3.setPriority(TThreadPriority::Lower); // an ordinary user may only lower a thread's priority
    mp3.Prepare();
    mp3.Start();
    const auto threadNice = [&] { return getpriority(PRIO_PROCESS, id_t(mp3.encodeThreadId())); };
    // The thread takes its priority with the start message.
    ASSERT_TRUE(waitUntil([&] { return threadNice() == nice + 5; }));
    mp3.setPriority(TThreadPriority::Lowest);
    EXPECT_EQ(threadNice(), nice + 10);
    mp3.Finish();
    ASSERT_TRUE(mp3.waitEnded(kPatienceMs));
}

} // namespace

// The refusals speak the chosen language: the English file names the encoder the program uses, and
// a run without a language file still gets a sentence.
TEST(GogoTeaMemoryTexts, RefusalsSpeakTheChosenLanguage) {
    const auto refusal = [] {
        TGogoTeaMemory mp3;
        mp3.setDestSamplingRate(12345);
        try {
            mp3.Prepare();
        } catch (const EGogoTeaError& e) {
            return e.message();
        }
        return QString();
    };
    const QString none = refusal();
    {
        const test::ShippedMessageTexts english("English.lng");
        EXPECT_EQ(refusal(), english.messages().text("MSG_MP3_BAD_SETTINGS"));
        EXPECT_TRUE(english.messages().text("MSG_MP3_CANNOT_INITIALISE").contains(QStringLiteral("LAME")));
        for (const char* key :
             {"MSG_MP3_CHANGE_WHILE_ENCODING", "MSG_MP3_CANNOT_INITIALISE", "MSG_MP3_BAD_SETTINGS"})
            for (const QChar c : english.messages().text(key))
                EXPECT_LT(c.unicode(), 0x3000) << key << ": no Japanese in the English file";
    }
    {
        const test::ShippedMessageTexts japanese("Japanese.lng");
        EXPECT_EQ(refusal(), QStringLiteral("設定に誤りがあります."));
    }
    EXPECT_EQ(refusal(), none) << "the language's lookup is gone with its scope";
    EXPECT_FALSE(none.isEmpty());
    EXPECT_NE(none, QStringLiteral("設定に誤りがあります."));
}
