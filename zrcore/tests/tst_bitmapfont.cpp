/*
 * Exercises a bitmap font from sheet image to drawn text: a sheet is cut into equal cells, a
 * character table maps characters to cell indexes, and outText copies the mapped cells into an
 * image. The order of calls matters: indexes are checked against the glyphs present, and setting
 * new glyphs empties the table, so the tests set bitmaps first and the table second. Refused input
 * has to leave the earlier glyphs and table in place and show up in lastErrorStr(). Sheets are
 * white with black marks and canvases are green, so a single pixel tells text, background and
 * untouched canvas apart.
 */
#include "recordinglogger.h"
#include "zrbitmapfont.h"

#include <QFile>
#include <QTest>

namespace {

using Zr::ZrBitmapFont;

// qRgb sets alpha to 255, and the pixel comparisons cover all four channels, so a half-transparent
// black does not count as black. Green is neither the text nor the background colour of a font
// here, which makes it the mark of a pixel nobody drew on.
const QRgb black = qRgb(0, 0, 0);
const QRgb white = qRgb(255, 255, 255);
const QRgb green = qRgb(0, 255, 0);

// Cells of 8x10, white with one black pixel at (k mod 8, k / 8) for glyph k,
// so that every glyph and its place can be told apart.
QImage fontImage(int columns, int rows)
{
    QImage image(columns * 8, rows * 10, QImage::Format_RGB32);
    image.fill(white);
    // With 128 columns, glyph 33 gets its mark at x = 33 * 8 + 1 and y = 4, which is (1, 4) inside
    // its cell. The row wraps at the cell height of 10, so marks repeat after 80 glyphs: 33 and
    // 113 look the same.
    for (int k = 0; k < columns * rows; ++k)
        image.setPixel((k % columns) * 8 + k % 8, (k / columns) * 10 + (k / 8) % 10, black);
    return image;
}

QImage canvas(int width, int height)
{
    // ARGB32 keeps an alpha channel, so the tests can also see what transparent glyph pixels do to
    // the destination.
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(green);
    return image;
}

// Adds one for each pixel whose four channels equal the colour. As a glyph from fontImage holds
// exactly one black pixel, counting black on a canvas counts the glyphs drawn, as long as none is
// clipped or overdrawn.
int countPixels(const QImage& image, QRgb color)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += image.pixel(x, y) == color;
    return count;
}

// The name is relative, so the file lands in the working directory. A failed QVERIFY returns from
// this helper alone: the test is marked as failed, but its caller runs on. The QFile destructor
// closes the file, so the bytes are written out before the caller loads it.
void writeText(const QString& name, const QByteArray& utf8)
{
    QFile file(name);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(utf8);
}

// Each test builds its own fonts, so the tests share no state beyond files in the working
// directory, whose names differ from test to test. A slot ending in _data supplies the rows for
// the slot of the same name. Because Q_OBJECT stands in a source file and the class in an unnamed
// namespace, the moc output is included at the end, inside that same namespace.
class TstBitmapFont : public QObject
{
    Q_OBJECT

private slots:
    void emptyFont();
    void cutting();
    void sizeRefused_data();
    void sizeRefused();
    void loadBitmaps();
    void chartableLines_data();
    void chartableLines();
    void chartableKeepsLinesAndLastError();
    void duplicatesAndOrder();
    void loadChartable();
    void outTextWraps();
    void outTextOneLineAndGaps();
    void colours();
    void copies();
};

void TstBitmapFont::emptyFont()
{
    ZrBitmapFont font;
    // The static className() gives the bare name, while the meta object gives the one qualified
    // with the namespace; code that compares class names must know which of the two it holds.
    QCOMPARE(ZrBitmapFont::className(), QStringLiteral("ZrBitmapFont"));
    QCOMPARE(QString(font.metaObject()->className()), QStringLiteral("Zr::ZrBitmapFont"));
    QVERIFY(font.fontBitmap().isNull());
    QVERIFY(font.fontBitmaps().isEmpty());
    QCOMPARE(font.textColor(), QColor(0, 0, 0, 255));
    QCOMPARE(font.backgroundColor(), QColor(255, 255, 255, 255));
    QVERIFY(font.objectName().isEmpty());

    // Drawing with neither glyphs nor table must be harmless: all 4 * 4 = 16 pixels stay green.
    QImage destination = canvas(4, 4);
    font.outText(destination, 0, 0, QStringLiteral("A"), 0, 0);
    QCOMPARE(countPixels(destination, green), 16);
}

