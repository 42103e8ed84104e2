// The filter rules: the cut-off formulas, the anti-Nyquist rule from the controls, and what the
// broadcast start, the slider and the broadcast end do to the two filters.
#include "audio/dsp/filtersetup.h"
#include "settings/controlmodel.h"
#include "unit/audio/dsptools.h"

#include <cstring>
#include <gtest/gtest.h>

using namespace kz;
using namespace kz::dsptest;

namespace {

// One row of the compression cut-off table: sample rate in Hz, bitrate in kbps, slider position,
// and the low-pass cut-off in Hz that these must give, compared as an exact integer.
struct CutoffCase {
    int rate;
    int bitrate;
    int slider;
    int lowFreq;
};

// The cut-off comes from three steps: a base fraction b from bitrate and rate, a fraction from the
// slider position, and the two combined with the rate into Hz. The rows show a higher slider
// position giving a lower cut-off: at 22050 Hz and 64 kbps, position 1 gives 9926, 4 gives 6630
// and 7 gives 3333.
TEST(FilterRules, CompressionCutOffs) {
    const CutoffCase cases[] = {
        {22050, 64, 4, 6630},   {22050, 64, 7, 3333}, {22050, 64, 1, 9926},
        {44100, 128, 4, 12307}, {16000, 32, 4, 4891},
    };
    for (const auto& c : cases) {
        const double b = CompressionBaseFraction(c.bitrate, c.rate);
        EXPECT_EQ(CompressionLowFreq(b, CompressionSliderFraction(c.slider), c.rate), c.lowFreq)
            << c.rate << " Hz, " << c.bitrate << " kbps, slider " << c.slider;
    }
    EXPECT_NEAR(CompressionBaseFraction(64, 22050), 0.30235, 0.000005);
    EXPECT_DOUBLE_EQ(CompressionSliderFraction(4), 3.0 / 7.0);
    // Below 160 kbps x falls under 1, and the cut-off with it.
    EXPECT_DOUBLE_EQ(CompressionBitrateFraction(32), 0.9);
    EXPECT_DOUBLE_EQ(CompressionBitrateFraction(48), 1.0);
}

// Each AAC bitrate item is text in kbps, so it is parsed and scaled by 1000 before the call.
TEST(FilterRules, AacAlwaysGivesXOfOne) {
    for (const QString& kbps : kAacBitrateItems)
        EXPECT_DOUBLE_EQ(CompressionBitrateFraction(kbps.toInt() * 1000.0), 1.0) << kbps.toStdString();
}

// Each expected cut-off is close to 0.3846 of its rate, for example 22050 × 0.3846 ≈ 8481.
TEST(FilterRules, AntiNyquistCutOffs) {
    EXPECT_EQ(AntiNyquistLowFreq(22050), 8481);
    EXPECT_EQ(AntiNyquistLowFreq(16000), 6154);
    EXPECT_EQ(AntiNyquistLowFreq(11025), 4240);
}

// The fixture owns the control model; tests set controls through `f` and then call the
// TFilterSetup handler that reads them.
class FilterSetupTest : public testing::Test {
protected:
    TControlModel model;
    TMainForm& f = model.Form1;

