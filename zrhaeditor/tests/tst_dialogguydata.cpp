/*
 * Checks how the dialog for Guy, enemy and boss values moves numbers between the project and its
 * spin boxes. Three boxes act as upper bounds for three others: maximum life for initial life,
 * maximum weapon for initial weapon, and boss countdown for boss wait. The fixture gives the
 * dialog its project but does not fill it, so a test first changes the project if it needs to,
 * then calls the dialog's init(), edits boxes, and ends with accept() or reject(). Results are
 * read from the boxes or from the project.
 */
#include "testutil_dialogs.h"
#include "zrhaguydata.h"

#include <QCheckBox>
#include <QSpinBox>
#include <QTest>

#include <memory>

namespace {

class TestDialogGuyData : public QObject
{
    Q_OBJECT

private slots:
    // The dialog's own init() is left to the tests. constructorRanges depends on this, as it looks
    // at the boxes before project values reach them.
    void init();
    void cleanup();

    void openShowsProjectRules();
    void constructorRanges_data();
    void constructorRanges();
    void dependentMaximum_data();
    void dependentMaximum();
    void typedMaximumBoundsOnlyWhenFinished_data();
    void typedMaximumBoundsOnlyWhenFinished();
    void okTakesMaximumStillBeingTyped();
    void projectValuesAreClamped_data();
    void projectValuesAreClamped();
    void bossWaitBoundWhenCountdownUnchanged();
    void okWritesAllValues();
    void cancelWritesNothing();
    void screenshot();

private:
    // The name must belong to an existing box: findChild returns null otherwise, and the callers
    // use the result at once.
    QSpinBox* spin(const QString& name) { return m_dialog->findChild<QSpinBox*>(name); }
    QCheckBox* check(const char* name) { return widgetOf<QCheckBox>(*m_dialog, name); }

    // The dialog holds a plain pointer to the project. Members are destroyed in reverse order, so
    // declaring the dialog last makes it go first, the same order cleanup() uses.
    std::unique_ptr<CHAModFile> m_model;
    std::unique_ptr<zrHAGuyData> m_dialog;
};

void TestDialogGuyData::init()
{
    m_model = std::make_unique<CHAModFile>();
    QVERIFY(importDefaultProject(*m_model));
    m_dialog = std::make_unique<zrHAGuyData>();
    m_dialog->setModFile(m_model.get());
}

void TestDialogGuyData::cleanup()
{
    m_dialog.reset();
    m_model.reset();
}

void TestDialogGuyData::openShowsProjectRules()
{
    m_dialog->init();
    const QList<QPair<QString, int>> expected = {
        {"spinBoxMaxLife", 3},        {"spinBoxInitialLife", 3},
        {"spinBoxMaxWeapon", 1},      {"spinBoxInitialWeapon", 0},
        {"spinBoxWeaponLifetime", 18}, {"spinBoxEnemyWait", 10},
        {"spinBoxEnemyReactionDistance", 12}, {"spinBoxEnemySwordLifetime", 18},
        {"spinBoxBossCountdown", 50}, {"spinBoxBossWait", 10}};
    for (const auto& [name, value] : expected)
        QCOMPARE(spin(name)->value(), value);
    QVERIFY(!check("checkBoxHasVane")->isChecked());
    QVERIFY(!check("checkBoxHasKey")->isChecked());
    QVERIFY(!check("checkBoxHasChest")->isChecked());
    // The bounds must already apply after filling, without any edit: the initial life box goes
    // from a maximum of 1 at construction to 3, and the boss wait box from 255 to 50.
    QCOMPARE(spin("spinBoxInitialLife")->maximum(), 3);
    QCOMPARE(spin("spinBoxInitialWeapon")->maximum(), 1);
    QCOMPARE(spin("spinBoxBossWait")->maximum(), 50);
}

void TestDialogGuyData::constructorRanges_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("maximum");
    QTest::newRow("max life") << "spinBoxMaxLife" << 1 << 255;
    // Initial life and initial weapon start with a single possible value, 1 and 0, equal to the
    // minimum of the box that bounds them. Boss wait is the exception: it starts with the full
    // range and is bound by the countdown only on filling.
    QTest::newRow("initial life") << "spinBoxInitialLife" << 1 << 1;
    QTest::newRow("max weapon") << "spinBoxMaxWeapon" << 0 << 255;
    QTest::newRow("initial weapon") << "spinBoxInitialWeapon" << 0 << 0;
    QTest::newRow("weapon lifetime") << "spinBoxWeaponLifetime" << 1 << 255;
    QTest::newRow("enemy wait") << "spinBoxEnemyWait" << 1 << 255;
    QTest::newRow("reaction distance") << "spinBoxEnemyReactionDistance" << 1 << 255;
    QTest::newRow("enemy sword") << "spinBoxEnemySwordLifetime" << 1 << 255;
    QTest::newRow("boss countdown") << "spinBoxBossCountdown" << 1 << 255;
    QTest::newRow("boss wait") << "spinBoxBossWait" << 1 << 255;
}

