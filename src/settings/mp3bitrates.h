#pragma once
// The MP3 bit rates the window offers, in kbit/s and ascending, and the way older setting files
// named them (by their position in a list that ran 32..128 and then 8, 16, 24).
#include <QStringList>

namespace kz {

// Every constant rate of MPEG-1 (44100 Hz) and MPEG-2 (22050 and 16000 Hz) Layer III.
inline const QStringList kMp3BitrateItems{"8",  "16",  "24",  "32",  "40",  "48",  "56",  "64",  "80",
                                          "96", "112", "128", "144", "160", "192", "224", "256", "320"};

inline constexpr int kDefaultMp3Kbps = 64;

// The rate an older setting file meant by its list position, or 0 for a position out of that list.
int Mp3KbpsOfOldPosition(int position);

// The item of a rate: the listed rate nearest to it (the encoder would round to it too), or -1
// for none at all (zero or less).
int Mp3BitrateItemOf(int kbps);

// Whether the encoder can send that rate at that sample rate: 44100 Hz takes the MPEG-1 rates
// from 40 kbit/s, 22050 and 16000 Hz the MPEG-2 rates up to 160 kbit/s.
bool Mp3BitrateAllowed(int kbps, int sampleRate);

} // namespace kz
