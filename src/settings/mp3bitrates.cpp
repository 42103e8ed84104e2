/*
 * Converts MP3 bit rates between older setting files' list positions, the ascending items of the
 * window, and the rates the encoder accepts at a sample rate.
 */
#include "settings/mp3bitrates.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace kz {
namespace {

// The order setting files were written in before the list ran ascending.
constexpr std::array kOldOrder{32, 40, 48, 56, 64, 80, 96, 112, 128, 8, 16, 24};

constexpr std::array kMpeg1Rates{40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
constexpr std::array kMpeg2Rates{8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};

template <size_t N> bool contains(const std::array<int, N>& rates, int kbps) {
    return std::find(rates.begin(), rates.end(), kbps) != rates.end();
}

} // namespace

// Example: position 9 gives 8 kbit/s, position 12 gives 0.
int Mp3KbpsOfOldPosition(int position) {
    return position >= 0 && position < int(kOldOrder.size()) ? kOldOrder[size_t(position)] : 0;
}

// The comparison is strict, so a tie keeps the lower item: 36 is 4 away from both 32 and 40 and
// gives item 3, the "32".
int Mp3BitrateItemOf(int kbps) {
    if (kbps <= 0) return -1;
    int best = 0;
    for (int i = 1; i < kMp3BitrateItems.size(); ++i)
        if (std::abs(kMp3BitrateItems[i].toInt() - kbps) < std::abs(kMp3BitrateItems[best].toInt() - kbps))
            best = i;
    return best;
}

bool Mp3BitrateAllowed(int kbps, int sampleRate) {
    // Any sample rate other than 44100 Hz is checked against the MPEG-2 table.
    return sampleRate == 44100 ? contains(kMpeg1Rates, kbps) : contains(kMpeg2Rates, kbps);
}

} // namespace kz
