#ifndef TESTDECODERBEHAVIOURS_H
#define TESTDECODERBEHAVIOURS_H

#include "zrdecoderchild.h"

#include <map>
#include <string>
#include <vector>

// What a behaviour of the test decoder gets: the decoder's context and the
// words after its name on the medium's first line.
struct TestDecoderCall
{
    Zr::ZrDecoderContext context;
    std::vector<std::string> arguments;
};

// The behaviours a test medium can pick by name, each registered by its
// own source file.
class TestDecoderBehaviours
{
public:
    // Runs confined in place of decoding; returns the exit status.
    using Behaviour = int (*)(const TestDecoderCall& call);

    struct Registration
    {
        Registration(const char* name, Behaviour behaviour);
    };

    // None when no behaviour has that name.
    static Behaviour find(const std::string& name);

private:
    static std::map<std::string, Behaviour>& _all();
};

#endif
