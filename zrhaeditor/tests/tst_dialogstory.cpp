/*
 * Tests the dialog that edits a project's prolog and epilog, previews them on a game screen and
 * loads or saves the game font. Each test starts from the default project with a newly opened
 * dialog. Most checks of the display compare two previews produced by the same dialog, so no
 * reference pictures are needed. Texts reach the model on OK, whereas a loaded font reaches it at
 * once and has to be taken back on Cancel. Both texts are limited to 456 UTF-16 units, shown as
 * pages of 228.
 */
#include "filebytes.h"
#include "pipewithreader.h"
#include "testutil_dialogs.h"
#include "zrhaprologepilog.h"

#include <QBuffer>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <memory>

namespace {

class TestDialogStory : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void openShowsProjectTexts();
    void editsTheProjectCannotKeepAreTakenBack_data();
    void editsTheProjectCannotKeepAreTakenBack();
    void pageUnderCursor_data();
    void pageUnderCursor();
    void emptyTextShowsBackground();
    void unknownCharactersShowAsBlanks();
    void okStoresTextsAsTyped();
    void cancelStoresNothing();
    void overlongTextsOpenAsTheProjectKeepsThem_data();
    void overlongTextsOpenAsTheProjectKeepsThem();
    void fontLoadAndSave();
    void badFontChangesNothing_data();
    void badFontChangesNothing();
    void fontSaveIntoMissingFolderNamesCause();
    void fontSaveKeepsBothOldFiles();
    void binaryFontButtonsAreDisabled();
    void screenshot();

private:
    template <typename T>
    T* child(const char* name) { return widgetOf<T>(*m_dialog, name); }
    QPlainTextEdit* prolog() { return child<QPlainTextEdit>("plainTextEditProlog"); }
    QPlainTextEdit* epilog() { return child<QPlainTextEdit>("plainTextEditEpilog"); }
    // The game screen is drawn as the icon of a button, so the picture is read back from there.
    QImage preview() { return iconImage(child<QPushButton>("pushButtonMainScreen")); }
    QImage previewOf(const QString& text, int cursor);
    // textCursor() returns a copy, so moving it has no effect on the editor until it is set back.
    static void setCursor(QPlainTextEdit* editor, int position)
    {
        QTextCursor cursor = editor->textCursor();
        cursor.setPosition(position);
        editor->setTextCursor(cursor);
    }

    // Declared first so that it is destroyed last; the dialog keeps a raw pointer to it.
    std::unique_ptr<CHAModFile> m_model;
    std::unique_ptr<zrHAPrologEpilog> m_dialog;
};

void TestDialogStory::init()
{
    m_model = std::make_unique<CHAModFile>();
    QVERIFY(importDefaultProject(*m_model));
    m_dialog = std::make_unique<zrHAPrologEpilog>();
    m_dialog->setModFile(m_model.get());
    m_dialog->init();
}

void TestDialogStory::cleanup()
{
    m_dialog.reset();
    m_model.reset();
}

// Replaces the prolog and places the cursor, which decides the page shown. Each call overwrites
// the text of the one before, so a test must keep the returned image if it wants to compare.
QImage TestDialogStory::previewOf(const QString& text, int cursor)
{
    prolog()->setPlainText(text);
    setCursor(prolog(), cursor);
    return preview();
}

void TestDialogStory::openShowsProjectTexts()
{
    // Makes sure that the project really has a prolog; otherwise the comparisons below could pass
    // with empty texts.
    QVERIFY(m_model->prolog().startsWith("Far out in the southern sea"));
    QCOMPARE(prolog()->toPlainText(), m_model->prolog());
    QCOMPARE(epilog()->toPlainText(), m_model->epilog());
    // The count in the title is QString::size(), in UTF-16 units, so an emoji counts as two.
    QCOMPARE(child<QGroupBox>("groupBoxProlog")->title(),
             QString("Prolog (%1/456)").arg(m_model->prolog().size()));
    QCOMPARE(child<QGroupBox>("groupBoxEpilog")->title(),
             QString("Epilog (%1/456)").arg(m_model->epilog().size()));
    QCOMPARE(child<QPushButton>("pushButtonMainScreen")->iconSize(), QSize(256, 240));
    QCOMPARE(preview().size(), QSize(256, 240));
}

