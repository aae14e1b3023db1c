/*
 * Tests how a 3D object turns position, scale and rotation into a cached model matrix, and how
 * object names are taken and freed. Changing position, colour, scale or rotation marks the object
 * dirty; the next toMatrix() rebuilds the matrix, wraps the stored angles and clears the mark,
 * while a clean object returns its cache. Call order therefore matters: raw angles are readable
 * only before toMatrix(), wrapped ones after it. The last two tests cover names, the final one
 * with four threads creating and destroying objects at once.
 */
#include "zr3dobject.h"

#include "testutil3d.h"

#include <QSet>
#include <QThread>
#include <QTest>

#include <functional>
#include <memory>
#include <vector>

namespace {

using namespace Zr;

using ObjectOperation = std::function<void(Zr3DObject&)>;

// Reaches the cached matrix, to tell a rebuild from a cache hit.
class ProbeObject : public Zr3DObject
{
public:
    // Element (0, 3) is the x translation. With the object at x = 0, a rebuild writes 0 there, so
    // a 42 that survives proves the cache was used.
    void tamperWithCache() { m_matrix(0, 3) = 42.0f; }
};

// Holds no members, so no test depends on what another left behind; each builds its own objects.
class Test3DObject : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs slots by name: the one ending in _data fills a table, and its namesake then
    // runs once per row. Rename both together or the rows no longer reach the test.
    void modelMatrix_data();
    void modelMatrix();
    void rebuildNormalisesAnglesInPlace_data();
    void rebuildNormalisesAnglesInPlace();
    void newObject();
    void setters_data();
    void setters();
    void colourMarksDirtyButKeepsMatrix();
    void visibilityKeepsDirtyFlag();
    void incrementsNotNormalisedBeforeRebuild();
    void cleanObjectReturnsCache();
    void slotsInvokableByName();
    void nameFreeAfterDestruction();
    void registryUnderConcurrentLifetimes();
};

// Taken together, the rows fix the order of the transforms: turns first, then scale, then
// translation. Each one uses a point whose result would change if the step it covers moved.
void Test3DObject::modelMatrix_data()
{
    QTest::addColumn<QVector3D>("position");
    QTest::addColumn<QVector3D>("scale");
    QTest::addColumn<QVector3D>("rotation");
    QTest::addColumn<QVector3D>("point");
    QTest::addColumn<QVector3D>("expected");

    const QVector3D origin;
    const QVector3D unit(1, 1, 1);
    QTest::newRow("identity") << origin << unit << origin << QVector3D(1, 2, 3)
                              << QVector3D(1, 2, 3);
    // (1, 0, 0) turns to (0, 1, 0), the y scale makes it (0, 2, 0) and the translation gives (1,
    // 2, 0). Scaling first would leave the point alone and end at (1, 1, 0).
    QTest::newRow("turn about z before the y scale")
        << QVector3D(1, 0, 0) << QVector3D(1, 2, 1) << QVector3D(0, 0, 90) << QVector3D(1, 0, 0)
        << QVector3D(1, 2, 0);
    // Ry(90) takes (1, 0, 0) to (0, 0, -1), Rx(90) then to (0, 1, 0).
    QTest::newRow("y turn before x turn") << origin << unit << QVector3D(90, 90, 0)
                                          << QVector3D(1, 0, 0) << QVector3D(0, 1, 0);
    // The turn moves the point onto the y axis, where the x scale of 2 has no effect. Scaling
    // before the turn would give (0, 2, 0) instead.
    QTest::newRow("scale along the scene axes")
        << origin << QVector3D(2, 1, 1) << QVector3D(0, 0, 90) << QVector3D(1, 0, 0)
        << QVector3D(0, 1, 0);
    // (1, 1, 1) scales to (3, 3, 3) and then moves by (5, -1, 2). Translating first would scale
    // the offset too and give (18, 0, 9).
    QTest::newRow("translate last") << QVector3D(5, -1, 2) << QVector3D(3, 3, 3) << origin
                                    << QVector3D(1, 1, 1) << QVector3D(8, 2, 5);
    QTest::newRow("negative angle") << origin << unit << QVector3D(0, -90, 0)
                                    << QVector3D(1, 0, 0) << QVector3D(0, 0, 1);
}

void Test3DObject::modelMatrix()
{
    QFETCH(QVector3D, position);
    QFETCH(QVector3D, scale);
    QFETCH(QVector3D, rotation);
    QFETCH(QVector3D, point);
    QFETCH(QVector3D, expected);

    Zr3DObject object;
    object.setPosition(position);
    object.setScale(scale);
    object.setRotation(rotation);
    QCOMPARE(object.toMatrix().map(point), expected);
    QVERIFY(!object.isDirty());
}

