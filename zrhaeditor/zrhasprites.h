#ifndef ZRHASPRITES_H
#define ZRHASPRITES_H

#include "ui_zrhasprites.h"
#include "zrobject.h"
#include "zrspritespool.h"

#include <QDialog>
#include <QTimer>

class CHAModFile;

namespace Zr {
class ZrSprite;
}

// The sprites dialog: browses, animates, loads and saves the characters of
// the global sprite pool, which it edits in place. A private copy of the pool
// taken at opening is copied back on Cancel.
class zrHASprites : public QDialog, private Zr::ZrObject
{
    Q_OBJECT

public:
    static constexpr int animationInterval = 100;

    explicit zrHASprites(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~zrHASprites() override;

    void setModFile(CHAModFile* modFile);
    void init();

public slots:
    void done(int r) override;
    void reject() override;

private slots:
    void on_pushButtonImportSprites_clicked(bool checked);
    void on_pushButtonExportSprites_clicked(bool checked);
    void on_pushButtonLoadSprite_clicked(bool checked);
    void on_pushButtonSaveSprite_clicked(bool checked);
    void on_comboBoxSprite_currentIndexChanged(int index);
    void on_comboBoxMovement_currentIndexChanged(int index);
    void on_comboBoxFrame_currentIndexChanged(int index);
    void on_checkBoxPlay_stateChanged(int state);
    void on_animTimer_timeout();

private:
    void _enableControls();
    QString _loadSprite(const QString& name, const QString& imageFile);
    QString _saveSprite(const QString& name, const QString& imageFile);

    Ui_DialogSprites m_ui;
    CHAModFile* m_modFile = nullptr;
    Zr::ZrSpritesPool m_undoPool;
    QTimer m_animTimer;
    Zr::ZrSprite* m_character = nullptr;
};

#endif