void TestDialogStory::editsTheProjectCannotKeepAreTakenBack_data()
{
    // "length" is how many letters stand in the editor before "insert" is added at their end.
    // Every row here must be refused.
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("insert");
    QTest::newRow("typed char at 456") << 456 << "x";
    // An edit that is too long is refused whole, not cut to fit: 450 + 10 is 460, and the next row
    // goes over by just one, 450 + 7 = 457.
    QTest::newRow("paste of 10 at 450") << 450 << "0123456789";
    QTest::newRow("paste of 7 at 450") << 450 << "0123456";
    // Characters that a project file cannot hold.
    QTest::newRow("form feed") << 10 << "\f";
    QTest::newRow("vertical tab in a paste") << 10 << "ab\vcd";
    QTest::newRow("escape") << 0 << "\x1b";
    QTest::newRow("not a character") << 10 << QString(QChar(0xFFFF));
    QTest::newRow("half a surrogate pair") << 10 << QString(QChar(0xD83D));
    // An emoji is two units: one more than the limit leaves room for.
    QTest::newRow("emoji at 455") << 455 << QString::fromUtf8("\xF0\x9F\x98\x80");
}

void TestDialogStory::editsTheProjectCannotKeepAreTakenBack()
{
    QFETCH(int, length);
    QFETCH(QString, insert);
    const QString text(length, QChar('a'));
    // The limit and the refused characters are the same for both texts, so each row is run on both
    // editors.
    for (QPlainTextEdit* editor : {prolog(), epilog()}) {
        editor->setPlainText(text);
        editor->moveCursor(QTextCursor::End);
        editor->insertPlainText(insert);
        QCOMPARE(editor->toPlainText(), text);
    }
    // The counter must go back with the text and not keep the length of the refused edit.
    QCOMPARE(child<QGroupBox>("groupBoxProlog")->title(), QString("Prolog (%1/456)").arg(length));
    QCOMPARE(child<QGroupBox>("groupBoxEpilog")->title(), QString("Epilog (%1/456)").arg(length));

    // A paste that still fits is taken.
    prolog()->setPlainText(QString(440, QChar('a')));
    // 440 + 16 is exactly 456, so the limit itself is still allowed.
    prolog()->moveCursor(QTextCursor::End);
    prolog()->insertPlainText(QString(16, QChar('b')));
    QCOMPARE(prolog()->toPlainText().size(), 456);
}

void TestDialogStory::pageUnderCursor_data()
{
    // A page starts at 0 or 228. The cursor belongs to the page of the character after it, so in a
    // text of 300, position 227 shows the first page and 228 the second. At the end of the text
    // there is no such character: with 228 letters the first page stays, and with 456 the second,
    // as no third page exists.
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("cursor");
    QTest::addColumn<int>("pageStart");
    QTest::newRow("228, end") << 228 << 228 << 0;
    QTest::newRow("229, end") << 229 << 229 << 228;
    QTest::newRow("300, before 228") << 300 << 227 << 0;
    QTest::newRow("300, at 228") << 300 << 228 << 228;
    QTest::newRow("456, end") << 456 << 456 << 228;
    QTest::newRow("456, start") << 456 << 0 << 0;
}

// The page shown is compared with the preview of that page's text alone.
void TestDialogStory::pageUnderCursor()
{
    QFETCH(int, length);
    QFETCH(int, cursor);
    QFETCH(int, pageStart);
    QString text;
    // The letter changes every 12 characters, so the two pages look different: the first starts
    // with A and the second, at 228 / 12 = 19, with T.
    for (int i = 0; i < length; ++i)
        text.append(QChar('A' + (i / 12) % 26));
    const QImage shown = previewOf(text, cursor);
    const QImage expected = previewOf(text.mid(pageStart, 228), 0);
    QCOMPARE(shown, expected);
    // Checks that the comparison can tell the pages apart at all. For a text of 228 the other page
    // is empty, which must look different as well.
    const QImage other = previewOf(text.mid(pageStart == 0 ? 228 : 0, 228), 0);
    QVERIFY(shown != other);
}

