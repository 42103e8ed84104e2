#pragma once
// Relief mode: while `SpeedRelief` is down the program runs at a high process priority, so that
// capture keeps up on a busy machine; up, at the normal priority.
//
// Threads: main thread only.
namespace kz {

class IProcessPriority;
class TMainForm;
class TMessages;

class TReliefMode {
public:
    TReliefMode(const TMainForm& form, const TMessages& messages) : m_form(form), m_messages(messages) {}

    // The platform's priority service; without one every change is refused.
    void setProcessPriority(IProcessPriority* priority) { m_priority = priority; }
    // The relief button was toggled: the priority follows it. A refusal (or no service) throws the
    // priority error.
    void SpeedReliefClick();
    // At the teardown: back to the normal priority; a refusal does not matter any more.
    void end();

private:
    const TMainForm& m_form;
    const TMessages& m_messages;
    IProcessPriority* m_priority = nullptr;
};

} // namespace kz
