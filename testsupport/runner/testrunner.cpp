// The main() of a folder's test runner: "runner tst_name [Qt Test options]"
// runs the one test class of tst_name.cpp in this process, as its own
// program would, under the program name tst_name.

#include "testregistry.h"

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

std::map<std::string, TestRegistry::TestMain>& registeredTests()
{
    static std::map<std::string, TestRegistry::TestMain> tests;
    return tests;
}

std::string baseName(const std::string& path)
{
    const std::string::size_type slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return name.substr(0, name.find('.'));
}

int listTests(const char* program)
{
    std::fprintf(stderr, "Usage: %s <test> [Qt Test options]\nTests:\n", program);
    for (const auto& test : registeredTests())
        std::fprintf(stderr, "  %s\n", test.first.c_str());
    return 2;
}

} // namespace

bool TestRegistry::add(const char* sourceFile, TestMain testMain)
{
    registeredTests()[baseName(sourceFile)] = testMain;
    return true;
}

int main(int argc, char** argv)
{
    if (argc < 2)
        return listTests(argv[0]);
    const auto test = registeredTests().find(argv[1]);
    if (test == registeredTests().end())
        return listTests(argv[0]);
    // The test sees the arguments and program name it had as a program of its own.
    const std::string program = std::string(argv[0]);
    const std::string::size_type slash = program.find_last_of('/');
    std::string testProgram =
            (slash == std::string::npos ? std::string() : program.substr(0, slash + 1))
            + test->first;
    std::vector<char*> arguments{testProgram.data()};
    arguments.insert(arguments.end(), argv + 2, argv + argc);
    arguments.push_back(nullptr);
    return test->second(argc - 1, arguments.data());
}
