#ifndef TESTREGISTRY_H
#define TESTREGISTRY_H

// Included ahead of every test source of a folder's runner (-include):
// QTEST_MAIN and its siblings register the test class under its file's base
// name instead of defining main(), and the runner's main() starts the one it
// is asked for.

#include <QtTest>

namespace TestRegistry {

using TestMain = int (*)(int argc, char** argv);

// Always true: its result initialises a static, which runs it before main().
bool add(const char* sourceFile, TestMain testMain);

} // namespace TestRegistry

#undef QTEST_MAIN_WRAPPER
#define QTEST_MAIN_WRAPPER(TestObject, ...)                                           \
    namespace {                                                                       \
    const bool registeredTest = TestRegistry::add(                                    \
            __FILE__, [](int argc, char* argv[]) -> int {                             \
                TESTLIB_SELFCOVERAGE_START(#TestObject)                               \
                QT_PREPEND_NAMESPACE(QTest::Internal::callInitMain)<TestObject>();    \
                __VA_ARGS__                                                           \
                TestObject tc;                                                        \
                QTEST_SET_MAIN_SOURCE_PATH                                            \
                return QTest::qExec(&tc, argc, argv);                                 \
            });                                                                       \
    }

#endif