void TestDialogStory::emptyTextShowsBackground()
{
    m_model->setTextBGColor(Zr::TVC16ColorLightCyan);
    // The dialog is opened again after the colour was changed in the model, so that the preview is
    // drawn with it.
    m_dialog->init();
    const QImage shown = previewOf(QString(), 0);
    // Game area from (2, 42) to (97, 233) in picture pixels; the preview is twice as wide.
    for (const QPoint& p : {QPoint(2, 42), QPoint(97, 233), QPoint(50, 120)})
        QCOMPARE(shown.pixel(2 * p.x(), p.y()), qRgb(0, 255, 255));
    // Column 98 is just outside the area and must not be painted over. It may be cyan only if the
    // main screen picture has that colour there itself.
    QVERIFY(shown.pixel(2 * 98, 120) != qRgb(0, 255, 255) ||
            m_model->mainScreen().pixel(98, 120) == qRgb(0, 255, 255));
}

void TestDialogStory::unknownCharactersShowAsBlanks()
{
    const QImage withBlank = previewOf(QString("AB CD"), 0);
    // The unknown character takes up one place, just like the space, so CD stays where it was. The
    // x in the next check proves that a drawn character in that place would be noticed.
    QCOMPARE(previewOf(QString("AB") + QChar(0x263A) + QString("CD"), 0), withBlank);
    QVERIFY(previewOf(QString("ABxCD"), 0) != withBlank);
}

void TestDialogStory::okStoresTextsAsTyped()
{
    // Accented letters must reach the project unchanged, whatever the preview can draw for them.
    prolog()->setPlainText(QString::fromUtf8("Árvíztűrő tükörfúrógép"));
    epilog()->setPlainText("The end.");
    m_dialog->accept();
    QCOMPARE(m_model->prolog(), QString::fromUtf8("Árvíztűrő tükörfúrógép"));
    QCOMPARE(m_model->epilog(), QString("The end."));
}

void TestDialogStory::cancelStoresNothing()
{
    const QString oldProlog = m_model->prolog();
    const QString oldEpilog = m_model->epilog();
    prolog()->setPlainText("changed");
    epilog()->clear();
    m_dialog->reject();
    QCOMPARE(m_model->prolog(), oldProlog);
    QCOMPARE(m_model->epilog(), oldEpilog);
    // Opening again reads the texts from the project, so the edits dropped by Cancel must not turn
    // up in the editors.
    m_dialog->init();
    QCOMPARE(prolog()->toPlainText(), oldProlog);
}

void TestDialogStory::overlongTextsOpenAsTheProjectKeepsThem_data()
{
    // "kept" is the length expected after the cut. In the first row 455 + 2 is 457, one too many;
    // cutting at 456 would split the emoji's surrogate pair, so 455 remain.
    QTest::addColumn<QString>("longText");
    QTest::addColumn<int>("kept");
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    QTest::newRow("emoji after Latin") << QString(455, QChar('a')) + emoji << 455;
    // The Thai word has 6 units, which makes 455 before the emoji. Its vowel signs are units of
    // their own and must be counted.
    QTest::newRow("emoji after Thai")
        << QString(449, QChar('a')) + QString::fromUtf8("สวัสดี") + emoji << 455;
    // Here 450 + 3 is 453, and the flag adds 4 units to make 457. A cut at 455 would leave one of
    // the flag's two symbols, so the whole flag goes.
    QTest::newRow("flag after Bengali")
        << QString(450, QChar('a')) + QString::fromUtf8("ক 1\U0001F1ED\U0001F1FA") << 453;
}

// The project keeps both texts within the limit, cut at a whole character:
// the dialog opens them as they are, and OK keeps them.
void TestDialogStory::overlongTextsOpenAsTheProjectKeepsThem()
{
    QFETCH(QString, longText);
    QFETCH(int, kept);
    m_model->setProlog(longText);
    // The doubled text has the same beginning, so it is cut at the same place however much
    // follows.
    m_model->setEpilog(longText + longText);
    QCOMPARE(m_model->prolog(), longText.left(kept));
    QCOMPARE(m_model->epilog(), longText.left(kept));
    {
        // Opening must not bring up a message box, since the model has already shortened the
        // texts; the answerer would record one if it came.
        ModalAnswerer answerer;
        m_dialog->init();
        QCOMPARE(answerer.boxes.size(), 0);
    }
    QCOMPARE(prolog()->toPlainText(), longText.left(kept));
    QCOMPARE(epilog()->toPlainText(), longText.left(kept));
    QCOMPARE(child<QGroupBox>("groupBoxProlog")->title(), QString("Prolog (%1/456)").arg(kept));
    QCOMPARE(child<QGroupBox>("groupBoxEpilog")->title(), QString("Epilog (%1/456)").arg(kept));
    m_dialog->accept();
    QCOMPARE(m_model->prolog(), longText.left(kept));
    QCOMPARE(m_model->epilog(), longText.left(kept));
}

