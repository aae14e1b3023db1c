/*
 * Checks how a light storage creates, lists, filters and deletes its lights, and how fog and world
 * objects start out. Lights come from addLight, belong to the storage and stay in its list until
 * removeLight or the storage's destruction deletes them. renderingLights picks from that list the
 * lights to use, depending on each light's flag and the storage's own. Several tests rely on
 * QPointer, which turns null when its object is destroyed, to see whether a light still exists.
 */
#include "zr3dlightstorage.h"
#include "zr3dworld.h"
#include "zrfog.h"

#include "recordinglogger.h"

#include <QPointer>
#include <QTest>

namespace {

using namespace Zr;

class Test3DLights : public QObject
{
    Q_OBJECT

private slots:
    void newStorage();
    void addLight();
    void addLightWithAttenuationAndName();
    void renderingLights_data();
    void renderingLights();
    void enabledIsVisibility();
    void removeLight();
    void removeForeignOrNullLight();
    void storageDeletesItsLights();
    void fogValues();
    void worldIsAPlainObject();
};

void Test3DLights::newStorage()
{
    Zr3DLightStorage storage;
    QVERIFY(storage.enabled());
    QVERIFY(storage.lights().isEmpty());
    QVERIFY(storage.renderingLights().isEmpty());
    QCOMPARE(Zr3DLightStorage::className(), QStringLiteral("Zr3DLightStorage"));
}

void Test3DLights::addLight()
{
    // Declared before the storage, so it is still alive while the storage and its lights are
    // destroyed.
    RecordingLogger logger;
    Zr3DLightStorage storage;
    // Set before the light is added, since the test expects a new light to carry the logger its
    // storage has at that point.
    storage.setLogger(&logger);
    Zr3DLight* light = storage.addLight(QVector3D(0, 10, 0), QVector3D(1, 1, 1));
    QVERIFY(light);
    QCOMPARE(light->position(), QVector3D(0, 10, 0));
    QCOMPARE(light->colour(), QVector3D(1, 1, 1));
    // Without an attenuation argument the light gets (1, 0, 0).
    QCOMPARE(light->attenuation(), QVector3D(1, 0, 0));
    QVERIFY(light->enabled());
    QCOMPARE(light->parent(), &storage);
    QCOMPARE(light->logger(), &logger);
    // An unnamed light gets a generated name; only its first eight letters are compared, leaving
    // the rest open.
    QCOMPARE(light->name().left(8), QStringLiteral("ZrObject"));
    QCOMPARE(storage.lights(), QList<Zr3DLight*>{light});
    QCOMPARE(Zr3DLight::className(), QStringLiteral("Zr3DLight"));
}

void Test3DLights::addLightWithAttenuationAndName()
{
    Zr3DLightStorage storage;
    Zr3DLight* light = storage.addLight(QVector3D(800, 1000, 800), QVector3D(0.7f, 0.7f, 0.7f),
                                        QVector3D(1, 0.01f, 0.002f), QStringLiteral("TestSun"));
    QCOMPARE(light->name(), QStringLiteral("TestSun"));
    QCOMPARE(light->attenuation(), QVector3D(1, 0.01f, 0.002f));
    light->setAttenuation(QVector3D(2, 0, 0));
    QCOMPARE(light->attenuation(), QVector3D(2, 0, 0));
    // A name already in use gets a five-digit number appended instead of being refused, so the
    // name of a new light can differ from the one asked for.
    QCOMPARE(storage.addLight(QVector3D(), QVector3D(), QStringLiteral("TestSun"))->name(),
             QStringLiteral("TestSun00001"));
}

void Test3DLights::renderingLights_data()
{
    QTest::addColumn<QList<bool>>("lightsEnabled");
    QTest::addColumn<bool>("storageEnabled");
    QTest::addColumn<QList<int>>("expected");

    // The expected numbers are indexes into lights(), which keeps the order of adding: with the
    // middle light off, 0 and 2 remain, in that order.
    QTest::newRow("A, B off, C") << QList<bool>{true, false, true} << true << QList<int>{0, 2};
    QTest::newRow("all on") << QList<bool>{true, true, true} << true << QList<int>{0, 1, 2};
    QTest::newRow("all off") << QList<bool>{false, false} << true << QList<int>{};
    QTest::newRow("storage off") << QList<bool>{true, true} << false << QList<int>{};
    // No cap applies here: all twenty lights have to come back. The parentheses in QList<bool>(20,
    // true) mean twenty entries of true, not a list of two values.
    QTest::newRow("more than sixteen")
        << QList<bool>(20, true) << true
        << QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
}

void Test3DLights::renderingLights()
{
    QFETCH(QList<bool>, lightsEnabled);
    QFETCH(bool, storageEnabled);
    QFETCH(QList<int>, expected);

    Zr3DLightStorage storage;
    for (bool enabled : lightsEnabled)
        storage.addLight(QVector3D(), QVector3D(1, 1, 1))->setEnabled(enabled);
    // The storage's switch overrides the lights' own flags: turned off, it yields no rendering
    // lights even when each light is on.
    storage.setEnabled(storageEnabled);
    QCOMPARE(storage.enabled(), storageEnabled);

    QList<Zr3DLight*> expectedLights;
    for (int index : expected)
        expectedLights << storage.lights().at(index);
    QCOMPARE(storage.renderingLights(), expectedLights);
    // Filtering must not drop anything from the full list, whichever lights are off.
    QCOMPARE(storage.lights().size(), lightsEnabled.size());
}

void Test3DLights::enabledIsVisibility()
{
    Zr3DLightStorage storage;
    Zr3DLight* light = storage.addLight(QVector3D(), QVector3D(1, 1, 1));
    // Visibility and enabled are one state under two names. The test changes it through one name
    // and reads it through the other, in both directions.
    light->setVisible(false);
    QVERIFY(!light->enabled());
    QVERIFY(storage.renderingLights().isEmpty());
    QCOMPARE(storage.lights().size(), 1);
    light->setEnabled(true);
    QVERIFY(light->visible());
    QCOMPARE(storage.renderingLights().size(), 1);
}

void Test3DLights::removeLight()
{
    Zr3DLightStorage storage;
    Zr3DLight* a = storage.addLight(QVector3D(), QVector3D(), QStringLiteral("TestLightA"));
    Zr3DLight* b = storage.addLight(QVector3D(), QVector3D());
    // After removeLight the raw pointer a dangles, so only the QPointer may be asked about the
    // light.
    QPointer<Zr3DLight> watched(a);
    storage.removeLight(a);
    // The light has to be gone when removeLight returns. Deferred deletion would leave the pointer
    // set here, as no event loop runs in between.
    QVERIFY(watched.isNull());
    QCOMPARE(storage.lights(), QList<Zr3DLight*>{b});
    // The name is free again.
    QCOMPARE(storage.addLight(QVector3D(), QVector3D(), QStringLiteral("TestLightA"))->name(),
             QStringLiteral("TestLightA"));
}

void Test3DLights::removeForeignOrNullLight()
{
    Zr3DLightStorage storage;
    Zr3DLightStorage other;
    Zr3DLight* mine = storage.addLight(QVector3D(), QVector3D());
    QPointer<Zr3DLight> foreign(other.addLight(QVector3D(), QVector3D()));
    // A light held by another storage is left alone, and null is accepted and ignored.
    storage.removeLight(foreign);
    storage.removeLight(nullptr);
    QVERIFY(!foreign.isNull());
    QCOMPARE(other.lights().size(), 1);
    QCOMPARE(storage.lights(), QList<Zr3DLight*>{mine});
}

void Test3DLights::storageDeletesItsLights()
{
    // Lives outside the inner block, so it can still be asked after the storage has been
    // destroyed.
    QPointer<Zr3DLight> light;
    {
        Zr3DLightStorage storage;
        light = storage.addLight(QVector3D(), QVector3D(), QStringLiteral("TestDoomedLight"));
    }
    QVERIFY(light.isNull());
    Zr3DLightStorage storage;
    // The name comes back without a number, which shows that destroying the storage also released
    // its lights' names.
    QCOMPARE(storage.addLight(QVector3D(), QVector3D(), QStringLiteral("TestDoomedLight"))->name(),
             QStringLiteral("TestDoomedLight"));
}

void Test3DLights::fogValues()
{
    ZrFog fog;
    QVERIFY(fog.enabled());
    QCOMPARE(fog.density(), 0.004f);
    QCOMPARE(fog.gradient(), 2.0f);
    QCOMPARE(fog.lowerLimit(), 100.0f);
    QCOMPARE(fog.upperLimit(), 150.0f);
    QCOMPARE(fog.skyColour(), QVector3D(0, 0, 0.8f));

    // The limits are stored independently: a lower limit of 200 above the upper 150 neither moves
    // the upper one nor gets cut down to it.
    fog.setLowerLimit(200);
    QCOMPARE(fog.lowerLimit(), 200.0f);
    QCOMPARE(fog.upperLimit(), 150.0f);
    fog.setEnabled(false);
    // Values are kept as given, without clamping, including a negative density and colour parts
    // outside 0 to 1. Code that uses them cannot count on a range.
    fog.setDensity(-1);
    fog.setGradient(0.5f);
    fog.setUpperLimit(10);
    fog.setSkyColour(QVector3D(2, -1, 0));
    QVERIFY(!fog.enabled());
    QCOMPARE(fog.density(), -1.0f);
    QCOMPARE(fog.gradient(), 0.5f);
    QCOMPARE(fog.upperLimit(), 10.0f);
    QCOMPARE(fog.skyColour(), QVector3D(2, -1, 0));
    QVERIFY(QMetaObject::invokeMethod(&fog, "setDensity", Q_ARG(float, 0.5f)));
    QCOMPARE(fog.density(), 0.5f);
    QCOMPARE(ZrFog::className(), QStringLiteral("ZrFog"));
}

void Test3DLights::worldIsAPlainObject()
{
    QObject owner;
    Zr3DWorld* world = new Zr3DWorld(QStringLiteral("TestWorld"), &owner);
    QCOMPARE(world->name(), QStringLiteral("TestWorld"));
    // A world that has not been moved, turned or scaled adds no transformation of its own.
    QVERIFY(world->toMatrix().isIdentity());
    QCOMPARE(Zr3DWorld::className(), QStringLiteral("Zr3DWorld"));
}

#include "tst_3dlights.moc"

} // namespace

QTEST_GUILESS_MAIN(Test3DLights)
