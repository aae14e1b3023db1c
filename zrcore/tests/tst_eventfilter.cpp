/*
 * Sends key events to a plain object watched by a ZrEventFilter and checks what the filter takes,
 * remembers and announces. Delivery is by sendEvent, so the filter and its directly connected
 * slots have finished before the test goes on. Presses and releases are consumed, entered in the
 * map of keys and announced by a press or release signal followed by a changed signal, while other
 * events reach the watched object. One test queues the signal into a second thread, and another
 * questions the filter from inside a slot, in a child process so that a hang cannot stall the run.
 */
#include "childrun.h"
#include "zreventfilter.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QSemaphore>
#include <QSignalSpy>
#include <QThread>
#include <QTimerEvent>
#include <QTest>

#include <memory>

#include <unistd.h>

namespace {

using Zr::ZrEventFilter;

// Notes the type of every event that reaches it.
class Watched : public QObject
{
public:
    QList<QEvent::Type> received;

protected:
    // Runs only for events the filter let through, because an installed event filter sees them
    // first. Returning true without calling QObject::event keeps the events from having any
    // further effect.
    bool event(QEvent* event) override
    {
        received.append(event->type());
        return true;
    }
};

// Lives in another thread and takes the map from a queued connection.
class Receiver : public QObject
{
    Q_OBJECT

public:
    // Released last in the slot, so a thread that acquires it finds the other fields already
    // written.
    QSemaphore arrived;
    int key = 0;
    bool keyDown = false;
    ZrPressedKeys keys;
    QThread* thread = nullptr;

public slots:
    // The filter's lock is free once it has made its last copy of the map
    // for this key.
    void onChanged(int changedKey, const ZrPressedKeys& pressedKeys)
    {
        // The question reaches the filter from the receiver's thread, while the filter itself
        // lives in the test's thread. sender() is valid only while the slot runs.
        keyDown = static_cast<ZrEventFilter*>(sender())->isKeyPressed(changedKey);
        key = changedKey;
        keys = pressedKeys;
        thread = QThread::currentThread();
        arrived.release();
    }
};

// Asks the filter again from a slot connected directly.
class Asker : public QObject
{
    Q_OBJECT

public:
    // Two digits per call: whether the key is down, then how many keys the map holds. Releasing A
    // alone gives 01, since a released key stays in the map as false.
    QByteArray answers;

public slots:
    void ask(int key, const ZrPressedKeys&)
    {
        const auto* filter = static_cast<ZrEventFilter*>(sender());
        // The slot runs in the middle of the emission, so the digits also tell whether the map was
        // updated before the signal went out.
        answers += QByteArray::number(const_cast<ZrEventFilter*>(filter)->isKeyPressed(key));
        answers += QByteArray::number(const_cast<ZrEventFilter*>(filter)->pressedKeys().size());
    }
};

// The letter is counted on from Key_A: "-C" has offset 2 and gives Qt::Key_C. A step must have a
// sign and one capital letter, as at(1) is not valid on a shorter string.
int keyOf(const QString& step)
{
    return Qt::Key_A + (step.at(1).unicode() - 'A');
}

// "+A" presses A, "-A" releases it.
void send(QObject* target, const QString& step)
{
    QKeyEvent event(step.startsWith(QLatin1Char('+')) ? QEvent::KeyPress : QEvent::KeyRelease,
                    keyOf(step), Qt::NoModifier);
    QCoreApplication::sendEvent(target, &event);
}

// Each test builds its own filter, so no key stays down from one test or data row to the next.
class tst_EventFilter : public QObject
{
    Q_OBJECT

private slots:
    void freshFilterKnowsNoKey();
    void pressedKeysTypeIsRegistered();
    void keySequences_data();
    void keySequences();
    void otherEventsPassOn();
    void queuedConnectionIntoAnotherThread();
    void directSlotAsksTheFilter_data();
    void directSlotAsksTheFilter();
};

void tst_EventFilter::freshFilterKnowsNoKey()
{
    ZrEventFilter filter;
    QVERIFY(filter.pressedKeys().isEmpty());
    QVERIFY(!filter.isKeyPressed(Qt::Key_A));
}

void tst_EventFilter::pressedKeysTypeIsRegistered()
{
    const ZrEventFilter filter;
    QCOMPARE(QMetaType::fromName("ZrPressedKeys"), (QMetaType::fromType<QMap<int, bool>>()));
    const QMetaObject* meta = filter.metaObject();
    // moc keeps parameter types as they are spelled in the declaration, so the lookup works with
    // the alias and not with QMap<int,bool>.
    for (const char* signal : {"evntKeyPress(int,ZrPressedKeys)", "evntKeyRelease(int,ZrPressedKeys)",
                               "evntKeyChanged(int,ZrPressedKeys)"})
        QVERIFY2(meta->indexOfSignal(signal) >= 0, signal);
}

// A release sets the key's entry to false and does not remove it, which is why released keys
// appear in the final maps.
void tst_EventFilter::keySequences_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("signalOrder");
    QTest::addColumn<ZrPressedKeys>("finalKeys");

