#ifndef ZRHAPROLOGEPILOG_H
#define ZRHAPROLOGEPILOG_H

#include "ui_zrhaprologepilog.h"
#include "zrbitmapfont.h"
#include "zrobject.h"

#include <QDialog>
#include <QString>
#include <QStringList>

class CHAModFile;

// The story dialog: edits the prolog and the epilog within two pages of the
// game's text screen each, previews the page under the cursor in the game
// font, and loads and saves that font. The texts are written only on OK; a
// loaded font goes into the project at once, and Cancel puts back the font
// the dialog opened with.
class zrHAPrologEpilog : public QDialog, private Zr::ZrObject
{
    Q_OBJECT

public:
    static constexpr int pageLength = 228;
    static constexpr int charsPerLine = 12;
    static constexpr int linesPerPage = 19;
    static constexpr int maxTextLength = 2 * pageLength;

    explicit zrHAPrologEpilog(QWidget* parent = nullptr,
                              Qt::WindowFlags flags = Qt::WindowFlags());
    ~zrHAPrologEpilog() override;

    void setModFile(CHAModFile* modFile);
    void init();

public slots:
    void done(int r) override;
    void reject() override;

private slots:
    void on_pushButtonLoadFromImage_clicked(bool checked);
    void on_pushButtonSaveToImage_clicked(bool checked);
    void on_plainTextEditProlog_textChanged();
    void on_plainTextEditProlog_cursorPositionChanged();
    void on_plainTextEditEpilog_textChanged();
    void on_plainTextEditEpilog_cursorPositionChanged();

private:
    void _handleText(QPlainTextEdit* editor, QGroupBox* box, const QString& title,
                     QString& lastAccepted);
    void _handleCursor(QPlainTextEdit* editor);
    void _selectPage(QString text, const int& cursorPosition);
    void _showPage(const QString& page);

    Ui_DialogPrologEpilog m_ui;
    CHAModFile* m_modFile = nullptr;
    QString m_lastProlog;
    QString m_lastEpilog;
    QStringList m_pages;
    QString m_lastPage;
    int m_lastPageIndex = -1;
    Zr::ZrBitmapFont m_undoFont;
};

#endif
