#ifndef ZRHAGUYDATA_H
#define ZRHAGUYDATA_H

#include "ui_zrhaguydata.h"
#include "zrobject.h"

#include <QDialog>

#include <array>

class CHAModFile;

// The hero, enemy and boss data dialog: edits the project's game rules. The
// widgets hold the values between opening and OK; each starting value stays
// within its maximum and the boss's wait within its countdown, bounded by the
// maximum the user ends with rather than by each digit typed.
class zrHAGuyData : public QDialog, private Zr::ZrObject
{
    Q_OBJECT

public:
    explicit zrHAGuyData(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~zrHAGuyData() override;

    void setModFile(CHAModFile* modFile);
    void init();

public slots:
    void done(int r) override;
    void reject() override;

private slots:
    void on_spinBoxMaxLife_valueChanged(int i);
    void on_spinBoxMaxWeapon_valueChanged(int i);
    void on_spinBoxBossCountdown_valueChanged(int i);

private:
    std::array<QSpinBox*, 3> _maximumBoxes() const;

    Ui_DialogGuyData m_ui;
    CHAModFile* m_modFile = nullptr;
};

#endif