    QTest::newRow("one press") << QStringList{"+A"} << QStringList{"press A", "changed A"}
                               << ZrPressedKeys{{Qt::Key_A, true}};
    QTest::newRow("press A, press B, release A")
            << QStringList{"+A", "+B", "-A"}
            << QStringList{"press A", "changed A", "press B", "changed B", "release A", "changed A"}
            << ZrPressedKeys{{Qt::Key_A, false}, {Qt::Key_B, true}};
    // A release is stored and announced even with no press before it.
    QTest::newRow("release never pressed") << QStringList{"-C"}
                                           << QStringList{"release C", "changed C"}
                                           << ZrPressedKeys{{Qt::Key_C, false}};
    // A key that is already down is announced again at each press, so three steps give six signals
    // while the map holds a single entry.
    QTest::newRow("auto-repeated press")
            << QStringList{"+A", "+A", "-A"}
            << QStringList{"press A", "changed A", "press A", "changed A", "release A", "changed A"}
            << ZrPressedKeys{{Qt::Key_A, false}};
    QTest::newRow("repeated release") << QStringList{"-B", "-B"}
                                      << QStringList{"release B", "changed B", "release B", "changed B"}
                                      << ZrPressedKeys{{Qt::Key_B, false}};
}

void tst_EventFilter::keySequences()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, signalOrder);
    QFETCH(ZrPressedKeys, finalKeys);

    Watched watched;
    ZrEventFilter filter;
    watched.installEventFilter(&filter);
    // The spies keep the arguments of each signal but cannot show how different signals
    // interleave, which is what the order list is for.
    QSignalSpy pressed(&filter, &ZrEventFilter::evntKeyPress);
    QSignalSpy released(&filter, &ZrEventFilter::evntKeyRelease);
    QSignalSpy changed(&filter, &ZrEventFilter::evntKeyChanged);
    QStringList order;
    // Builds one slot per signal, all appending to the same list. Qt's codes for the letter keys
    // equal the capital letters' character codes, so QChar(key) turns Key_A into "A" and the entry
    // reads "press A".
    const auto note = [&order](const char* what) {
        return [&order, what](int key, const ZrPressedKeys&) {
            order.append(QStringLiteral("%1 %2").arg(QLatin1String(what)).arg(QChar(key)));
        };
    };
    // The test object serves as context and outlives this call, but the connections end with
    // filter, so the captured reference to order is not used after the function returns.
    connect(&filter, &ZrEventFilter::evntKeyPress, this, note("press"));
    connect(&filter, &ZrEventFilter::evntKeyRelease, this, note("release"));
    connect(&filter, &ZrEventFilter::evntKeyChanged, this, note("changed"));

    for (const QString& step : std::as_const(steps))
        send(&watched, step);

    QCOMPARE(order, signalOrder);
    // Nothing got through, as the steps consist of presses and releases alone.
    QVERIFY(watched.received.isEmpty());
    QCOMPARE(filter.pressedKeys(), finalKeys);
    for (auto it = finalKeys.cbegin(); it != finalKeys.cend(); ++it)
        QCOMPARE(filter.isKeyPressed(it.key()), it.value());
    // No row uses Z, so this covers a key without an entry, which must count as not pressed.
    QVERIFY(!filter.isKeyPressed(Qt::Key_Z));

    // The last event's two signals both carry the map as it ends up.
    const bool lastIsPress = steps.last().startsWith(QLatin1Char('+'));
    // last() needs a recorded signal; every row has at least one step, and the order check above
    // has already shown that its signals came.
    const QList<QVariant> last = lastIsPress ? pressed.last() : released.last();
    QCOMPARE(last.at(0).toInt(), keyOf(steps.last()));
    QCOMPARE(last.at(1).value<ZrPressedKeys>(), finalKeys);
    QCOMPARE(changed.last().at(1).value<ZrPressedKeys>(), finalKeys);
    QCOMPARE(changed.count(), steps.size());
}