    // An MP3 stream description with the rate in Hz and the nominal rate in kbps; every other
    // field keeps its default.
    TStreamDescription mp3(int rate, int kbps) {
        TStreamDescription d;
        d.Kind = ekMP3;
        d.SampleRate = rate;
        d.NominalRate = kbps;
        return d;
    }
    // A 15 kHz block either passes untouched (all-pass) or goes through Convert; either way it
    // counts as bit-exact only if the length and every byte match the input.
    static bool bitExact(TAloneConverter& converter) {
        const Pcm block = sine(15000, 0.8, kBlockFrames);
        const TConverted c = converter.allPass() ? TConverted{bytes(block), kBlockBytes}
                                                 : converter.Convert(bytes(block), kBlockBytes);
        return c.length == kBlockBytes && std::memcmp(c.data, bytes(block), c.length) == 0;
    }
};

// The state right after construction: filter 1 is a live 5000 Hz low-pass with 6 poles and the
// anti-Nyquist converter is not all-pass, while the compression side is prepared but all-pass.
TEST_F(FilterSetupTest, EngineStartState) {
    TFilterSetup s(model);
    EXPECT_EQ(s.ChebyshevFilter1.filterType(), ftLowPass);
    EXPECT_EQ(s.ChebyshevFilter1.lowFreq(), 5000);
    EXPECT_EQ(s.ChebyshevFilter1.numberOfPoles(), 6);
    EXPECT_DOUBLE_EQ(s.ChebyshevFilter1.ripple(), 0.5);
    EXPECT_TRUE(s.ChebyshevFilter1.prepared());
    EXPECT_FALSE(s.AntiNyquistConverter.allPass());
    EXPECT_EQ(s.ChebyshevFilter2.filterType(), ftAllPass);
    EXPECT_EQ(s.ChebyshevFilter2.numberOfPoles(), 4);
    EXPECT_TRUE(s.ChebyshevFilter2.prepared());
    EXPECT_TRUE(s.EncodeLPFConverter.allPass());
}

// The table shows that anti-Nyquist only applies with EncType1, a rate below 44100 and the box
// checked. One TFilterSetup runs every case in turn, so each case must fully overwrite what the
// previous one left behind.
TEST_F(FilterSetupTest, AntiNyquistRule) {
    struct Case {
        TRadioButton* encoder;
        const char* rate;
        bool use;
        int lowFreq; // 0: all-pass
    };
    const Case cases[] = {
        {&f.EncType1, "44100", true, 0},    {&f.EncType1, "44100", false, 0},
        {&f.EncType1, "22050", true, 8481}, {&f.EncType1, "16000", true, 6154},
        {&f.EncType1, "22050", false, 0},   {&f.EncType2, "22050", true, 0},
        {&f.EncType3, "16000", true, 0},
    };
    TFilterSetup s(model);
    for (const Case& c : cases) {
        c.encoder->setChecked(true);
        // The rate is picked by finding its text in kMp3SampleRateItems, so each rate in the table
        // must be one of those items.
        f.EncodeSRate.setItemIndex(kMp3SampleRateItems.indexOf(QLatin1String(c.rate)));
        f.UseAntiNyquist.setChecked(c.use);
        // The handler runs only after all three controls are set, so it reads the whole case at
        // once.
        s.UseAntiNyquistClick();
        const auto where = testing::Message()
                           << c.encoder->name().toStdString() << " " << c.rate << " " << c.use;
        EXPECT_EQ(s.AntiNyquistConverter.allPass(), c.lowFreq == 0) << where;
        EXPECT_FALSE(s.AntiNyquistConverter.bypass()) << where;
        if (c.lowFreq) {
            EXPECT_EQ(s.ChebyshevFilter1.filterType(), ftLowPass) << where;
            EXPECT_EQ(s.ChebyshevFilter1.lowFreq(), c.lowFreq) << where;
        } else {
            EXPECT_EQ(s.ChebyshevFilter1.filterType(), ftAllPass) << where;
        }
    }
}

// In this test the start calls setAntiNyquist first and then setupCompressionFilter. With the
// slider at 4, MP3 64 kbps at 22050 Hz gives 8481 on filter 1 and 6630 on filter 2.
TEST_F(FilterSetupTest, BroadcastStartSetsBothFilters) {
    TFilterSetup s(model);
    f.AdvTrackLPF16.setPosition(4);

    // MP3 64 kbps at 22050 Hz.
    s.setAntiNyquist(8481); // as the start does first
    s.setupCompressionFilter(mp3(22050, 64));
    EXPECT_EQ(s.ChebyshevFilter1.filterType(), ftLowPass);
    EXPECT_EQ(s.ChebyshevFilter1.lowFreq(), 8481);
    EXPECT_EQ(s.ChebyshevFilter2.filterType(), ftLowPass);
    EXPECT_EQ(s.ChebyshevFilter2.lowFreq(), 6630);
    EXPECT_EQ(s.encoderRate(), 22050);
    EXPECT_FALSE(s.EncodeLPFConverter.allPass());

    // The slider during the broadcast: a new cut-off from the same b and R.
    f.AdvTrackLPF16.setPosition(7);
    // These values match the 22050 Hz, 64 kbps rows of CompressionCutOffs.
    s.AdvTrackLPF16Change();
    EXPECT_EQ(s.ChebyshevFilter2.lowFreq(), 3333);
    f.AdvTrackLPF16.setPosition(1);
    s.AdvTrackLPF16Change();
    EXPECT_EQ(s.ChebyshevFilter2.lowFreq(), 9926);
    EXPECT_EQ(s.ChebyshevFilter2.filterType(), ftLowPass);

    // Ogg Vorbis at quality 0 (B = 60) and AAC: anti-Nyquist off, R = 44100, x = 1.
    f.AdvTrackLPF16.setPosition(4);
    TStreamDescription ogg;
    ogg.Kind = ekOggVorbis;
    ogg.SampleRate = 44100;
    ogg.NominalRate = 60;
    // 12307 is the 44100 Hz, 128 kbps, slider 4 value, so Ogg at B = 60 lands on the same cut-off.
    s.setupCompressionFilter(ogg);
    EXPECT_TRUE(s.AntiNyquistConverter.allPass());
    EXPECT_EQ(s.ChebyshevFilter2.lowFreq(), 12307);
    TStreamDescription aac;
    aac.Kind = ekAAC;
    aac.SampleRate = 44100;
    aac.NominalRate = 16000;
    s.setAntiNyquist(8481); // whatever was left from before
    s.setupCompressionFilter(aac);
    EXPECT_TRUE(s.AntiNyquistConverter.allPass());
    EXPECT_EQ(s.ChebyshevFilter2.lowFreq(), 12307);

    // Without EncodeUseLPF the compression filter stays off.
    f.EncodeUseLPF.setChecked(false);
    // Filter 1 ends at 6154, the 16000 Hz anti-Nyquist cut-off, even though setAntiNyquist was
    // last called with 8481. Filter 2 still gets its 4891 Hz cut-off while it stays all-pass.
    s.setupCompressionFilter(mp3(16000, 32));
    EXPECT_EQ(s.ChebyshevFilter2.filterType(), ftAllPass);
    EXPECT_TRUE(s.EncodeLPFConverter.allPass());
    EXPECT_EQ(s.ChebyshevFilter2.lowFreq(), 4891);
    EXPECT_EQ(s.ChebyshevFilter1.lowFreq(), 6154);
}

// Slider moves come before any setupCompressionFilter call, so the encode filter must stay
// all-pass throughout.
TEST_F(FilterSetupTest, MovingTheSliderBeforeAnyBroadcastChangesNothingAudible) {
    TFilterSetup s(model);
    for (const int position : {1, 7, 4}) {
        f.AdvTrackLPF16.setPosition(position);
        s.AdvTrackLPF16Change();
        EXPECT_TRUE(s.EncodeLPFConverter.allPass());
        EXPECT_EQ(s.ChebyshevFilter2.filterType(), ftAllPass);
        // Even run through the converter, the sound comes out bit for bit.
        const Pcm block = sine(15000, 0.8, kBlockFrames);
        const TConverted c = s.EncodeLPFConverter.Convert(bytes(block), kBlockBytes);
        ASSERT_EQ(c.length, kBlockBytes);
        EXPECT_EQ(0, std::memcmp(c.data, bytes(block), c.length));
    }
}

// broadcastEnded leaves filter 1 as a low-pass while UseAntiNyquist is checked, for MP3 and Ogg
// alike. Only with the box cleared does it become all-pass and return the samples bit for bit.
TEST_F(FilterSetupTest, BroadcastEnd) {
    TFilterSetup s(model);
    f.UseAntiNyquist.setChecked(true);
    s.setAntiNyquist(8481);
    s.broadcastEnded(ekMP3);
    EXPECT_EQ(s.ChebyshevFilter1.filterType(), ftLowPass); // stays with UseAntiNyquist
    s.broadcastEnded(ekOggVorbis);
    EXPECT_EQ(s.ChebyshevFilter1.filterType(), ftLowPass);
    f.UseAntiNyquist.setChecked(false);
    s.broadcastEnded(ekMP3);
    EXPECT_EQ(s.ChebyshevFilter1.filterType(), ftAllPass);
    EXPECT_TRUE(s.AntiNyquistConverter.allPass());
    EXPECT_TRUE(bitExact(s.AntiNyquistConverter));
}

} // namespace