void TstBitmapFont::cutting()
{
    ZrBitmapFont font;
    QVERIFY(font.setBitmaps(fontImage(128, 1), 8, 10));
    QCOMPARE(font.fontBitmaps().size(), 128);
    // 33 % 8 = 1 and 33 / 8 = 4, so glyph 33 has its mark at (1, 4). A cut that was off by one
    // cell would have it at x = 0 or x = 2.
    QCOMPARE(font.fontBitmaps().at(33).pixel(33 % 8, 4), black);
    QCOMPARE(font.fontBitmaps().at(33).size(), QSize(8, 10));
    QCOMPARE(font.fontBitmap(), fontImage(128, 1));

    // A second call replaces the 128 glyphs instead of adding to them. The 2x2 sheet shows that
    // cells are numbered row by row: glyph 2, marked at (2, 0), is the first cell of the second
    // row.
    QVERIFY(font.setBitmaps(fontImage(2, 2), 8, 10));
    const QList<QImage> glyphs = font.fontBitmaps();
    QCOMPARE(glyphs.size(), 4);
    for (int k = 0; k < 4; ++k)
        QCOMPARE(glyphs.at(k).pixel(k, 0), black);

    // A null image is accepted as a way to empty the font: the call succeeds, the glyphs go and no
    // error is set.
    QVERIFY(font.setBitmaps(QImage(), 8, 10));
    QVERIFY(font.fontBitmaps().isEmpty());
    QVERIFY(!font.isThereError());
}

void TstBitmapFont::sizeRefused_data()
{
    QTest::addColumn<QImage>("image");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<QString>("message");
    // 1023 is one short of 128 * 8, so the last cell would be 7 pixels wide. The whole sheet is
    // refused rather than cut into the 127 cells that fit.
    QTest::newRow("1023x10") << fontImage(128, 1).copy(0, 0, 1023, 10) << 8 << 10
                             << "Font image size: 1023x10 does not fit font size: 8x10!";
    // The width of 16 fits two cells, so the height of 15 against 10 is the sole reason for the
    // refusal. QImage::copy fills the five rows beyond the source.
    QTest::newRow("height") << fontImage(2, 1).copy(0, 0, 16, 15) << 8 << 10
                            << "Font image size: 16x15 does not fit font size: 8x10!";
    // A cell width of zero has to be caught before it serves as a divisor.
    QTest::newRow("zero width cell") << fontImage(2, 1) << 0 << 10
                                     << "Font image size: 16x10 does not fit font size: 0x10!";
    // A remainder check alone would let this through, as 10 % -10 is 0 in C++; the sign needs a
    // check of its own.
    QTest::newRow("negative cell") << fontImage(2, 1) << 8 << -10
                                   << "Font image size: 16x10 does not fit font size: 8x-10!";
}

void TstBitmapFont::sizeRefused()
{
    QFETCH(QImage, image);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(QString, message);

    ZrBitmapFont font;
    // The font starts with three glyphs and a table entry, so that there is something a refused
    // call could destroy. The index 2 matters as well: value() gives 0 for a missing character, so
    // 0 would prove nothing.
    QVERIFY(font.setBitmaps(fontImage(3, 1), 8, 10));
    font.setChartable({QStringLiteral("A\t2")});
    QVERIFY(!font.setBitmaps(image, width, height));
    QCOMPARE(font.lastErrorStr(), message);
    QCOMPARE(font.fontBitmaps().size(), 3);
    QCOMPARE(font.fontBitmap(), fontImage(3, 1));
    QCOMPARE(font.chartables().value(QLatin1Char('A')), 2);
}

