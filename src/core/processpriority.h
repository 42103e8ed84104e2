#pragma once
// The program's scheduling priority (relief mode); the platform layer implements it.
namespace kz {

class IProcessPriority {
public:
    virtual ~IProcessPriority() = default;
    // High or normal priority for every thread of the program; false when the system refuses.
    virtual bool setHigh(bool high) = 0;
};

} // namespace kz
