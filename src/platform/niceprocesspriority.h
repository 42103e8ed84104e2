#pragma once
// Relief mode on Linux: the nice value of every thread of the program. Raising the priority
// needs CAP_SYS_NICE (or a raised RLIMIT_NICE); without it the change is refused.
#include "core/processpriority.h"

namespace kz {

class TLinuxProcessPriority final : public IProcessPriority {
public:
    static constexpr int kHighNice = -10;
    bool setHigh(bool high) override;
};

} // namespace kz