void TstBitmapFont::loadBitmaps()
{
    QVERIFY(fontImage(4, 1).save(QStringLiteral("font.bmp")));
    ZrBitmapFont font;
    QVERIFY(font.loadBitmaps(QStringLiteral("font.bmp"), 8, 10));
    QCOMPARE(font.fontBitmaps().size(), 4);

    QVERIFY(!font.loadBitmaps(QStringLiteral("nofont.bmp"), 8, 10));
    // The start of the message is compared and whatever follows it is left open; the full text is
    // printed when the check fails.
    QVERIFY2(font.lastErrorStr().startsWith(
                 QStringLiteral("Couldn't load font bitmap file: 'nofont.bmp'! Couldn't open file: "
                                "'nofont.bmp'!")),
             qPrintable(font.lastErrorStr()));
    // The four glyphs come from the successful load above; a failed load leaves them alone.
    QCOMPARE(font.fontBitmaps().size(), 4);

    // This file can be opened but not decoded, which takes another path than the missing file and
    // gives another reason in the message.
    writeText(QStringLiteral("broken.png"), "not a picture");
    QVERIFY(!font.loadBitmaps(QStringLiteral("broken.png"), 8, 10));
    QCOMPARE(font.lastErrorStr(), QStringLiteral("Couldn't load font bitmap file: 'broken.png'! "
                                                 "Unsupported image format!"));

    // The picture loads well, but 24 is no multiple of 10. The error is then the bare size message
    // that setBitmaps gives, without the prefix about the file.
    QVERIFY(fontImage(3, 1).save(QStringLiteral("odd.png")));
    QVERIFY(!font.loadBitmaps(QStringLiteral("odd.png"), 10, 10));
    QCOMPARE(font.lastErrorStr(),
             QStringLiteral("Font image size: 24x10 does not fit font size: 10x10!"));
}

void TstBitmapFont::chartableLines_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("mapped");
    QTest::addColumn<int>("index");

    // Shared by the rows whose line does not split into exactly two non-empty-first parts. An
    // empty "mapped" column means that the table must stay empty, and -1 then merely fills the
    // index column.
    const QString parts = QStringLiteral("Invalid line: 1! The line must be contain 2 parts: "
                                         "UTF-8 character and Bitmap index separated by tab");
    QTest::newRow("valid") << "A\t2" << "" << "A" << 2;
    // The space is a character like any other, so a line must not be trimmed before it is split.
    QTest::newRow("space") << " \t0" << "" << " " << 0;
    QTest::newRow("first character only") << "xyz\t1" << "" << "x" << 1;
    QTest::newRow("empty line") << "" << parts << "" << -1;
    QTest::newRow("two tabs") << "A\t1\t2" << parts << "" << -1;
    QTest::newRow("no character") << "\t1" << parts << "" << -1;
    // A tab as the character gives three parts, "", "" and "1", so the format has no way to map a
    // tab.
    QTest::newRow("tab cannot be mapped") << "\t\t1" << parts << "" << -1;
    // Here the split gives two parts, so the line passes the first check and fails at the second,
    // where the empty text is not an integer.
    QTest::newRow("no index") << "A\t"
                              << "Invalid line: 1! The Bitmap index: '' must be a valid integer value"
                              << "" << -1;
    QTest::newRow("not a number") << "A\tx1"
                                  << "Invalid line: 1! The Bitmap index: 'x1' must be a valid integer value"
                                  << "" << -1;
    // The sheet has four glyphs, hence the range 0-3. The sign is parsed as part of the number, so
    // -1 fails the range check and not the integer check.
    QTest::newRow("negative") << "A\t-1" << "Invalid index: -1 in line: 1! The index must be 0-3"
                              << "" << -1;
    QTest::newRow("beyond the glyphs") << "A\t4" << "Invalid index: 4 in line: 1! The index must be 0-3"
                                       << "" << -1;
}

void TstBitmapFont::chartableLines()
{
    QFETCH(QString, line);
    QFETCH(QString, error);
    QFETCH(QString, mapped);
    QFETCH(int, index);

    ZrBitmapFont font;
    QVERIFY(font.setBitmaps(fontImage(4, 1), 8, 10));
    // setChartable returns true even when the line is bad; the error text alone tells that it was
    // skipped. The raw line is kept in chartable() either way.
    QVERIFY(font.setChartable({line}));
    QCOMPARE(font.lastErrorStr(), error);
    QCOMPARE(font.chartable(), QList<QString>{line});
    if (mapped.isEmpty()) {
        QVERIFY(font.chartables().isEmpty());
    } else {
        QCOMPARE(font.chartables().size(), 1);
        // The default of -1 keeps a missing entry apart from one that maps to glyph 0.
        QCOMPARE(font.chartables().value(mapped.at(0), -1), index);
    }
}

