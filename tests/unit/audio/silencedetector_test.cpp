// The silence detection's decision over sequences of looks at the mix: the threshold, the seconds,
// the 2 s of sound that end a silence, the three actions, and what going off air or a pause in
// the blocks does.
#include "audio/dsp/silencelevel.h"
#include "audio/inputs/silencedetector.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace kz;

namespace {

// `count` looks at the mix, each `elapsed` seconds after the one before, each finding `peak` dBFS
// as the loudest block (nullopt: no block came).
struct Looks {
    // Loudest block level in dBFS for each look; an empty value means no block arrived since the
    // last look, and the detector then decides from earlier blocks and from how long none has
    // come.
    std::optional<double> peak;
    // Seconds added by each look; the detector's clocks only move by these, so a case's timings
    // are exact sums, e.g. 4 looks of 1 s make 4.
    double elapsed;
    int count = 1;
    bool onAir = true;
};

// Lets the table below say "no block came" rather than show a bare nullopt.
constexpr std::nullopt_t kNoBlock = std::nullopt;

// Builds the settings a case runs with; unless given, the action is Notify, the threshold -50 dBFS
// and detection is enabled.
TSilenceSettings settings(int seconds, TSilenceAction action = TSilenceAction::Notify, int threshold = -50,
                          bool enabled = true) {
    return {.enabled = enabled, .thresholdDbfs = threshold, .seconds = seconds, .action = action};
}

// One character per look: '.' nothing, 'S' the silence starts, 'X' it starts and stops the
// broadcast, 'R' it is over.
std::string run(TSilenceDetector& d, const TSilenceSettings& s, const std::vector<Looks>& looks) {
    std::string events;
    for (const Looks& l : looks)
        for (int i = 0; i < l.count; ++i) {
            // The same settings object goes into every look, so a case cannot change the settings
            // partway through.
            const TSilenceStep step = d.update(s, l.onAir, l.peak, l.elapsed);
            // A stop is only ever reported together with a start, so 'X' also means 'S'.
            EXPECT_FALSE(step.stop && !step.started);
            // Stop is checked first, so a look that both starts and stops shows 'X'; a look with
            // nothing set shows '.'.
            events += step.stop ? 'X' : step.started ? 'S' : step.recovered ? 'R' : '.';
        }
    return events;
}

TEST(SilenceDetector, DecidesOverSequencesOfLooks) {
    using A = TSilenceAction;
    struct Case {
        const char* name;
        TSilenceSettings settings;
        std::vector<Looks> looks;
        std::string events;
        bool active;
        bool backup;
        double silentSeconds;
    };
    // Worked trace of the first case: four silent looks of 1 s at -60 dBFS; the count reaches the
    // 3 s setting on the third look ('S'), the fourth adds one more second, so silentSeconds ends
    // at 4 and the silence is still active.
    const Case cases[] = {
        {"silent for the seconds: notify once", settings(3), {{-60, 1, 4}}, "..S.", true, false, 4},
        {"at the threshold is not silent", settings(3), {{-50, 1, 5}}, ".....", false, false, 0},
        {"just below the threshold is", settings(3), {{-50.1, 1, 3}}, "..S", true, false, 3},
        {"a threshold of the DJ's own", settings(2, A::Notify, -30), {{-35, 1, 2}}, ".S", true, false, 2},
        {"a loud block before the seconds starts the count again",
         settings(3),
         {{-60, 1, 2}, {-10, 1}, {-60, 1, 2}},
         ".....",
         false,
         false,
         2},
        {"digital silence", settings(1), {{kSilentDbfs, 0.5, 2}}, ".S", true, false, 1},
        {"backup goes on with the silence", settings(2, A::Backup), {{-60, 1, 2}}, ".S", true, true, 2},
        {"backup stays until 2 s of sound",
         settings(2, A::Backup),
         {{-60, 1, 2}, {-10, 0.5, 3}},
         ".S...",
         true,
         true,
         0},
        {"backup ends after 2 s of sound",
         settings(2, A::Backup),
         {{-60, 1, 2}, {-10, 0.5, 4}, {-60, 0.5}},
         ".S...R.",
         false,
         false,
         0.5},
        {"a silent look in the 2 s starts them again",
         settings(2, A::Backup),
         {{-60, 1, 2}, {-10, 0.5, 3}, {-60, 0.5}, {-10, 0.5, 3}},
         ".S.......",
         true,
         true,
         0},
        {"notify also waits for 2 s of sound",
         settings(1, A::Notify),
         {{-60, 1}, {-10, 1, 2}},
         "S.R",
         false,
         false,
         0},
        {"stop", settings(2, A::Stop), {{-60, 1, 3}}, ".X.", true, false, 3},
        {"off air starts afresh",
         settings(3),
         {{-60, 1, 2}, {-60, 1, 1, false}, {-60, 1, 2}},
         ".....",
         false,
         false,
         2},
        {"going off air ends an active silence",
         settings(1, A::Backup),
         {{-60, 1}, {-60, 1, 1, false}},
         "SR",
         false,
         false,
         0},
        {"disabled", settings(1, A::Stop, -50, false), {{-60, 1, 5}}, ".....", false, false, 0},
        {"looks between blocks keep the last block's verdict",
         settings(1),
         {{-10, 0.06}, {kNoBlock, 0.5, 2}, {-60, 0.25}, {kNoBlock, 0.25, 3}},
         "......S",
         true,
         false,
         1},
        {"no blocks for over a second is silence",
         settings(1),
         {{-10, 0.06}, {kNoBlock, 0.5, 5}},
         "....S.",
         true,
         false,
         1.5},
    };
    // Every case gets a fresh detector, so no state carries over from the case before.
    for (const Case& c : cases) {
        TSilenceDetector d;
        EXPECT_EQ(run(d, c.settings, c.looks), c.events) << c.name;
        EXPECT_EQ(d.active(), c.active) << c.name;
        EXPECT_EQ(d.backupOn(), c.backup) << c.name;
        // Per the last two cases, looks with no block hold the last block's verdict at first:
        // after -60 each empty look of 0.25 s adds to the count, and after a loud block the count
        // only begins once more than a second has gone without blocks, giving 2.5 - 1.0 = 1.5 s.
        EXPECT_DOUBLE_EQ(d.silentSeconds(), c.silentSeconds) << c.name;
    }
}

TEST(SilenceLevel, PeaksInDbfs) {
    const int16_t block[] = {0, -3, 1000, -32768, 12};
    EXPECT_EQ(blockPeak(block, 3), 1000);
    // The -32768 sample gives 32768, one more than any positive int16, so the peak is returned in
    // a wider type than a sample.
    EXPECT_EQ(blockPeak(block, 5), 32768);
    // A count of zero reads no samples and gives a peak of 0.
    EXPECT_EQ(blockPeak(block, 0), 0);
    EXPECT_DOUBLE_EQ(peakToDbfs(32768), 0.0);
    EXPECT_NEAR(peakToDbfs(104), -49.97, 0.005); // the default threshold lies between 103 and 104
    EXPECT_NEAR(peakToDbfs(103), -50.05, 0.005);
    // A peak of 0 has no finite dBFS, so it maps to kSilentDbfs, the same value the
    // digital-silence case feeds the detector.
    EXPECT_EQ(peakToDbfs(0), kSilentDbfs);
}

TEST(SilenceLevel, PeakHoldKeepsTheLoudestUntilTaken) {
    TPeakHold hold;
    // -1 marks an empty hold, so it cannot be mistaken for a real peak of 0, which is checked
    // below.
    EXPECT_EQ(hold.take(), -1);
    for (int peak : {5, 300, 7})
        hold.offer(peak);
    EXPECT_EQ(hold.take(), 300);
    // take empties the hold, so the peaks offered before it are not reported twice.
    EXPECT_EQ(hold.take(), -1);
    hold.offer(0);
    EXPECT_EQ(hold.take(), 0);
}

} // namespace