void TestDialogGuyData::constructorRanges()
{
    QFETCH(QString, name);
    QFETCH(int, minimum);
    QFETCH(int, maximum);
    QCOMPARE(spin(name)->minimum(), minimum);
    QCOMPARE(spin(name)->maximum(), maximum);
}

void TestDialogGuyData::dependentMaximum_data()
{
    QTest::addColumn<QString>("bound");
    QTest::addColumn<QString>("dependent");
    QTest::addColumn<int>("lowered");
    QTest::addColumn<int>("raised");
    // Default project: life 3 of 3, weapon 0 of 1, boss wait 10 of 50.
    QTest::newRow("life") << "spinBoxMaxLife" << "spinBoxInitialLife" << 2 << 7;
    QTest::newRow("weapon") << "spinBoxMaxWeapon" << "spinBoxInitialWeapon" << 0 << 5;
    QTest::newRow("boss") << "spinBoxBossCountdown" << "spinBoxBossWait" << 4 << 60;
}

void TestDialogGuyData::dependentMaximum()
{
    QFETCH(QString, bound);
    QFETCH(QString, dependent);
    QFETCH(int, lowered);
    QFETCH(int, raised);
    m_dialog->init();
    QSpinBox* dependentBox = spin(dependent);
    const int minimum = dependentBox->minimum();
    // Moving the dependent box to its maximum makes sure that lowering the bound has something to
    // cut. The weapon row needs this: its value starts at 0 and the bound drops to 0, so without
    // this step the value check would pass even with no clamping.
    dependentBox->setValue(dependentBox->maximum());

    spin(bound)->setValue(lowered);
    QCOMPARE(dependentBox->maximum(), lowered);
    QCOMPARE(dependentBox->value(), lowered);
    // Raising the bound widens the range but must not bring the old value back. In the life row, 3
    // is cut to 2 by the bound 2, stays 2 when the bound becomes 7, and an attempt to set 8 then
    // ends at 7.
    spin(bound)->setValue(raised);
    QCOMPARE(dependentBox->maximum(), raised);
    QCOMPARE(dependentBox->value(), lowered);
    QCOMPARE(dependentBox->minimum(), minimum);
    dependentBox->setValue(raised + 1);
    QCOMPARE(dependentBox->value(), raised);
}

void TestDialogGuyData::typedMaximumBoundsOnlyWhenFinished_data()
{
    QTest::addColumn<QString>("bound");
    QTest::addColumn<QString>("dependent");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("expected");
    // Life 5 of 9, weapon 5 of 9, boss wait 10 of 50: each first digit alone
    // lies below the dependent value.
    QTest::newRow("countdown 60") << "spinBoxBossCountdown" << "spinBoxBossWait" << "60" << 10;
    QTest::newRow("max life 12") << "spinBoxMaxLife" << "spinBoxInitialLife" << "12" << 5;
    QTest::newRow("max weapon 12") << "spinBoxMaxWeapon" << "spinBoxInitialWeapon" << "12" << 5;
    QTest::newRow("countdown 4 lowers") << "spinBoxBossCountdown" << "spinBoxBossWait" << "4"
                                        << 4;
    QTest::newRow("max life 3 lowers") << "spinBoxMaxLife" << "spinBoxInitialLife" << "3" << 3;
}