// Angles are in degrees. Both rows mix values below, at and above the 0 to 360 range, a different
// case on each axis, so an axis mix-up shows as well.
void Test3DObject::rebuildNormalisesAnglesInPlace_data()
{
    QTest::addColumn<QVector3D>("rotation");
    QTest::addColumn<QVector3D>("expected");

    QTest::newRow("-90, 360, 450") << QVector3D(-90, 360, 450) << QVector3D(270, 0, 90);
    // The end of the range depends on the sign: -360 wraps to 360, whereas the 360 in the row
    // above wraps to 0. Both describe the same turn, so the matrix does not change, but code
    // comparing stored angles sees two values.
    QTest::newRow("-360 is a full turn") << QVector3D(-360, 725, -30) << QVector3D(360, 5, 330);
}

void Test3DObject::rebuildNormalisesAnglesInPlace()
{
    QFETCH(QVector3D, rotation);
    QFETCH(QVector3D, expected);

    Zr3DObject object;
    object.setRotation(rotation);
    // The setter stores the angles as given; wrapping waits for the rebuild in toMatrix().
    QCOMPARE(object.rotation(), rotation);
    const QMatrix4x4 matrix = object.toMatrix();
    QCOMPARE(object.rotation(), expected);
    QCOMPARE(object.rotationX(), expected.x());

    // An object given the wrapped angles directly must produce the same matrix, which shows that
    // wrapping changes the stored numbers and not the orientation. The comparison is fuzzy because
    // sines and cosines of equivalent angles may differ in the last bits.
    Zr3DObject reference;
    reference.setRotation(expected);
    QVERIFY(fuzzyEqual(matrix, reference.toMatrix()));
}

void Test3DObject::newObject()
{
    Zr3DObject object;
    // A new object starts dirty, so its first toMatrix() does a real build even though no setter
    // has run.
    QVERIFY(object.isDirty());
    QVERIFY(object.visible());
    QCOMPARE(object.position(), QVector3D(0, 0, 0));
    QCOMPARE(object.colour(), QVector3D(1, 1, 1));
    QCOMPARE(object.scale(), QVector3D(1, 1, 1));
    QCOMPARE(object.rotation(), QVector3D(0, 0, 0));
    QVERIFY(object.toMatrix().isIdentity());
    QVERIFY(!object.isDirty());
    QCOMPARE(Zr3DObject::className(), QStringLiteral("Zr3DObject"));
}

