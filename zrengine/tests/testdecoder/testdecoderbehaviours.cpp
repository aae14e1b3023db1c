/*
 * Keeps one table from name to behaviour, which registrations fill and find() reads.
 */
#include "testdecoderbehaviours.h"

TestDecoderBehaviours::Registration::Registration(const char* name, Behaviour behaviour)
{
    // A name registered twice keeps the later behaviour.
    _all()[name] = behaviour;
}

TestDecoderBehaviours::Behaviour TestDecoderBehaviours::find(const std::string& name)
{
    const auto found = _all().find(name);
    return found == _all().end() ? nullptr : found->second;
}

// The table is built on first call, so static registrations elsewhere can't reach it too early.
std::map<std::string, TestDecoderBehaviours::Behaviour>& TestDecoderBehaviours::_all()
{
    // Filled as the program starts, by registrations in any order.
    static std::map<std::string, Behaviour> behaviours;
    return behaviours;
}