void TestDialogGuyData::typedMaximumBoundsOnlyWhenFinished()
{
    QFETCH(QString, bound);
    QFETCH(QString, dependent);
    QFETCH(QString, typed);
    QFETCH(int, expected);
    // The project is changed before the dialog's init(), because the boxes take their values at
    // that call. Boss values stay at the defaults, 10 of 50.
    m_model->setGuyMaxLife(9);
    m_model->setGuyStartLife(5);
    m_model->setGuyMaxWeapon(9);
    m_model->setGuyStartWeapon(5);
    m_dialog->init();
    QSpinBox* boundBox = spin(bound);

    // Selecting the old text lets the typed digits replace it instead of being added to it. Enter
    // then finishes the edit, which is what applies the new bound.
    boundBox->selectAll();
    QTest::keyClicks(boundBox, typed);
    QTest::keyClick(boundBox, Qt::Key_Enter);
    QCOMPARE(boundBox->value(), typed.toInt());
    QCOMPARE(spin(dependent)->maximum(), typed.toInt());
    QCOMPARE(spin(dependent)->value(), expected);
}

// OK reached without leaving the box (a shortcut) takes the typed maximum.
void TestDialogGuyData::okTakesMaximumStillBeingTyped()
{
    m_model->setGuyMaxLife(9);
    m_model->setGuyStartLife(5);
    m_dialog->init();
    m_dialog->show();
    QSpinBox* maxLife = spin("spinBoxMaxLife");
    maxLife->selectAll();
    QTest::keyClicks(maxLife, QStringLiteral("2"));
    // No Enter and no change of focus comes before accept(). The project must still receive a
    // matching pair: the typed 2, and the initial life cut from 5 to 2.
    m_dialog->accept();
    QCOMPARE(m_model->guyMaxLife(), quint8(2));
    QCOMPARE(m_model->guyStartLife(), quint8(2));
}

void TestDialogGuyData::projectValuesAreClamped_data()
{
    QTest::addColumn<int>("maxLife");
    QTest::addColumn<int>("startLife");
    QTest::addColumn<int>("maxWeapon");
    QTest::addColumn<int>("startWeapon");
    QTest::addColumn<int>("other");
    // The expected values are in the order maximum life, initial life, maximum weapon, initial
    // weapon, enemy wait.
    QTest::addColumn<QList<int>>("stored");
    QTest::newRow("starts above maxima") << 4 << 9 << 2 << 6 << 7
                                         << QList<int>{4, 4, 2, 2, 7};
    // Zeros come back as the minimum of each box: 1 for both life values and the enemy wait, 0 for
    // both weapon values.
    QTest::newRow("zeros") << 0 << 0 << 0 << 0 << 0 << QList<int>{1, 1, 0, 0, 1};
    QTest::newRow("full bytes") << 255 << 255 << 255 << 255 << 255
                                << QList<int>{255, 255, 255, 255, 255};
}

void TestDialogGuyData::projectValuesAreClamped()
{
    QFETCH(int, maxLife);
    QFETCH(int, startLife);
    QFETCH(int, maxWeapon);
    QFETCH(int, startWeapon);
    QFETCH(int, other);
    QFETCH(QList<int>, stored);
    m_model->setGuyMaxLife(quint8(maxLife));
    m_model->setGuyStartLife(quint8(startLife));
    m_model->setGuyMaxWeapon(quint8(maxWeapon));
    m_model->setGuyStartWeapon(quint8(startWeapon));
    m_model->setEnemyWait(quint8(other));
    m_dialog->init();
    // Nothing is edited between filling and accept(), so any difference from the values set above
    // comes from the ranges of the boxes.
    m_dialog->accept();
    // The extra parentheses keep the commas inside the braces from being read as separators of
    // macro arguments.
    QCOMPARE((QList<int>{m_model->guyMaxLife(), m_model->guyStartLife(), m_model->guyMaxWeapon(),
                         m_model->guyStartWeapon(), m_model->enemyWait()}),
             stored);
}