void TestDialogStory::fontLoadAndSave()
{
    const QString saved = QDir::current().absoluteFilePath("game_font.bmp");
    ModalAnswerer answerer;
    answerer.chooseNext(saved);
    child<QPushButton>("pushButtonSaveToImage")->click();
    QVERIFY(answerer.boxes.isEmpty());
    QVERIFY(QFile::exists(saved));
    // One chosen name yields two files, the bitmap and its character table with the same base
    // name.
    QVERIFY(QFile::exists(QDir::current().absoluteFilePath("game_font.chartable")));

    // Glyphs painted over in a new font bitmap show in the preview after the load.
    const QImage original = m_model->font()->fontBitmap();
    QImage bitmap(saved);
    // Only the colours change. The size stays that of the saved bitmap, so it still fits the
    // table.
    bitmap.fill(Qt::black);
    QVERIFY(bitmap.save(saved, "BMP"));
    // Fills a whole page with a drawn letter, so that a change of its glyph shows in the preview.
    prolog()->setPlainText(QString(228, QChar('A')));
    const QImage before = preview();
    const auto loadBlackFont = [&] {
        // The table is chosen here and the bitmap in badFontChangesNothing(): either file of the
        // pair can be picked.
        answerer.chooseNext(QDir::current().absoluteFilePath("game_font.chartable"));
        child<QPushButton>("pushButtonLoadFromImage")->click();
        QVERIFY(answerer.boxes.isEmpty());
        QCOMPARE(m_model->font()->fontBitmap().pixel(0, 0), qRgb(0, 0, 0));
    };
    loadBlackFont();
    setCursor(prolog(), 0);
    QVERIFY(preview() != before);

    // Cancel puts back the font the dialog opened with; OK keeps the loaded one.
    m_dialog->reject();
    // The load has already changed the model's font, so Cancel must restore it there, both the
    // bitmap and the table of 128 entries.
    QCOMPARE(m_model->font()->fontBitmap(), original);
    QCOMPARE(m_model->font()->chartable().size(), 128);
    // Begins a new session from the restored font, so that OK is tested from the same start as
    // Cancel.
    m_dialog->init();
    loadBlackFont();
    m_dialog->accept();
    QCOMPARE(m_model->font()->fontBitmap().pixel(0, 0), qRgb(0, 0, 0));
}

void TestDialogStory::badFontChangesNothing_data()
{
    QTest::addColumn<QByteArray>("bitmap");
    QTest::addColumn<QString>("cause");
    QByteArray odd;
    // The bitmap is written to memory, as the rows carry bytes and the test writes the file. The
    // first row is a valid BMP of an unsuitable size, the second no image at all, so they fail for
    // different causes.
    QBuffer buffer(&odd);
    QImage oddImage(100, 100, QImage::Format_RGB32);
    oddImage.fill(Qt::white);
    QVERIFY(oddImage.save(&buffer, "BMP"));
    QTest::newRow("glyphs of another size") << odd << "Couldn't set font and chartable!";
    QTest::newRow("not an image")
        << QByteArray("no picture here")
        << "Couldn't load font bitmap from BMP file: %1! Unsupported image format!";
}

void TestDialogStory::badFontChangesNothing()
{
    QFETCH(QByteArray, bitmap);
    QFETCH(QString, cause);
    const QString file = QDir::current().absoluteFilePath("odd.bmp");
    QVERIFY(writeFileBytes(file, bitmap));
    // A table with the matching name is present, so neither row fails merely because it is
    // missing.
    QVERIFY(writeFileBytes(QDir::current().absoluteFilePath("odd.chartable"), "A\t0\n"));
    const QImage fontBefore = m_model->font()->fontBitmap();
    const QImage shownBefore = preview();

    ModalAnswerer answerer;
    answerer.chooseNext(file);
    child<QPushButton>("pushButtonLoadFromImage")->click();
    QCOMPARE(answerer.boxes.size(), 1);
    QCOMPARE(answerer.boxes.at(0).icon, QMessageBox::Critical);
    QCOMPARE(answerer.boxes.at(0).text, QString("Couldn't load font and chartable from files!"));
    // The box's main text is the same for both rows; the informative text tells the cause, with
    // the path filled in where the row asks for it.
    QCOMPARE(answerer.boxes.at(0).informativeText,
             cause.contains("%1") ? cause.arg(file) : cause);
    // The font in the model and the picture on screen are both checked, as a refused load may
    // change neither.
    QCOMPARE(m_model->font()->fontBitmap(), fontBefore);
    QCOMPARE(preview(), shownBefore);
}

