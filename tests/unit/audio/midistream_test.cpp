// MIDI files through FluidSynth: the timing read from the file (tempo changes, SMPTE time, broken
// files), rendering without a sound font and with one (the caller's or KAZAGURU.SF2 in the current
// directory), seeking, and the factory's choice of decoder.
#include "audio/streams/audiofile.h"
#include "audio/streams/decodestream.h"
#include "audio/streams/midistream.h"
#include "pcmtools.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kz;
using namespace kz::test;

namespace {

QByteArray bytes(std::initializer_list<int> values) {
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}

QByteArray header(int format, int tracks, int division) {
    return "MThd" + bytes({0, 0, 0, 6, 0, format, 0, tracks, division >> 8, division & 0xff});
}

QByteArray track(const QByteArray& events) {
    const int n = int(events.size());
    return "MTrk" + bytes({n >> 24, (n >> 16) & 0xff, (n >> 8) & 0xff, n & 0xff}) + events;
}

const QByteArray kTempo120 = bytes({0x00, 0xff, 0x51, 0x03, 0x07, 0xa1, 0x20}); // 500000 µs a quarter
const QByteArray kEnd = bytes({0xff, 0x2f, 0x00});

// One track at 96 ticks a quarter, 120 bpm: A4 (440 Hz) on for 192 ticks (1 s), the end 96 ticks
// later: 1.5 s in all.
QByteArray oneNoteFile() {
    return header(0, 1, 96) + track(kTempo120 +
                                    bytes({0x00, 0xc0, 0x00,         // piano
                                           0x00, 0x90, 69, 100,      // note on
                                           0x81, 0x40, 0x80, 69, 64, // 192 ticks later, off
                                           0x60}) +
                                    kEnd); // 96 ticks later, the end
}

struct TimingCase {
    const char* name;
    QByteArray file;
    double seconds; // < 0: not a MIDI file
};

TEST(MidiTiming, ReadsLengthThroughTempoChangesAndRejectsWhatIsNoMidiFile) {
    const QByteArray tempoTrack =
        track(kTempo120 + bytes({0x60, 0xff, 0x51, 0x03, 0x03, 0xd0, 0x90}) + // 250000 at 96
              bytes({0x00}) + kEnd);
    const QByteArray noteTrack =
        track(bytes({0x00, 0x90, 60, 100, 0x82, 0x20, 60, 0, 0x00}) + kEnd); // running status, 288
    const std::vector<TimingCase> cases = {
        {"one note at 120 bpm", oneNoteFile(), 1.5},
        {"no tempo event: 120 bpm", header(0, 1, 96) + track(bytes({0x82, 0x20}) + kEnd), 1.5},
        {"tempo doubles after a beat", header(1, 2, 96) + tempoTrack + noteTrack, 0.5 + 0.5},
        {"SMPTE 25 fps x 40 ticks", header(0, 1, 0xe728) + track(bytes({0x8b, 0x5c}) + kEnd), 1.5},
        {"track cut short counts to the cut",
         (header(0, 1, 96) + track(bytes({0x83, 0x60, 0x90, 60, 100, 0x60}) + kEnd)).left(14 + 8 + 4), 2.5},
        {"an unknown chunk is skipped",
         header(0, 1, 96) + "XTRA" + bytes({0, 0, 0, 2, 1, 2}) + track(bytes({0x60}) + kEnd), 0.5},
        {"sysex and meta text",
         header(0, 1, 96) +
             track(bytes({0x00, 0xf0, 0x03, 0x7e, 0x7f, 0xf7, 0x00, 0xff, 0x01, 0x02, 'h', 'i', 0x60}) +
                   kEnd),
         0.5},
        {"running status with no status", header(0, 1, 96) + track(bytes({0x60, 0x40, 0x40}) + kEnd), 0.5},
        {"no header", QByteArray("RIFF....not midi at all"), -1},
        {"header only", header(0, 1, 96), -1},
        {"short header", QByteArray("MThd") + bytes({0, 0, 0, 2, 0, 0}) + QByteArray(8, '\0'), -1},
        {"zero division", header(0, 1, 0) + track(kEnd), -1},
        {"empty", QByteArray(), -1},
    };
    for (const TimingCase& c : cases) {
        QString error;
        const auto timing = TMidiTiming::scan(c.file, &error);
        if (c.seconds < 0) {
            EXPECT_FALSE(timing) << c.name;
            EXPECT_FALSE(error.isEmpty()) << c.name;
            continue;
        }
        ASSERT_TRUE(timing) << c.name << ": " << error.toStdString();
        EXPECT_NEAR(timing->lengthSeconds(), c.seconds, 1e-9) << c.name;
        // Seconds and ticks convert back and forth across the tempo change.
        for (double s : {0.0, 0.25, 0.75, 1.2})
            EXPECT_NEAR(timing->secondsAt(timing->tickAt(s)), s, 0.011) << c.name << " at " << s;
    }
}

// A temporary folder with the one-note file, made the current directory for the default font.
class MidiStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_previous = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(m_dir.path()));
        QFile file(m_dir.filePath(QStringLiteral("note.mid")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(oneNoteFile());
    }
    void TearDown() override { QDir::setCurrent(m_previous); }
    QString midi() const { return m_dir.filePath(QStringLiteral("note.mid")); }
    static QString systemFont() {
        const QStringList fonts = QDir(QStringLiteral("/usr/share/sounds/sf2"))
                                      .entryList({QStringLiteral("*.sf2")}, QDir::Files, QDir::Name);
        return fonts.isEmpty() ? QString() : QStringLiteral("/usr/share/sounds/sf2/") + fonts.first();
    }
    // Reads to the end; the frames, checking position and the end flag on the way.
    static Pcm renderAll(TMidiStream& stream) {
        Pcm all = readAll(stream, 20 * 44100 * 4);
        EXPECT_TRUE(stream.atEnd());
        EXPECT_EQ(stream.read(reinterpret_cast<char*>(all.data()), 4), 0);
        return all;
    }

    QTemporaryDir m_dir;
    QString m_previous;
};