void TstBitmapFont::chartableKeepsLinesAndLastError()
{
    ZrBitmapFont empty;
    QVERIFY(empty.setChartable({QStringLiteral("A\t0")}));
    // The upper bound in the message is the glyph count minus one, which is -1 without glyphs;
    // hence the odd looking "0--1". No index can be valid before bitmaps are set.
    QCOMPARE(empty.lastErrorStr(),
             QStringLiteral("Invalid index: 0 in line: 1! The index must be 0--1"));

    ZrBitmapFont font;
    QVERIFY(font.setBitmaps(fontImage(4, 1), 8, 10));
    const QList<QString> lines = {QStringLiteral("A\t1"), QString(), QStringLiteral("B\t9"),
                                  QStringLiteral("C\t3")};
    QVERIFY(font.setChartable(lines));
    QCOMPARE(font.chartable(), lines);
    QCOMPARE(font.chartables().size(), 2);
    QCOMPARE(font.lastErrorStr(),
             QStringLiteral("Invalid index: 9 in line: 3! The index must be 0-3"));

    // Successful calls never clear the error; new glyphs empty the table.
    QVERIFY(font.setChartable({QStringLiteral("D\t0")}));
    QVERIFY(font.isThereError());
    // Index 0 would still fit the new sheet of two glyphs, yet the entry goes: the table is
    // dropped whole, together with its raw lines, and has to be set again.
    QVERIFY(font.setBitmaps(fontImage(2, 1), 8, 10));
    QVERIFY(font.chartables().isEmpty());
    QVERIFY(font.chartable().isEmpty());
}

void TstBitmapFont::duplicatesAndOrder()
{
    // Declared before the font, so it is destroyed after it and the pointer handed to setLogger
    // stays valid for the font's whole life.
    RecordingLogger logger;
    ZrBitmapFont font;
    font.setLogger(&logger);
    QVERIFY(font.setBitmaps(fontImage(4, 1), 8, 10));
    QVERIFY(font.setChartable({QStringLiteral("A\t1"), QStringLiteral("A\t3"),
                               QStringLiteral("A\t2")}));
    // The last line wins: the index goes from 1 to 3 to 2. A repeat is a warning and does not
    // count as an error.
    QCOMPARE(font.chartables().value(QLatin1Char('A')), 2);
    QVERIFY(!font.isThereError());

    // Each repeat is a warning naming the index the character had so far.
    const QList<RecordingLogger::Entry> warnings = logger.entries();
    QCOMPARE(warnings.size(), 2);
    QCOMPARE(warnings.at(0).type, QtWarningMsg);
    QCOMPARE(warnings.at(0).message,
             QStringLiteral("The character: 'A' in line: 2 is already exist in chartable with "
                            "index: 1!"));
    QCOMPARE(warnings.at(1).message,
             QStringLiteral("The character: 'A' in line: 3 is already exist in chartable with "
                            "index: 3!"));

    // Every bad line is logged as critical; the last error keeps the last one.
    QVERIFY(font.setChartable({QStringLiteral("B"), QStringLiteral("B\tx"),
                               QStringLiteral("B\t0")}));
    // Skips the two warnings from the first table. The valid third line, B to 0, logs nothing, so
    // two entries remain for three lines.
    const QList<RecordingLogger::Entry> entries = logger.entries().mid(2);
    QCOMPARE(entries.size(), 2);
    QCOMPARE(entries.at(0).type, QtCriticalMsg);
    QVERIFY(entries.at(0).message.startsWith(QStringLiteral("Invalid line: 1! The line must")));
    QCOMPARE(entries.at(1).type, QtCriticalMsg);
    QCOMPARE(entries.at(1).message, font.lastErrorStr());
    QVERIFY(entries.at(1).message.startsWith(QStringLiteral("Invalid line: 2! The Bitmap index")));
}

void TstBitmapFont::loadChartable()
{
    // Mixes both kinds of line end. The bytes c3 a9 are the UTF-8 form of U+00E9, so decoding them
    // as Latin-1 would give two characters and map the wrong one.
    writeText(QStringLiteral("table.txt"), "A\t0\r\n\xc3\xa9\t1\r\n \t2\n");
    ZrBitmapFont font;
    QVERIFY(font.setBitmaps(fontImage(4, 1), 8, 10));
    QVERIFY(font.loadChartable(QStringLiteral("table.txt")));
    const QMap<QChar, int> table = font.chartables();
    QCOMPARE(table.size(), 3);
    QCOMPARE(table.value(QChar(0x00E9)), 1);
    QCOMPARE(table.value(QLatin1Char(' ')), 2);
    // The carriage return belongs to the line end and must not stay in the stored line.
    QCOMPARE(font.chartable().first(), QStringLiteral("A\t0"));

    QVERIFY(!font.loadChartable(QStringLiteral("missing.txt")));
    QCOMPARE(font.lastErrorStr(), QStringLiteral("Couldn't load chartable file: 'missing.txt'!"));
    // The table taken before the failed load still matches, so a missing file costs no entries.
    QCOMPARE(font.chartables(), table);
}

