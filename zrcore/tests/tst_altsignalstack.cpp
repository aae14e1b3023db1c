#include "zraltsignalstack.h"

#include <QTest>

#include <signal.h>
#include <thread>
#include <vector>

namespace {

using Zr::ZrAltSignalStack;

stack_t currentAltStack()
{
    stack_t current{};
    sigaltstack(nullptr, &current);
    return current;
}

struct AltStackStates
{
    stack_t before{};
    stack_t during{};
    stack_t after{};
};

// On a thread of its own, so the test thread's stack stays as it was: with
// or without a stack of the thread's own before the helper is made.
AltStackStates statesOnNewThread(bool ownStack)
{
    AltStackStates states;
    std::thread([&states, ownStack] {
        // A sanitizer gives every thread one: put it back at the end.
        const stack_t original = currentAltStack();
        std::vector<char> own(ZrAltSignalStack::Size / 2);
        stack_t start{};
        if (ownStack) {
            start.ss_sp = own.data();
            start.ss_size = own.size();
        } else {
            start.ss_flags = SS_DISABLE;
        }
        sigaltstack(&start, nullptr);
        states.before = currentAltStack();
        {
            const ZrAltSignalStack altStack;
            states.during = currentAltStack();
        }
        states.after = currentAltStack();
        sigaltstack(&original, nullptr);
    }).join();
    return states;
}

class tst_AltSignalStack : public QObject
{
    Q_OBJECT

private slots:
    void givesOnlyAThreadWithout_data();
    void givesOnlyAThreadWithout();
};

void tst_AltSignalStack::givesOnlyAThreadWithout_data()
{
    QTest::addColumn<bool>("ownStack");

    QTest::newRow("thread without one") << false;
    QTest::newRow("thread with its own") << true;
}

// A thread without a stack has one while the helper lives and none after;
// one the thread has stays.
void tst_AltSignalStack::givesOnlyAThreadWithout()
{
    QFETCH(bool, ownStack);

    const AltStackStates states = statesOnNewThread(ownStack);
    QCOMPARE(bool(states.before.ss_flags & SS_DISABLE), !ownStack);
    QCOMPARE(states.during.ss_flags, 0);
    QCOMPARE(states.after.ss_flags, states.before.ss_flags);
    QCOMPARE(states.after.ss_sp, states.before.ss_sp);
    if (ownStack) {
        QCOMPARE(states.during.ss_sp, states.before.ss_sp);
    } else {
        QVERIFY(states.during.ss_sp);
        QCOMPARE(states.during.ss_size, ZrAltSignalStack::Size);
    }
}

#include "tst_altsignalstack.moc"

} // namespace

QTEST_GUILESS_MAIN(tst_AltSignalStack)
