/*
 * Feeds two text editors and one shared preview button from the project. A text or cursor signal
 * goes through _handleText() or _handleCursor() to _selectPage(), which cuts the text into pages,
 * and on to _showPage(), which paints a page over the game area of the main screen picture. Both
 * editors share the page list and the record of what was drawn last. init() needs the project from
 * setModFile() and takes the font copy that reject() puts back, so both calls come before the
 * dialog is used.
 */
#include "zrhaprologepilog.h"

#include "modfile.h"
#include "zr8bittvc.h"
#include "zrhadialoghelpers.h"

#include <QPainter>
#include <QTextCursor>

// The title and the cursor limit use the dialog's constant while texts are accepted through
// CHAModFile, so both must be the same number, 2 * 228 = 456.
static_assert(zrHAPrologEpilog::maxTextLength == CHAModFile::maxStoryLength,
              "the dialog takes what the project keeps");

zrHAPrologEpilog::zrHAPrologEpilog(QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags)
    , Zr::ZrObject(QString())
{
    zrHADialogHelpers::setUpDialog(this, this, m_ui);
    m_ui.pushButtonMainScreen->setIconSize(zrHADialogHelpers::previewSize());
}

zrHAPrologEpilog::~zrHAPrologEpilog() = default;

void zrHAPrologEpilog::setModFile(CHAModFile* modFile)
{
    m_modFile = modFile;
}

void zrHAPrologEpilog::init()
{
    if (!m_modFile)
        return;
    // Emptied so that a stored text the handler refuses falls back to nothing, not to a text
    // accepted at an earlier opening.
    m_lastProlog.clear();
    m_lastEpilog.clear();
    m_lastPage.clear();
    // No page has index -1, so the next page selected is painted even if its text equals the
    // emptied m_lastPage.
    m_lastPageIndex = -1;
    // Copied before the text colour is set, so that Cancel takes back the colour as well.
    m_undoFont = *m_modFile->font();
    m_modFile->font()->setTextColor(Zr::Zr8BitTVCColor16::TVC16ColorToQColor(m_modFile->textColor()));
    m_ui.plainTextEditEpilog->setPlainText(m_modFile->epilog());
    // setPlainText() runs the textChanged handler, which fills the title and the accepted text.
    // The prolog goes in last, so the preview opens on its page.
    m_ui.plainTextEditProlog->setPlainText(m_modFile->prolog());
    m_ui.plainTextEditProlog->setFocus();
}

void zrHAPrologEpilog::done(int r)
{
    // OK gives 1 and Cancel 0. QDialog::reject() also ends in done(), so this test is what keeps a
    // cancelled dialog from writing the texts.
    if (r > 0 && m_modFile) {
        m_modFile->setEpilog(m_ui.plainTextEditEpilog->toPlainText());
        m_modFile->setProlog(m_ui.plainTextEditProlog->toPlainText());
    }
    QDialog::done(r);
}

void zrHAPrologEpilog::reject()
{
    if (m_modFile)
        *m_modFile->font() = m_undoFont;
    QDialog::reject();
}

void zrHAPrologEpilog::on_plainTextEditProlog_textChanged()
{
    _handleText(m_ui.plainTextEditProlog, m_ui.groupBoxProlog, tr("Prolog (%1/%2)"), m_lastProlog);
}

void zrHAPrologEpilog::on_plainTextEditEpilog_textChanged()
{
    _handleText(m_ui.plainTextEditEpilog, m_ui.groupBoxEpilog, tr("Epilog (%1/%2)"), m_lastEpilog);
}

void zrHAPrologEpilog::on_plainTextEditProlog_cursorPositionChanged()
{
    _handleCursor(m_ui.plainTextEditProlog);
}

void zrHAPrologEpilog::on_plainTextEditEpilog_cursorPositionChanged()
{
    _handleCursor(m_ui.plainTextEditEpilog);
}

// An edit that would pass the limit, or put in a character that the project
// file cannot hold (a form feed, say), is taken back whole: the editor gets
// the last accepted text again, which re-enters this handler once.
void zrHAPrologEpilog::_handleText(QPlainTextEdit* editor, QGroupBox* box, const QString& title,
                                   QString& lastAccepted)
{
    const QString text = editor->toPlainText();
    // A size changed by storyText() means that the project would not keep the whole text.
    if (CHAModFile::storyText(text).size() == text.size() && CHAModFile::isStorableText(text)) {
        box->setTitle(title.arg(QString::number(text.size()), QString::number(maxTextLength)));
        lastAccepted = text;
        _selectPage(text, editor->textCursor().position());
        return;
    }
    // Read before setPlainText(), which moves the cursor to the start.
    const int position = editor->textCursor().position();
    editor->setPlainText(lastAccepted);
    QTextCursor cursor = editor->textCursor();
    // The accepted text can be shorter than the refused one: ten characters pasted at the end of
    // 450 leave the cursor at 460, and it goes back to 450.
    cursor.setPosition(qMin(position, int(lastAccepted.size())));
    editor->setTextCursor(cursor);
}