// Every setter and increment marks the matrix dirty and changes only what it names.
// Each row starts from position (1, 2, 3), colour (1, 1, 1), scale (1, 1, 1),
// rotation (10, 20, 30), with a clean matrix.
void Test3DObject::setters_data()
{
    // The row carries the call under test. The lambdas all have different types, and std::function
    // gives them one type that a column can hold and QFETCH can ask for.
    QTest::addColumn<ObjectOperation>("operation");
    QTest::addColumn<QVector3D>("position");
    QTest::addColumn<QVector3D>("colour");
    QTest::addColumn<QVector3D>("scale");
    QTest::addColumn<QVector3D>("rotation");

    const QVector3D p(1, 2, 3);
    const QVector3D c(1, 1, 1);
    const QVector3D s(1, 1, 1);
    const QVector3D r(10, 20, 30);
    // Keeps the column order in one place. Four of the columns are QVector3D, so swapped arguments
    // would still compile and only show up as wrong expectations.
    const auto row = [](const char* name, ObjectOperation operation, QVector3D position,
                        QVector3D colour, QVector3D scale, QVector3D rotation) {
        QTest::newRow(name) << operation << position << colour << scale << rotation;
    };

    row("setPosition vector", [](Zr3DObject& o) { o.setPosition(QVector3D(7, 8, 9)); },
        QVector3D(7, 8, 9), c, s, r);
    row("setPosition floats", [](Zr3DObject& o) { o.setPosition(7, 8, 9); }, QVector3D(7, 8, 9),
        c, s, r);
    row("setPositionX", [](Zr3DObject& o) { o.setPositionX(7); }, QVector3D(7, 2, 3), c, s, r);
    row("setPositionY", [](Zr3DObject& o) { o.setPositionY(7); }, QVector3D(1, 7, 3), c, s, r);
    row("setPositionZ", [](Zr3DObject& o) { o.setPositionZ(7); }, QVector3D(1, 2, 7), c, s, r);
    // The blue value of 2 must come back as 2: colour components are not clamped to 1.
    row("setColour vector", [](Zr3DObject& o) { o.setColour(QVector3D(0.1f, 0.2f, 2)); }, p,
        QVector3D(0.1f, 0.2f, 2), s, r);
    row("setColour floats", [](Zr3DObject& o) { o.setColour(0.1f, 0.2f, 2); }, p,
        QVector3D(0.1f, 0.2f, 2), s, r);
    row("setColourRed", [](Zr3DObject& o) { o.setColourRed(0.5f); }, p, QVector3D(0.5f, 1, 1), s,
        r);
    row("setColourGreen", [](Zr3DObject& o) { o.setColourGreen(0.5f); }, p,
        QVector3D(1, 0.5f, 1), s, r);
    row("setColourBlue", [](Zr3DObject& o) { o.setColourBlue(0.5f); }, p, QVector3D(1, 1, 0.5f),
        s, r);
    row("setScale vector", [](Zr3DObject& o) { o.setScale(QVector3D(2, 3, 4)); }, p, c,
        QVector3D(2, 3, 4), r);
    row("setScale floats", [](Zr3DObject& o) { o.setScale(2, 3, 4); }, p, c, QVector3D(2, 3, 4),
        r);
    row("setScaleX", [](Zr3DObject& o) { o.setScaleX(2); }, p, c, QVector3D(2, 1, 1), r);
    row("setScaleY", [](Zr3DObject& o) { o.setScaleY(2); }, p, c, QVector3D(1, 2, 1), r);
    row("setScaleZ", [](Zr3DObject& o) { o.setScaleZ(2); }, p, c, QVector3D(1, 1, 2), r);
    // Angles outside 0 to 360 are expected back unchanged, since the test reads them before any
    // rebuild.
    row("setRotation vector", [](Zr3DObject& o) { o.setRotation(QVector3D(-5, 400, 6)); }, p, c,
        s, QVector3D(-5, 400, 6));
    row("setRotation floats", [](Zr3DObject& o) { o.setRotation(-5, 400, 6); }, p, c, s,
        QVector3D(-5, 400, 6));
    row("setRotationX", [](Zr3DObject& o) { o.setRotationX(-5); }, p, c, s,
        QVector3D(-5, 20, 30));
    row("setRotationY", [](Zr3DObject& o) { o.setRotationY(-5); }, p, c, s,
        QVector3D(10, -5, 30));
    row("setRotationZ", [](Zr3DObject& o) { o.setRotationZ(-5); }, p, c, s,
        QVector3D(10, 20, -5));
    row("increasePosition vector", [](Zr3DObject& o) { o.increasePosition(QVector3D(1, 1, -4)); },
        QVector3D(2, 3, -1), c, s, r);
    row("increasePosition floats", [](Zr3DObject& o) { o.increasePosition(1, 1, -4); },
        QVector3D(2, 3, -1), c, s, r);
    row("increasePositionX", [](Zr3DObject& o) { o.increasePositionX(2); }, QVector3D(3, 2, 3),
        c, s, r);
    row("increasePositionY", [](Zr3DObject& o) { o.increasePositionY(2); }, QVector3D(1, 4, 3),
        c, s, r);
    row("increasePositionZ", [](Zr3DObject& o) { o.increasePositionZ(2); }, QVector3D(1, 2, 5),
        c, s, r);
    row("increaseScale vector", [](Zr3DObject& o) { o.increaseScale(QVector3D(1, 2, 3)); }, p, c,
        QVector3D(2, 3, 4), r);
    row("increaseScale floats", [](Zr3DObject& o) { o.increaseScale(1, 2, 3); }, p, c,
        QVector3D(2, 3, 4), r);
    row("increaseScaleX", [](Zr3DObject& o) { o.increaseScaleX(1); }, p, c, QVector3D(2, 1, 1),
        r);
    row("increaseScaleY", [](Zr3DObject& o) { o.increaseScaleY(1); }, p, c, QVector3D(1, 2, 1),
        r);
    row("increaseScaleZ", [](Zr3DObject& o) { o.increaseScaleZ(1); }, p, c, QVector3D(1, 1, 2),
        r);
    // Added to the starting (10, 20, 30) this gives (360, -10, 31). Both 360 and -10 stay as they
    // are until the next rebuild.
    row("increaseRotation vector",
        [](Zr3DObject& o) { o.increaseRotation(QVector3D(350, -30, 1)); }, p, c, s,
        QVector3D(360, -10, 31));
    row("increaseRotation floats", [](Zr3DObject& o) { o.increaseRotation(350, -30, 1); }, p, c,
        s, QVector3D(360, -10, 31));
    row("increaseRotationX", [](Zr3DObject& o) { o.increaseRotationX(350); }, p, c, s,
        QVector3D(360, 20, 30));
    row("increaseRotationY", [](Zr3DObject& o) { o.increaseRotationY(-30); }, p, c, s,
        QVector3D(10, -10, 30));
    row("increaseRotationZ", [](Zr3DObject& o) { o.increaseRotationZ(1); }, p, c, s,
        QVector3D(10, 20, 31));
}