void tst_EventFilter::otherEventsPassOn()
{
    Watched watched;
    ZrEventFilter filter;
    watched.installEventFilter(&filter);
    QSignalSpy changed(&filter, &ZrEventFilter::evntKeyChanged);

    QMouseEvent mouse(QEvent::MouseButtonPress, QPointF(1, 2), QPointF(1, 2), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QFocusEvent focus(QEvent::FocusIn);
    QPaintEvent paint(QRect(0, 0, 4, 4));
    QTimerEvent timer(7);
    // Also a QKeyEvent, but of another type: it must pass on and leave the map alone.
    QKeyEvent shortcut(QEvent::ShortcutOverride, Qt::Key_A, Qt::NoModifier);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
    // The press sits between events that pass, so the received list shows that it alone was taken
    // and that the filter goes on passing events after it.
    for (QEvent* event : {static_cast<QEvent*>(&mouse), static_cast<QEvent*>(&focus),
                          static_cast<QEvent*>(&press), static_cast<QEvent*>(&paint),
                          static_cast<QEvent*>(&timer), static_cast<QEvent*>(&shortcut)})
        QCoreApplication::sendEvent(&watched, event);

    QCOMPARE(watched.received, (QList<QEvent::Type>{QEvent::MouseButtonPress, QEvent::FocusIn,
                                                    QEvent::Paint, QEvent::Timer,
                                                    QEvent::ShortcutOverride}));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(filter.pressedKeys(), (ZrPressedKeys{{Qt::Key_A, true}}));
}

void tst_EventFilter::queuedConnectionIntoAnotherThread()
{
    Watched watched;
    ZrEventFilter filter;
    watched.installEventFilter(&filter);
    QThread thread;
    Receiver receiver;
    // A queued slot runs in the thread its receiver lives in, so the move comes before any key is
    // sent.
    receiver.moveToThread(&thread);
    thread.start();
    // By name, as queued connections resolve the argument type by its registered name.
    QVERIFY(connect(&filter, SIGNAL(evntKeyChanged(int,ZrPressedKeys)), &receiver,
                    SLOT(onChanged(int,ZrPressedKeys)), Qt::QueuedConnection));

    send(&watched, QStringLiteral("+B"));
    send(&watched, QStringLiteral("+C"));
    // One permit for each key sent, with a wait of at most 30 seconds for both.
    const bool arrived = receiver.arrived.tryAcquire(2, 30000);
    // The thread is stopped before the checks below, because a failed check returns at once and
    // destroying a running QThread aborts the program. After wait() the receiver's fields can be
    // read here without a lock.
    thread.quit();
    thread.wait();
    QVERIFY(arrived);
    QCOMPARE(receiver.thread, &thread);
    // Queued calls arrive in the order they were sent, so the fields hold what the second call
    // left: key C and a map with both keys.
    QCOMPARE(receiver.key, int(Qt::Key_C));
    QVERIFY(receiver.keyDown);
    QCOMPARE(receiver.keys, (ZrPressedKeys{{Qt::Key_B, true}, {Qt::Key_C, true}}));
}

void tst_EventFilter::directSlotAsksTheFilter_data()
{
    QTest::addColumn<QByteArray>("signal");
    QTest::addColumn<QString>("step");
    QTest::addColumn<QByteArray>("answers");

    QTest::newRow("press") << QByteArray("evntKeyPress(int,ZrPressedKeys)") << QStringLiteral("+A") << QByteArray("11");
    QTest::newRow("release") << QByteArray("evntKeyRelease(int,ZrPressedKeys)") << QStringLiteral("-A") << QByteArray("01");
    QTest::newRow("change") << QByteArray("evntKeyChanged(int,ZrPressedKeys)") << QStringLiteral("+A") << QByteArray("11");
}

// In a child: a slot that waits for a lock its own thread holds never
// returns, and the alarm ends the child.
void tst_EventFilter::directSlotAsksTheFilter()
{
    QFETCH(QByteArray, signal);
    QFETCH(QString, step);
    QFETCH(QByteArray, answers);

    const ChildRun run = runInChild([&] {
        ::alarm(30);
        Watched watched;
        ZrEventFilter filter;
        watched.installEventFilter(&filter);
        Asker asker;
        // The signal is named by the data row, so the connection goes through meta methods. An
        // unknown name gives index -1 and an invalid method; connect then fails and the returned
        // text matches none of the expected answers.
        const QMetaMethod emitted = filter.metaObject()->method(filter.metaObject()->indexOfSignal(signal));
        const QMetaMethod slot = asker.metaObject()->method(asker.metaObject()->indexOfSlot("ask(int,ZrPressedKeys)"));
        if (!connect(&filter, emitted, &asker, slot, Qt::DirectConnection))
            return QByteArray("not connected");
        send(&watched, step);
        return asker.answers;
    });
    // A child ended by the alarm shows up here as a signal other than 0.
    QCOMPARE(run.signal, 0);
    QCOMPARE(run.output, answers);
}

#include "tst_eventfilter.moc"

} // namespace

// Stands outside the unnamed namespace because it defines main.
QTEST_MAIN(tst_EventFilter)