void TestDialogStory::fontSaveIntoMissingFolderNamesCause()
{
    const QString file = QDir::current().absoluteFilePath("missing/font.bmp");
    ModalAnswerer answerer;
    answerer.chooseNext(file);
    child<QPushButton>("pushButtonSaveToImage")->click();
    QCOMPARE(answerer.boxes.size(), 1);
    QCOMPARE(answerer.boxes.at(0).text,
             QString("Couldn't save font and chartable to file: '%1'!").arg(file));
    // The second line names the folder and not the file, in the platform's own path style.
    QCOMPARE(answerer.boxes.at(0).informativeText,
             QString("Couldn't save font bitmap to BMP file: %1!\nThe folder %2 does not exist.")
                 .arg(file, QDir::toNativeSeparators(QFileInfo(file).path())));
}

// The bitmap and its table are one font: a table that cannot be written
// keeps the old bitmap too, and the box names the table.
void TestDialogStory::fontSaveKeepsBothOldFiles()
{
    const QString bitmap = QDir::current().absoluteFilePath("font.bmp");
    const QString chartable = QDir::current().absoluteFilePath("font.chartable");
    // The known bytes serve twice: they make the name taken, which brings up the overwrite
    // question, and they show afterwards whether the bitmap was replaced.
    QVERIFY(writeFileBytes(bitmap, "old bitmap"));
    const PipeWithReader pipe(chartable);
    QVERIFY(pipe.isValid());
    ModalAnswerer answerer;
    answerer.chooseNext(bitmap);
    answerer.pressNext(QMessageBox::Yes); // the name is taken
    child<QPushButton>("pushButtonSaveToImage")->click();
    // The first box is the overwrite question, so the error is at index 1.
    QCOMPARE(answerer.boxes.size(), 2);
    QCOMPARE(answerer.boxes.at(1).icon, QMessageBox::Critical);
    QCOMPARE(answerer.boxes.at(1).text,
             QString("Couldn't save font and chartable to file: '%1'!").arg(bitmap));
    QCOMPARE(answerer.boxes.at(1).informativeText,
             QString("Couldn't save font chartable to file: %1!\n"
                     "Couldn't open file: '%1'! It is not a regular file.")
                 .arg(chartable));
    QCOMPARE(fileBytes(bitmap), QByteArray("old bitmap"));
    QVERIFY(pipe.isUntouched());
    // Removed so that font.bmp is not already there for whatever uses the same folder next.
    QFile::remove(bitmap);
}

// No handler and no format stand behind them yet.
void TestDialogStory::binaryFontButtonsAreDisabled()
{
    // isVisible() is false for any widget in a window that is not shown, so the dialog has to be
    // shown before the check.
    m_dialog->show();
    for (const char* name : {"pushButtonLoadFromFBin", "pushButtonSaveToFBin"}) {
        auto* button = child<QPushButton>(name);
        QVERIFY(button->isVisible());
        QVERIFY(!button->isEnabled());
    }
    // A working button is checked too, so the test would notice if all of them were disabled.
    QVERIFY(child<QPushButton>("pushButtonLoadFromImage")->isEnabled());
}

void TestDialogStory::screenshot()
{
    QCOMPARE(m_dialog->windowTitle(), QString("Edit story"));
    QCOMPARE(m_dialog->size(), QSize(420, 686));
    QVERIFY(m_dialog->isModal());
    saveScreenshot(*m_dialog, QStringLiteral("dialog_story"));
}

#include "tst_dialogstory.moc"

} // namespace

// Kept outside the unnamed namespace, since the main() it defines has to be global.
QTEST_MAIN(TestDialogStory)