TEST_F(MidiStreamTest, RendersSilentlyWithoutAFont) {
    TAudioError error;
    auto stream = TMidiStream::open(midi(), &error, m_dir.filePath(QStringLiteral("absent.sf2")));
    ASSERT_TRUE(stream) << error.message.toStdString();
    EXPECT_TRUE(stream->fontPath().isEmpty());
    EXPECT_EQ(stream->format(), (TAudioFormat{44100, 2}));
    EXPECT_EQ(stream->length(), qint64(1.5 * 44100) * 4);
    const Pcm all = renderAll(*stream);
    EXPECT_NEAR(double(all.size()) / 2, 1.5 * 44100, 512); // the end is noticed within a render step
    EXPECT_EQ(stream->position(), qint64(all.size()) * 2);
    EXPECT_LE(peakAbs(all), 1); // FluidSynth dithers its 16-bit output
}

TEST_F(MidiStreamTest, RendersTheNoteWithTheDefaultFontInTheCurrentDirectory) {
    const QString font = systemFont();
    if (font.isEmpty()) GTEST_SKIP() << "no sound font on this machine";
    ASSERT_TRUE(QFile::link(font, QStringLiteral("KAZAGURU.SF2")));
    TAudioError error;
    auto stream = TMidiStream::open(midi(), &error);
    ASSERT_TRUE(stream) << error.message.toStdString();
    EXPECT_EQ(stream->fontPath(), QStringLiteral("KAZAGURU.SF2"));
    const Pcm left = channelOf(renderAll(*stream), 2, 0);
    EXPECT_NEAR(double(left.size()), 1.5 * 44100, 512);
    const Pcm held = slice(left, 4410, 22050);
    EXPECT_GT(rmsDb(held), -50.0) << "the note should sound";
    EXPECT_NEAR(peakFrequency(held, 44100) / 440.0, 1.0, 0.03); // A4, or the font plays a wrong note
}

TEST_F(MidiStreamTest, SeeksByTheTempoMapAndRendersTheRest) {
    const QString font = systemFont(); // with or without one
    auto stream = TMidiStream::open(midi(), nullptr, font, TAudioFormat{22050, 1});
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->format(), (TAudioFormat{22050, 1}));
    Pcm first(2205);
    ASSERT_EQ(stream->read(reinterpret_cast<char*>(first.data()), 4410), 4410);
    ASSERT_TRUE(stream->seek(stream->secondsToBytes(1.0)));
    EXPECT_EQ(stream->position(), 22050 * 2);
    EXPECT_NEAR(double(renderAll(*stream).size()), 0.5 * 22050, 512);
    // Back to the start after the end, as a looping input does.
    ASSERT_TRUE(stream->seek(0));
    EXPECT_FALSE(stream->atEnd());
    EXPECT_NEAR(double(renderAll(*stream).size()), 1.5 * 22050, 512);
    EXPECT_FALSE(stream->seek(stream->secondsToBytes(5.0))); // past the end
}

TEST_F(MidiStreamTest, WhatIsNoMidiFileGivesNoStreamAndAMessage) {
    QFile text(m_dir.filePath(QStringLiteral("notes.mid")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a midi file");
    text.close();
    for (const QString& path : {text.fileName(), m_dir.filePath(QStringLiteral("missing.mid")), QString()}) {
        TAudioError error;
        EXPECT_EQ(TMidiStream::open(path, &error), nullptr) << path.toStdString();
        EXPECT_TRUE(error.isError()) << path.toStdString();
    }
    TAudioError error;
    EXPECT_EQ(TMidiStream::open(midi(), &error, {}, TAudioFormat{44100, 6}), nullptr);
    EXPECT_TRUE(error.isError());
}

TEST_F(MidiStreamTest, FactoryPicksFluidSynthForMidiNamesOnly) {
    ASSERT_TRUE(QFile::copy(midi(), m_dir.filePath(QStringLiteral("UPPER.MIDI"))));
    EXPECT_TRUE(dynamic_cast<TMidiStream*>(openAudioFile(midi()).get()));
    EXPECT_TRUE(
        dynamic_cast<TMidiStream*>(openAudioFile(m_dir.filePath(QStringLiteral("UPPER.MIDI"))).get()));
    // The same bytes under another name go to FFmpeg, which does not take them for sound.
    ASSERT_TRUE(QFile::copy(midi(), m_dir.filePath(QStringLiteral("note.wav"))));
    TAudioError error;
    EXPECT_EQ(openAudioFile(m_dir.filePath(QStringLiteral("note.wav")), &error), nullptr);
    EXPECT_TRUE(error.isError());
}

} // namespace
