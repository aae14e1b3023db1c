#ifndef TESTMAIN_H
#define TESTMAIN_H

// Included ahead of every test source of a folder's runner: QTEST_MAIN and
// its siblings register the test class under its file's base name instead
// of defining main(), and the runner's main() starts the one it is asked
// for. The folder's test programs with a main() of their own read it too,
// precompiled, and leave the registration unused.

#include "testregistry.h"

#include <QTest>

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