void TstBitmapFont::outTextWraps()
{
    ZrBitmapFont font;
    QVERIFY(font.setBitmaps(fontImage(4, 1), 8, 10));
    QVERIFY(font.setChartable({QStringLiteral("A\t0")}));
    // With a background alpha of 0 the white of the cells is not painted, so each glyph leaves one
    // black pixel and the rest stays green.
    font.setTransparent(0);

    // Glyph 0 has its one black pixel at its top-left corner.
    QImage destination = canvas(3 + 12 * 8 + 8, 5 + 20 * 10 + 10);
    font.outText(destination, 3, 5, QString(300, QLatin1Char('A')), 12, 19);
    // 12 columns by 19 rows hold 228 glyphs; the other 72 of the 300 characters are dropped. The
    // canvas has room for one more column and one more row, so a glyph too many would be counted
    // and not clipped away.
    QCOMPARE(countPixels(destination, black), 228);
    QCOMPARE(destination.pixel(3 + 11 * 8, 5), black);
    // The 13th character starts the second row, back at the left edge and 10 pixels down.
    QCOMPARE(destination.pixel(3, 5 + 10), black);
    QCOMPARE(destination.pixel(3 + 11 * 8, 5 + 18 * 10), black);
    // Rows 0 to 18 are in use, so the place of a 20th row must be untouched.
    QCOMPARE(destination.pixel(3, 5 + 19 * 10), green);
    QCOMPARE(countPixels(destination, black) + countPixels(destination, green),
             destination.width() * destination.height());
}

void TstBitmapFont::outTextOneLineAndGaps()
{
    ZrBitmapFont font;
    QVERIFY(font.setBitmaps(fontImage(4, 1), 8, 10));
    QVERIFY(font.setChartable({QStringLiteral("A\t0"), QStringLiteral("B\t1")}));

    // Opaque glyphs: a drawn cell is white with one black pixel; "?" has no entry.
    QImage destination = canvas(40, 12);
    // With 0 columns the text does not wrap. The five characters take cells at x = 0, 8, 16, 24
    // and 32: the unmapped "?" and the newline draw nothing but still move the position on by a
    // cell, so a newline does not start a new row.
    font.outText(destination, 0, 1, QStringLiteral("A?B\nA"), 0, 1);
    QCOMPARE(destination.pixel(0, 1), black);
    QCOMPARE(destination.pixel(1, 1), white);
    QCOMPARE(destination.pixel(8, 1), green);
    QCOMPARE(destination.pixel(15, 10), green);
    // B is the third character, at x = 16, and glyph 1 has its mark one pixel further right.
    QCOMPARE(destination.pixel(17, 1), black);
    QCOMPARE(destination.pixel(24, 1), green);
    QCOMPARE(destination.pixel(32, 1), black);
    // The text covers y = 1 to 10, so the rows above and below it keep the canvas colour.
    QCOMPARE(destination.pixel(0, 0), green);
    QCOMPARE(destination.pixel(0, 11), green);

    // Drawing beyond the destination is clipped.
    font.outText(destination, 36, 8, QStringLiteral("AAAA"), 0, 0);
    // 4 by 4 pixels of the first glyph still fit the 40x12 canvas, its mark among them; the three
    // glyphs after it lie wholly outside.
    QCOMPARE(destination.pixel(36, 8), black);
}