// Applies one operation to a clean object, then compares all four vectors and each component
// getter, so a call that also touches a neighbouring value fails too. toMatrix() must not run
// after the operation, as it would clear the flag and wrap the angles.
void Test3DObject::setters()
{
    QFETCH(ObjectOperation, operation);
    QFETCH(QVector3D, position);
    QFETCH(QVector3D, colour);
    QFETCH(QVector3D, scale);
    QFETCH(QVector3D, rotation);

    Zr3DObject object;
    object.setPosition(1, 2, 3);
    object.setRotation(10, 20, 30);
    // Called for its side effect: without it the object would still be dirty from construction and
    // the check after the operation would prove nothing. The starting angles are already in range,
    // so the rebuild leaves them alone.
    object.toMatrix();
    QVERIFY(!object.isDirty());

    operation(object);
    QVERIFY(object.isDirty());
    QCOMPARE(object.position(), position);
    QCOMPARE(object.colour(), colour);
    QCOMPARE(object.scale(), scale);
    QCOMPARE(object.rotation(), rotation);
    QCOMPARE(QVector3D(object.positionX(), object.positionY(), object.positionZ()), position);
    QCOMPARE(QVector3D(object.colourRed(), object.colourGreen(), object.colourBlue()), colour);
    QCOMPARE(QVector3D(object.scaleX(), object.scaleY(), object.scaleZ()), scale);
    QCOMPARE(QVector3D(object.rotationX(), object.rotationY(), object.rotationZ()), rotation);
}

void Test3DObject::colourMarksDirtyButKeepsMatrix()
{
    Zr3DObject object;
    object.setPosition(1, 2, 3);
    object.setRotation(0, 45, 0);
    // This has to be a copy. toMatrix() returns a reference to the cache, and holding that would
    // compare the rebuilt matrix with itself.
    const QMatrix4x4 before = object.toMatrix();
    object.setColour(0.5f, 0.5f, 0.5f);
    QVERIFY(object.isDirty());
    QCOMPARE(object.toMatrix(), before);
    QVERIFY(!object.isDirty());
}

// Checks the flag in both states: hiding a dirty object leaves it dirty, and showing a clean one
// leaves it clean.
void Test3DObject::visibilityKeepsDirtyFlag()
{
    Zr3DObject object;
    object.setVisible(false);
    QVERIFY(!object.visible());
    QVERIFY(object.isDirty());
    object.toMatrix();
    object.setVisible(true);
    QVERIFY(object.visible());
    QVERIFY(!object.isDirty());
}

// Increments add up on the raw values: 300 + 300 reads as 600, and only the rebuild brings it down
// to 240.
void Test3DObject::incrementsNotNormalisedBeforeRebuild()
{
    Zr3DObject object;
    object.increasePosition(1, 2, 3);
    object.increasePosition(1, 2, 3);
    QCOMPARE(object.position(), QVector3D(2, 4, 6));
    object.increaseRotationX(300);
    object.increaseRotationX(300);
    QCOMPARE(object.rotationX(), 600.0f);
    object.toMatrix();
    QCOMPARE(object.rotationX(), 240.0f);
}

// Compares the address as well as the contents, because callers get a reference to the object's
// own matrix rather than a fresh copy.
void Test3DObject::cleanObjectReturnsCache()
{
    ProbeObject object;
    const QMatrix4x4* first = &object.toMatrix();
    object.tamperWithCache();
    const QMatrix4x4& second = object.toMatrix();
    QCOMPARE(&second, first);
    QCOMPARE(second(0, 3), 42.0f);

    // x is already 0, yet setting it again still marks the object dirty. The rebuild then replaces
    // the planted 42.
    object.setPositionX(0);
    QCOMPARE(object.toMatrix()(0, 3), 0.0f);
}

