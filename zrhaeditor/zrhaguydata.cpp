/*
 * Moves the game's rules between the project model and a form. init() fills the widgets from the
 * model given to setModFile(), and done() writes them back only for a positive result, so
 * cancelling leaves the model untouched. In between, the valueChanged slots of the three maximum
 * boxes cap the boxes that depend on them. setModFile() has to come before init(), and init()
 * before each opening, or the form shows older values.
 */
#include "zrhaguydata.h"

#include "modfile.h"
#include "zrhadialoghelpers.h"

zrHAGuyData::zrHAGuyData(QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags)
    , Zr::ZrObject(QString())
{
    zrHADialogHelpers::setUpDialog(this, this, m_ui);

    using Byte = CHAModFile::ByteField;
    const auto setRange = &zrHADialogHelpers::setRangeOf;
    setRange(m_ui.spinBoxMaxLife, Byte::GuyMaxLife);
    // Bounded by the maximum box's present value, not by how far that box could go.
    m_ui.spinBoxInitialLife->setRange(m_ui.spinBoxMaxLife->minimum(), m_ui.spinBoxMaxLife->value());
    setRange(m_ui.spinBoxMaxWeapon, Byte::GuyMaxWeapon);
    m_ui.spinBoxInitialWeapon->setRange(m_ui.spinBoxMaxWeapon->minimum(),
                                        m_ui.spinBoxMaxWeapon->value());
    setRange(m_ui.spinBoxWeaponLifetime, Byte::GuySwordLifetime);
    setRange(m_ui.spinBoxEnemyWait, Byte::EnemyWait);
    setRange(m_ui.spinBoxEnemyReactionDistance, Byte::EnemyReactionDistance);
    setRange(m_ui.spinBoxEnemySwordLifetime, Byte::EnemySwordLifetime);
    setRange(m_ui.spinBoxBossCountdown, Byte::BossCountdown);
    setRange(m_ui.spinBoxBossWait, Byte::BossWait);
    // A maximum bounds its starting value once typed in full: its first
    // digit alone would cut a value the user never touched.
    for (QSpinBox* maximum : _maximumBoxes())
        maximum->setKeyboardTracking(false);
}

// Shared by the constructor and done(), so the boxes that report typing late are the same ones
// whose text done() interprets.
std::array<QSpinBox*, 3> zrHAGuyData::_maximumBoxes() const
{
    return {m_ui.spinBoxMaxLife, m_ui.spinBoxMaxWeapon, m_ui.spinBoxBossCountdown};
}

zrHAGuyData::~zrHAGuyData() = default;

void zrHAGuyData::setModFile(CHAModFile* modFile)
{
    m_modFile = modFile;
}

// Each maximum is set before the value it bounds, so the dependent value is
// kept within the project's maximum. The wait's bound is set outright: the
// constructor's range lifts it, and an unchanged countdown would not lower it.
void zrHAGuyData::init()
{
    if (!m_modFile)
        return;
    m_ui.spinBoxMaxLife->setValue(m_modFile->guyMaxLife());
    // A project with a starting life of 12 and a maximum of 10 shows 10 here, and OK then stores
    // 10.
    m_ui.spinBoxInitialLife->setValue(m_modFile->guyStartLife());
    m_ui.spinBoxMaxWeapon->setValue(m_modFile->guyMaxWeapon());
    m_ui.spinBoxInitialWeapon->setValue(m_modFile->guyStartWeapon());
    m_ui.spinBoxWeaponLifetime->setValue(m_modFile->guySwordLifetime());
    m_ui.checkBoxHasVane->setChecked(m_modFile->guyHasVane());
    m_ui.checkBoxHasKey->setChecked(m_modFile->guyHasKey());
    m_ui.checkBoxHasChest->setChecked(m_modFile->guyHasChest());
    m_ui.spinBoxEnemyWait->setValue(m_modFile->enemyWait());
    m_ui.spinBoxEnemyReactionDistance->setValue(m_modFile->enemyReactionDistance());
    m_ui.spinBoxEnemySwordLifetime->setValue(m_modFile->enemySwordLifetime());
    m_ui.spinBoxBossCountdown->setValue(m_modFile->bossCountdown());
    m_ui.spinBoxBossWait->setMaximum(m_ui.spinBoxBossCountdown->value());
    m_ui.spinBoxBossWait->setValue(m_modFile->bossWait());
}

void zrHAGuyData::done(int r)
{
    if (r > 0 && m_modFile) {
        // A maximum still being typed counts as the user sees it.
        for (QSpinBox* maximum : _maximumBoxes())
            maximum->interpretText();
        // Read after the maximums are interpreted, because that emits valueChanged and lowers the
        // dependent boxes. With 20 as starting life and 15 just typed as maximum, both are stored
        // as 15.
        m_modFile->setGuyMaxLife(quint8(m_ui.spinBoxMaxLife->value()));
        m_modFile->setGuyStartLife(quint8(m_ui.spinBoxInitialLife->value()));
        m_modFile->setGuyMaxWeapon(quint8(m_ui.spinBoxMaxWeapon->value()));
        m_modFile->setGuyStartWeapon(quint8(m_ui.spinBoxInitialWeapon->value()));
        m_modFile->setGuySwordLifetime(quint8(m_ui.spinBoxWeaponLifetime->value()));
        m_modFile->setGuyHasVane(m_ui.checkBoxHasVane->isChecked());
        m_modFile->setGuyHasKey(m_ui.checkBoxHasKey->isChecked());
        m_modFile->setGuyHasChest(m_ui.checkBoxHasChest->isChecked());
        m_modFile->setEnemyWait(quint8(m_ui.spinBoxEnemyWait->value()));
        m_modFile->setEnemyReactionDistance(quint8(m_ui.spinBoxEnemyReactionDistance->value()));
        m_modFile->setEnemySwordLifetime(quint8(m_ui.spinBoxEnemySwordLifetime->value()));
        m_modFile->setBossCountdown(quint8(m_ui.spinBoxBossCountdown->value()));
        m_modFile->setBossWait(quint8(m_ui.spinBoxBossWait->value()));
    }
    QDialog::done(r);
}

void zrHAGuyData::reject()
{
    // Ends in done() with Rejected, which is 0, so nothing is stored.
    QDialog::reject();
}

// The name follows the pattern Qt's connectSlotsByName() matches, so it must change together with
// the box's object name.
void zrHAGuyData::on_spinBoxMaxLife_valueChanged(int i)
{
    // Also pulls down a value above the new limit; raising the limit later doesn't bring the old
    // value back.
    m_ui.spinBoxInitialLife->setMaximum(i);
}

void zrHAGuyData::on_spinBoxMaxWeapon_valueChanged(int i)
{
    m_ui.spinBoxInitialWeapon->setMaximum(i);
}

void zrHAGuyData::on_spinBoxBossCountdown_valueChanged(int i)
{
    m_ui.spinBoxBossWait->setMaximum(i);
}