void TstBitmapFont::colours()
{
    ZrBitmapFont font;
    QVERIFY(font.setBitmaps(fontImage(2, 1), 8, 10));
    const QRgb red = qRgb(255, 0, 0);

    font.setTextColor(QColor(0, 0, 0));
    // The sheet is RGB32, but the glyphs have to be ARGB32, or the alpha of the colours set below
    // would be lost.
    QCOMPARE(font.fontBitmaps().at(0).format(), QImage::Format_ARGB32);
    QCOMPARE(font.fontBitmaps().at(0).pixel(0, 0), black);

    font.setTextColor(QColor(red));
    QCOMPARE(font.textColor(), QColor(red));
    QCOMPARE(font.fontBitmaps().at(0).pixel(0, 0), red);
    QCOMPARE(font.fontBitmaps().at(1).pixel(1, 0), red);
    // Recolouring works on the cut glyphs; the sheet returned by fontBitmap() keeps its black.
    QCOMPARE(font.fontBitmap().pixel(0, 0), black);

    font.setTransparent(0);
    // setTransparent changes just the alpha of the background: white stays white, with alpha 0.
    QCOMPARE(font.backgroundColor(), QColor(255, 255, 255, 0));
    QCOMPARE(font.fontBitmaps().at(0).pixel(1, 0), qRgba(255, 255, 255, 0));

    // The first call has no entry for "x"; the table is set afterwards, and drawing again at the
    // same place paints the glyph. Its background is transparent, so green shows through at (5,
    // 5).
    QImage destination = canvas(8, 10);
    font.outText(destination, 0, 0, QStringLiteral("x"), 0, 0);
    font.setChartable({QStringLiteral("x\t0")});
    font.outText(destination, 0, 0, QStringLiteral("x"), 0, 0);
    QCOMPARE(destination.pixel(0, 0), red);
    QCOMPARE(destination.pixel(5, 5), green);

    // The transparent pixels now equal the stored background in all four channels.
    font.setBackgroundColor(QColor(0, 0, 255, 200));
    QCOMPARE(font.fontBitmaps().at(0).pixel(1, 0), qRgba(0, 0, 255, 200));
    QCOMPARE(font.backgroundColor(), QColor(0, 0, 255, 200));

    // Text and background made equal are treated alike afterwards.
    font.setTextColor(QColor(0, 0, 255, 200));
    // Recolouring replaces pixels that equal the old colour, so once text and background share (0,
    // 0, 255, 200), this call turns both into (9, 9, 9) and the glyph's shape is gone for good.
    // New bitmaps are needed to get it back.
    font.setTextColor(QColor(9, 9, 9));
    QCOMPARE(font.fontBitmaps().at(0).pixel(0, 0), qRgb(9, 9, 9));
    QCOMPARE(font.fontBitmaps().at(0).pixel(1, 0), qRgb(9, 9, 9));

    // The alpha was 200 before. 256 ends as 0, which is what eight bits keep of it, so callers
    // have to stay within 0 to 255.
    font.setTransparent(256);
    QCOMPARE(font.backgroundColor().alpha(), 0);
}

void TstBitmapFont::copies()
{
    QObject owner;
    // Given a parent, a name, an object name and, through the line "bad", an error, so that the
    // checks below can tell which of these a copy takes over. The owner deletes it.
    auto* source = new ZrBitmapFont(QStringLiteral("copiedFont"), &owner);
    source->setObjectName(QStringLiteral("fontObject"));
    QVERIFY(source->setBitmaps(fontImage(4, 1), 8, 10));
    source->setChartable({QStringLiteral("A\t3"), QStringLiteral("bad")});
    source->setTextColor(Qt::red);

    {
        // Copy construction takes the glyphs, the table and the colours, while identity stays
        // behind: the copy has another name, no parent, no object name and no error.
        const ZrBitmapFont copy(*source);
        QVERIFY(copy.name() != source->name());
        QVERIFY(copy.parent() == nullptr);
        QVERIFY(copy.objectName().isEmpty());
        QVERIFY(!copy.isThereError());
        QCOMPARE(copy.fontBitmap(), source->fontBitmap());
        QCOMPARE(copy.fontBitmaps(), source->fontBitmaps());
        QCOMPARE(copy.chartable(), source->chartable());
        QCOMPARE(copy.chartables(), source->chartables());
        QCOMPARE(copy.textColor(), QColor(Qt::red));
    }

    ZrBitmapFont target(QStringLiteral("target"));
    // A 5x5 image does not fit 8x10 cells, which leaves an error in the target. Assignment must
    // keep this error and not bring the one of the source.
    target.setBitmaps(QImage(5, 5, QImage::Format_RGB32), 8, 10);
    const QString error = target.lastErrorStr();
    target = *source;
    QCOMPARE(target.name(), QStringLiteral("target"));
    QCOMPARE(target.lastErrorStr(), error);
    QVERIFY(target.parent() == nullptr);
    // Here assignment differs from copy construction: the object name is taken over, while name()
    // and the parent stay those of the target.
    QCOMPARE(target.objectName(), QStringLiteral("fontObject"));
    QCOMPARE(target.fontBitmaps(), source->fontBitmaps());
    QCOMPARE(target.chartables().value(QLatin1Char('A')), 3);
    QCOMPARE(target.textColor(), QColor(Qt::red));

    const ZrBitmapFont& itself = target;
    // Assigning a font to itself must keep its data; an assignment that cleared the target before
    // reading the source would end up empty.
    target = itself;
    QCOMPARE(target.chartable(), source->chartable());
}

#include "tst_bitmapfont.moc"

} // namespace

QTEST_MAIN(TstBitmapFont)