void Test3DObject::slotsInvokableByName()
{
    Zr3DObject object;
    // Invoking by name matches the argument types exactly, so the value has to be passed as float;
    // an int or double would find no such slot.
    QVERIFY(QMetaObject::invokeMethod(&object, "setPositionX", Q_ARG(float, 4.0f)));
    // Three float arguments select this overload rather than the one taking a vector.
    QVERIFY(QMetaObject::invokeMethod(&object, "increaseRotation", Q_ARG(float, 1.0f),
                                      Q_ARG(float, 2.0f), Q_ARG(float, 3.0f)));
    QCOMPARE(object.position(), QVector3D(4, 0, 0));
    QCOMPARE(object.rotation(), QVector3D(1, 2, 3));

    // Reference results do not travel through the meta-object system; the call does.
    QVERIFY(QMetaObject::invokeMethod(&object, "toMatrix"));
    QVERIFY(!object.isDirty());
    QString name;
    QVERIFY(QMetaObject::invokeMethod(&object, "className", Q_RETURN_ARG(QString, name)));
    QCOMPARE(name, QStringLiteral("Zr3DObject"));
}

void Test3DObject::nameFreeAfterDestruction()
{
    const QString name = QStringLiteral("Test3DObjectName");
    auto first = std::make_unique<Zr3DObject>(name);
    QCOMPARE(first->name(), name);
    {
        Zr3DObject second(name);
        // The base name is still held by the first object, so the second gets it with a five-digit
        // counter appended.
        QCOMPARE(second.name(), name + QStringLiteral("00001"));
    }
    // Destroying the holder is what releases the name; the third object then gets it without a
    // suffix.
    first.reset();
    Zr3DObject third(name);
    QCOMPARE(third.name(), name);
}

// Threads keep destroying unnamed 3D objects while others create unnamed plain objects,
// which take the names just freed. Afterwards the registry must hold every live object
// under its own name and nothing else; this is checked through names alone, so it holds
// for any correct registry.
void Test3DObject::registryUnderConcurrentLifetimes()
{
    constexpr int kRounds = 600;
    // Slot t of each container is written by one thread only, and the containers are not resized
    // while the threads run, so they need no lock. The object registry is the only state that the
    // threads contend for.
    QList<QSet<QString>> usedNames(2);
    std::vector<std::unique_ptr<ZrObject>> kept[2];
    std::vector<std::unique_ptr<Zr3DObject>> keptScene[2];

    QList<QThread*> threads;
    for (int t = 0; t < 2; ++t) {
        threads << QThread::create([t, &usedNames, &keptScene] {
            for (int round = 0; round < kRounds; ++round) {
                std::vector<std::unique_ptr<Zr3DObject>> batch;
                for (int i = 0; i < 4; ++i) {
                    batch.push_back(std::make_unique<Zr3DObject>());
                    // Recorded before the object may be moved out below, so this set also includes
                    // the names of objects that stay alive.
                    usedNames[t].insert(batch.back()->name());
                }
                // Six objects per thread survive, from rounds 0, 100 and so on up to 500. The move
                // leaves a null pointer in the batch, so clearing it destroys just the other
                // three.
                if (round % 100 == 0)
                    keptScene[t].push_back(std::move(batch.back()));
                batch.clear();
            }
        });
        threads << QThread::create([t, &kept] {
            for (int round = 0; round < kRounds; ++round) {
                auto object = std::make_unique<ZrObject>();
                if (round % 10 == 0)
                    kept[t].push_back(std::move(object));
            }
        });
    }
    for (QThread* thread : std::as_const(threads))
        thread->start();
    for (QThread* thread : std::as_const(threads)) {
        // The wait must come before the delete, since destroying a running QThread aborts the
        // program. It also makes the threads' results visible to the checks below.
        QVERIFY(thread->wait());
        delete thread;
    }

    QSet<QString> liveNames;
    int liveCount = 0;
    const auto addLive = [&](const ZrObject& object) {
        liveNames.insert(object.name());
        ++liveCount;
    };
    for (int t = 0; t < 2; ++t) {
        for (const auto& object : kept[t])
            addLive(*object);
        for (const auto& object : keptScene[t])
            addLive(*object);
    }
    // A set drops duplicates, so if two live objects shared a name its size would fall below the
    // count. The count is 132: 60 plain and 6 3D objects from each pair of threads.
    QCOMPARE(liveNames.size(), liveCount);

    // A live name is taken: a newcomer asking for it is renamed.
    for (const QString& name : std::as_const(liveNames)) {
        // The probe dies at the end of each pass and gives its name back, so it cannot be in the
        // way of the next one.
        ZrObject probe(name);
        QVERIFY2(probe.name() != name, qPrintable(name));
    }
    // Every other name a destroyed 3D object held is free again.
    for (const QString& name : usedNames[0] + usedNames[1]) {
        // Such a name belongs to a surviving 3D object or was picked up by a plain object that was
        // kept.
        if (liveNames.contains(name))
            continue;
        ZrObject probe(name);
        QCOMPARE(probe.name(), name);
    }
}

#include "tst_3dobject.moc"

} // namespace

// Runs with a QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(Test3DObject)
