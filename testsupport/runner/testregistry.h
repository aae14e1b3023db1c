#ifndef TESTREGISTRY_H
#define TESTREGISTRY_H

// The tests of a folder's runner, by their files' base names.

namespace TestRegistry {

using TestMain = int (*)(int argc, char** argv);

// Always true: its result initialises a static, which runs it before main().
bool add(const char* sourceFile, TestMain testMain);

} // namespace TestRegistry

#endif