void zrHAPrologEpilog::_handleCursor(QPlainTextEdit* editor)
{
    // Behind a full text the cursor stands at 456, and 456 / 228 would name a third page; held at
    // 455 it gives index 1.
    const int position = qMin(editor->textCursor().position(), maxTextLength - 1);
    _selectPage(editor->toPlainText(), position);
}

void zrHAPrologEpilog::_selectPage(QString text, const int& cursorPosition)
{
    m_pages.clear();
    // Exactly 228 characters stay one page and 300 give pages of 228 and 72. An empty text still
    // gives one empty page, so m_pages has an entry to show.
    while (text.size() > pageLength) {
        m_pages.append(text.left(pageLength));
        text.remove(0, pageLength);
    }
    m_pages.append(text);
    int index = cursorPosition / pageLength;
    // Behind a full last page the index is one too high: 228 characters with the cursor at 228
    // give index 1 for a single page.
    if (index >= m_pages.size())
        --index;
    if (text != m_lastPage || index != m_lastPageIndex)
        _showPage(m_pages.at(index));
    m_lastPage = text;
    m_lastPageIndex = index;
}

void zrHAPrologEpilog::_showPage(const QString& page)
{
    if (!m_modFile)
        return;
    // Painted in 32 bits whatever the stored format, which may be indexed.
    QImage preview = m_modFile->mainScreen().convertToFormat(QImage::Format_ARGB32);
    if (preview.isNull())
        return;
    const QRect area = zrHADialogHelpers::gameArea(m_modFile->gameAreaLeft(),
                                                   m_modFile->gameAreaTop());
    {
        // The block closes this painter before the font draws into the same image, which can have
        // one active painter at a time.
        QPainter painter(&preview);
        painter.fillRect(area, Zr::Zr8BitTVCColor16::TVC16ColorToQColor(m_modFile->textBGColor()));
    }
    if (!page.isEmpty()) {
        // Characters the TVC cannot show become blanks, as in the game.
        const QString shown = Zr::Zr8BitTVC::TVCStrToQString(Zr::Zr8BitTVC::QStringToTVCStr(page));
        // 12 characters by 19 lines make the 228 of pageLength.
        m_modFile->font()->outText(preview, area.left(), area.top() + 1, shown, charsPerLine,
                                   linesPerPage);
    }
    zrHADialogHelpers::setPreview(m_ui.pushButtonMainScreen, preview);
}

void zrHAPrologEpilog::on_pushButtonLoadFromImage_clicked(bool)
{
    const QString file = zrHADialogHelpers::askOpenFile(
        this, tr("Load font bitmap and chartable"), QStringLiteral("File.LastLoadFontBitmap"),
        tr("BMP (*.bmp *.chartable)"));
    if (file.isEmpty() || !m_modFile)
        return;
    if (!m_modFile->loadFont(file)) {
        zrHADialogHelpers::showCritical(this, tr("Couldn't load font and chartable from files!"),
                                        m_modFile->lastErrorStr());
        return;
    }
    // The pages are unchanged, so the new glyphs are drawn only when forced.
    m_lastPageIndex = -1;
    // This call makes m_lastPageIndex valid again, so the epilog's call goes through the usual
    // comparison.
    _handleCursor(m_ui.plainTextEditProlog);
    _handleCursor(m_ui.plainTextEditEpilog);
}

void zrHAPrologEpilog::on_pushButtonSaveToImage_clicked(bool)
{
    const QString file = zrHADialogHelpers::askSaveFile(
        this, tr("Save font bitmap and chartable"), QStringLiteral("File.LastSaveFontBitmap"),
        tr("BMP (*.bmp *.chartable)"));
    if (file.isEmpty() || !m_modFile)
        return;
    if (!m_modFile->saveFont(file))
        zrHADialogHelpers::showCritical(
            this, tr("Couldn't save font and chartable to file: '%1'!").arg(file),
            m_modFile->lastErrorStr());
}