// The countdown box already holds 1 after construction: a project countdown of
// 1 changes nothing there, and the wait must still be bound by it.
void TestDialogGuyData::bossWaitBoundWhenCountdownUnchanged()
{
    m_model->setBossCountdown(1);
    m_model->setBossWait(10);
    // The wait of 10 fits the constructor range of 1 to 255, so only the bound taken from the
    // countdown can bring it down to 1.
    m_dialog->init();
    QCOMPARE(spin("spinBoxBossWait")->maximum(), 1);
    QCOMPARE(spin("spinBoxBossWait")->value(), 1);
}

void TestDialogGuyData::okWritesAllValues()
{
    m_dialog->init();
    // Each maximum is set before the value it bounds. With the default maximum of 3, an initial
    // life of 5 set first would be cut to 3, and an initial weapon of 2 would be cut to 1.
    spin("spinBoxMaxLife")->setValue(9);
    spin("spinBoxInitialLife")->setValue(5);
    spin("spinBoxMaxWeapon")->setValue(4);
    spin("spinBoxInitialWeapon")->setValue(2);
    spin("spinBoxWeaponLifetime")->setValue(30);
    // Vane and chest are ticked and the key is left alone, so a key flag written from one of its
    // neighbours would show up below.
    check("checkBoxHasVane")->setChecked(true);
    check("checkBoxHasChest")->setChecked(true);
    spin("spinBoxEnemyWait")->setValue(11);
    spin("spinBoxEnemyReactionDistance")->setValue(13);
    spin("spinBoxEnemySwordLifetime")->setValue(19);
    spin("spinBoxBossCountdown")->setValue(40);
    spin("spinBoxBossWait")->setValue(20);
    m_dialog->accept();
    QCOMPARE((QList<int>{m_model->guyMaxLife(), m_model->guyStartLife(), m_model->guyMaxWeapon(),
                         m_model->guyStartWeapon(), m_model->guySwordLifetime(),
                         m_model->enemyWait(), m_model->enemyReactionDistance(),
                         m_model->enemySwordLifetime(), m_model->bossCountdown(),
                         m_model->bossWait()}),
             (QList<int>{9, 5, 4, 2, 30, 11, 13, 19, 40, 20}));
    QVERIFY(m_model->guyHasVane());
    QVERIFY(!m_model->guyHasKey());
    QVERIFY(m_model->guyHasChest());
}

void TestDialogGuyData::cancelWritesNothing()
{
    m_dialog->init();
    // Lowering the maximum to 1 also pulls the initial life box down to 1, so after the cancel
    // both life values must still be 3 in the project.
    spin("spinBoxMaxLife")->setValue(1);
    check("checkBoxHasKey")->setChecked(true);
    m_dialog->reject();
    QCOMPARE(m_model->guyMaxLife(), quint8(3));
    QCOMPARE(m_model->guyStartLife(), quint8(3));
    QVERIFY(!m_model->guyHasKey());

    // The same dialog is filled a second time and must drop the cancelled edits. Initial life can
    // return to 3 only after its maximum has gone back up from 1.
    m_dialog->init();
    QCOMPARE(spin("spinBoxMaxLife")->value(), 3);
    QCOMPARE(spin("spinBoxInitialLife")->value(), 3);
    QVERIFY(!check("checkBoxHasKey")->isChecked());
}

void TestDialogGuyData::screenshot()
{
    m_dialog->init();
    QCOMPARE(m_dialog->windowTitle(), QString("Edit Guy, Enemy and Boss data"));
    QCOMPARE(m_dialog->size(), QSize(500, 409));
    QVERIFY(m_dialog->isModal());
    saveScreenshot(*m_dialog, QStringLiteral("dialog_guydata"));
}

#include "tst_dialogguydata.moc"

} // namespace

QTEST_MAIN(TestDialogGuyData)
