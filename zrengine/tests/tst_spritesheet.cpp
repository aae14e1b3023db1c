/*
 * Moves characters between a sprite pool and images in both directions and compares the results
 * with sizes and pixels worked out beforehand. init() builds a fresh pool for each test, holding
 * "Guy" with three 16x24 Walk frames and one 8x8 Jump frame. A sheet has one row per movement with
 * its frames side by side, and a descriptor tells an import how to cut it; the list overloads take
 * the frames one by one in the same order. Further tests cover cells outside the sheet, limits on
 * size and count, and which characters remain after a refused or failed import.
 */
#include "testutil.h"
#include "zrsprite.h"
#include "zrspritedesc.h"
#include "zrspritespool.h"

#include <QImageReader>
#include <QTest>

#include <memory>

namespace {

using namespace Zr;

// Has alpha 0. An exported sheet shows this colour with alpha 255, and an import gives matching
// pixels the descriptor's alpha again.
const QColor kMagenta(255, 0, 255, 0);

ZrSpriteDesc parsed(const QString& text)
{
    ZrSpriteDesc desc;
    desc.deserialize(text);
    return desc;
}

// A frame with a stripe per row so that a shifted or swapped frame shows: the background
// is the colour, the top-left pixel transparent magenta, pixel (1, 0) half transparent.
QImage patternFrame(int width, int height, const QColor& color)
{
    QImage frame = filledFrame(width, height, color);
    // Red is x * 10 in the last row, so a pixel there tells its column: 3 gives 30, 19 gives 190.
    // Widths above 26 would exceed 255.
    for (int x = 0; x < width; ++x)
        frame.setPixel(x, height - 1, qRgb(x * 10, 0, 0));
    frame.setPixel(0, 0, qRgba(255, 0, 255, 255));
    frame.setPixel(1, 0, qRgba(10, 20, 30, 100));
    return frame;
}

class TestSpriteSheet : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void sheetLayout();
    void sheetOfWiderLaterRowsAndManyMovements();
    void sheetBeyondImageLimitIsRefused();
    void sheetRoundTrip();
    void descriptorExport();
    void descriptorOfFramelessCharacter();
    void sheetImportOfEmptyAndShortRows();
    void sheetImportOfFarCells_data();
    void sheetImportOfFarCells();
    void sheetImportOfPartlyCoveredCell();
    void sheetImportOverBudget_data();
    void sheetImportOverBudget();
    void frameListImport();
    void frameListImportAppliesDescriptorTransparency();
    void frameListImportFailureRemovesCharacter_data();
    void frameListImportFailureRemovesCharacter();
    void importRefusals();
    void exportOfMissingCharacter();

private:
    // Rebuilt by init(), which destroys the previous pool with its characters, so a ZrSprite
    // pointer is good for one test only.
    std::unique_ptr<ZrSpritesPool> m_pool;
};

// Qt Test calls this before each test function and each data row, so no test sees pool changes
// made by another.
void TestSpriteSheet::init()
{
    m_pool = std::make_unique<ZrSpritesPool>();
    ZrSprite* guy = m_pool->addCharacter(QStringLiteral("Guy"), false);
    guy->setTransparentColor(kMagenta);
    for (const QColor& color : {QColor(Qt::red), QColor(Qt::green), QColor(Qt::blue)})
        guy->addMovementFrame(QStringLiteral("Walk"), patternFrame(16, 24, color));
    guy->addMovementFrame(QStringLiteral("Jump"), patternFrame(8, 8, Qt::yellow));
}

// Three 16x24 frames above one 8x8 frame: worked out by hand.
void TestSpriteSheet::sheetLayout()
{
    QImage sheet;
    QVERIFY(m_pool->exportSprite(QStringLiteral("Guy"), sheet));
    // The width is that of the widest row, 3 * 16 = 48 against 8; the height is the sum of the
    // rows, 24 + 8 = 32.
    QCOMPARE(sheet.size(), QSize(48, 32));
    QCOMPARE(sheet.format(), QImage::Format_ARGB32);

    const QRgb opaqueMagenta = qRgba(255, 0, 255, 255);
    QCOMPARE(sheet.pixel(0, 0), opaqueMagenta);
    // The half-transparent pixel of patternFrame() is not blended: the sheet has the plain
    // transparent colour in its place.
    QCOMPARE(sheet.pixel(1, 0), opaqueMagenta);
    QCOMPARE(sheet.pixel(5, 5), QColor(Qt::red).rgba());
    // Counted from 0, frame n starts at n * 16, so 21 is column 5 of the second frame and 37 is
    // column 5 of the third.
    QCOMPARE(sheet.pixel(21, 5), QColor(Qt::green).rgba());
    QCOMPARE(sheet.pixel(37, 5), QColor(Qt::blue).rgba());
    QCOMPARE(sheet.pixel(16 + 3, 23), qRgb(30, 0, 0));
    QCOMPARE(sheet.pixel(32, 0), opaqueMagenta);
    // The Jump row starts at y = 24, so this is pixel (3, 4) of its frame, and (7, 31) is its last
    // pixel, with red 70.
    QCOMPARE(sheet.pixel(3, 28), QColor(Qt::yellow).rgba());
    QCOMPARE(sheet.pixel(7, 31), qRgb(70, 0, 0));
    // No frame covers the rest of the second row: it holds the transparent colour.
    for (int y = 24; y < 32; ++y) {
        for (int x = 8; x < 48; ++x)
            QCOMPARE(sheet.pixel(x, y), opaqueMagenta);
    }
}

// The four Run frames of 20 make 80 pixels, wider than the 48 of Walk, so the sheet width cannot
// be taken from the first row. The 300 one-pixel movements add a row each.
void TestSpriteSheet::sheetOfWiderLaterRowsAndManyMovements()
{
    ZrSprite* guy = m_pool->character(QStringLiteral("Guy"));
    for (int i = 0; i < 4; ++i)
        guy->addMovementFrame(QStringLiteral("Run"), patternFrame(20, 4, Qt::cyan));
    for (int i = 0; i < 300; ++i)
        guy->addMovementFrame(QStringLiteral("M%1").arg(i), filledFrame(1, 1, QColor(i % 256, 1, 2)));

    QImage sheet;
    QVERIFY(m_pool->exportSprite(QStringLiteral("Guy"), sheet));
    QCOMPARE(sheet.size(), QSize(80, 24 + 8 + 4 + 300));
    QCOMPARE(sheet.pixel(37, 5), QColor(Qt::blue).rgba());
    QCOMPARE(sheet.pixel(60, 0), qRgba(255, 0, 255, 255));
    QCOMPARE(sheet.pixel(50, 30), qRgba(255, 0, 255, 255));
    // Run covers y 32 to 35. Column 65 lies in its fourth frame, which starts at 60, and column 79
    // is that frame's last, so red is 19 * 10 = 190.
    QCOMPARE(sheet.pixel(65, 34), QColor(Qt::cyan).rgba());
    QCOMPARE(sheet.pixel(79, 35), qRgb(190, 0, 0));
    QCOMPARE(sheet.pixel(0, 36 + 299), qRgb(299 % 256, 1, 2));
    QCOMPARE(sheet.pixel(1, 36 + 299), qRgba(255, 0, 255, 255));
}

void TestSpriteSheet::sheetBeyondImageLimitIsRefused()
{
    // Two 512x512 frames side by side take 2 MiB.
    ZrSprite* big = m_pool->addCharacter(QStringLiteral("Big"), false);
    big->addMovementFrame(QStringLiteral("Walk"), filledFrame(512, 512, Qt::red));
    big->addMovementFrame(QStringLiteral("Walk"), filledFrame(512, 512, Qt::red));
    // The limit is in MiB and holds for the whole process. It is put back before the first check,
    // because a failing QVERIFY leaves the function at once and later tests would run with 1 MiB.
    const int limit = QImageReader::allocationLimit();
    QImageReader::setAllocationLimit(1);
    // Starts as a real image to show that a refused export resets it to null.
    QImage sheet(1, 1, QImage::Format_ARGB32);
    const bool exported = m_pool->exportSprite(QStringLiteral("Big"), sheet);
    QImageReader::setAllocationLimit(limit);

    QVERIFY(!exported);
    QVERIFY(sheet.isNull());
    QCOMPARE(m_pool->lastErrorStr(),
             QStringLiteral("Couldn't allocate sprite sheet 1024x512 for Sprite: 'Big'!"));
    QVERIFY(m_pool->exportSprite(QStringLiteral("Big"), sheet));
    QCOMPARE(sheet.size(), QSize(1024, 512));
}

void TestSpriteSheet::sheetRoundTrip()
{
    const QString descText = m_pool->exportSpriteDescriptor(QStringLiteral("Guy")).serialize();
    QImage sheet;
    QVERIFY(m_pool->exportSprite(QStringLiteral("Guy"), sheet));
    QVERIFY(sheet.save(QStringLiteral("sheet.png")));

    ZrSpritesPool target;
    QVERIFY(target.importSprite(parsed(descText), QImage(QStringLiteral("sheet.png")), QString()));
    ZrSprite* imported = target.character(QStringLiteral("Guy"));
    QVERIFY(imported);
    QCOMPARE(imported->movementNames(), (QList<QString>{"Walk", "Jump"}));
    QCOMPARE(imported->transparentColor().rgba(), kMagenta.rgba());

    QList<QImage> before;
    QList<QImage> after;
    QVERIFY(m_pool->exportSprite(QStringLiteral("Guy"), before));
    QVERIFY(target.exportSprite(QStringLiteral("Guy"), after));
    QCOMPARE(after.size(), before.size());
    for (int i = 0; i < before.size(); ++i) {
        // Only the half-transparent pixel changes: it comes back as the transparent colour.
        QImage expected = before.at(i);
        QCOMPARE(expected.pixel(0, 0), kMagenta.rgba());
        expected.setPixel(1, 0, kMagenta.rgba());
        const QString difference = imageDifference(after.at(i), expected);
        QVERIFY2(difference.isEmpty(), qPrintable(QStringLiteral("frame %1: %2")
                                                      .arg(QString::number(i), difference)));
    }
}

void TestSpriteSheet::descriptorExport()
{
    const ZrSpriteDesc desc = m_pool->exportSpriteDescriptor(QStringLiteral("Guy"));
    QVERIFY(desc.isValid());
    QCOMPARE(desc.serialize(), QStringLiteral("Guy;255,0,255,0;Walk,16,24,3;Jump,8,8,1"));

    // movement() gives access to the stored list, so clear() empties the pool's own frames. A
    // movement without frames is left out of the descriptor, and the sheet shrinks to the 8x8 Jump
    // row.
    m_pool->character(QStringLiteral("Guy"))->movement(QStringLiteral("Walk")).clear();
    QCOMPARE(m_pool->exportSpriteDescriptor(QStringLiteral("Guy")).serialize(),
             QStringLiteral("Guy;255,0,255,0;Jump,8,8,1"));
    QImage sheet;
    QVERIFY(m_pool->exportSprite(QStringLiteral("Guy"), sheet));
    QCOMPARE(sheet.size(), QSize(8, 8));
}

// A character without frames exports a valid descriptor of two parts, name and colour. The parser
// asks for three, so this text cannot be read back.
void TestSpriteSheet::descriptorOfFramelessCharacter()
{
    m_pool->addCharacter(QStringLiteral("Ghost"), false);
    const ZrSpriteDesc desc = m_pool->exportSpriteDescriptor(QStringLiteral("Ghost"));
    QVERIFY(desc.isValid());
    QVERIFY(desc.movements().isEmpty());
    QCOMPARE(desc.serialize(), QStringLiteral("Ghost;255,255,255,0"));

    ZrSpriteDesc reread;
    reread.deserialize(desc.serialize());
    QVERIFY(!reread.isValid());

    QImage sheet(4, 4, QImage::Format_RGB32);
    // Success with a null image: callers have to test isNull() as well as the result.
    QVERIFY(m_pool->exportSprite(QStringLiteral("Ghost"), sheet));
    QVERIFY(sheet.isNull());
}

// A row without frames still takes its height; cells beyond the sheet come out transparent.
void TestSpriteSheet::sheetImportOfEmptyAndShortRows()
{
    // With the descriptor below, A takes y 0 to 1, Z takes 2 to 4 without frames, and B is at y =
    // 5.
    QImage sheet(4, 6, QImage::Format_RGB32);
    sheet.fill(Qt::black);
    sheet.setPixel(0, 0, qRgb(255, 0, 255));
    // Column 1 is the second pixel of B's first frame and column 3 that of its second. The third
    // frame would start at x = 4, just past the sheet.
    sheet.setPixel(1, 5, qRgb(1, 2, 3));
    sheet.setPixel(3, 5, qRgb(4, 5, 6));

    QVERIFY(m_pool->importSprite(parsed(QStringLiteral("Bat;255,0,255,0;A,2,2,1;Z,2,3,0;B,2,1,3")),
                                 sheet, QString()));
    ZrSprite* bat = m_pool->character(QStringLiteral("Bat"));
    // Z has a count of 0, so no movement is made for it, though its height moved B down.
    QCOMPARE(bat->movementNames(), (QList<QString>{"A", "B"}));
    QCOMPARE(bat->movement(QStringLiteral("A")).first().pixel(0, 0), qRgba(255, 0, 255, 0));
    const QList<QImage>& b = bat->movement(QStringLiteral("B"));
    QCOMPARE(b.size(), 3);
    QCOMPARE(b.at(0).pixel(1, 0), qRgb(1, 2, 3));
    QCOMPARE(b.at(1).pixel(1, 0), qRgb(4, 5, 6));
    QCOMPARE(b.at(2).size(), QSize(2, 1));
    // Pixels outside the sheet are all zero, not the descriptor's magenta.
    QCOMPARE(b.at(2).pixel(0, 0), qRgba(0, 0, 0, 0));
    QCOMPARE(b.at(2).pixel(1, 0), qRgba(0, 0, 0, 0));
    QCOMPARE(m_pool->characterNames(), (QList<QString>{"Guy", "Bat"}));
}

// Cell positions are sums of descriptor sizes and may lie far beyond int; such cells are
// outside the sheet and come out transparent (or null where the size itself is no image).
void TestSpriteSheet::sheetImportOfFarCells_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("frames");
    QTest::addColumn<QSize>("lastSize");

    // M starts at y = 2 * 2000000000 = 4000000000, above the int maximum 2147483647. A and B have
    // no frames, so they cost nothing against the pixel limit.
    QTest::newRow("rows below int")
        << "Far;0,0,0,0;A,1,2000000000,0;B,1,2000000000,0;M,1,1,1" << 1 << QSize(1, 1);
    QTest::newRow("rows above int")
        << "Far;0,0,0,0;A,1,-2000000000,0;B,1,-2000000000,0;M,1,1,1" << 1 << QSize(1, 1);
    // The third cell starts at x = -4000000000. A negative width makes no image, but the three
    // frames are still counted.
    QTest::newRow("cells left of int") << "Far;0,0,0,0;M,-2000000000,1,3" << 3 << QSize(0, 0);
}

void TestSpriteSheet::sheetImportOfFarCells()
{
    QFETCH(QString, text);
    QFETCH(int, frames);
    QFETCH(QSize, lastSize);

    QVERIFY(m_pool->importSprite(parsed(text), filledFrame(2, 2, Qt::red), QString()));
    const QList<QImage>& imported =
        m_pool->character(QStringLiteral("Far"))->movement(QStringLiteral("M"));
    QCOMPARE(imported.size(), frames);
    const QImage& last = imported.last();
    QCOMPARE(last.size(), lastSize);
    if (!last.isNull())
        QCOMPARE(last.pixel(0, 0), qRgba(0, 0, 0, 0));
}

void TestSpriteSheet::sheetImportOverBudget_data()
{
    QTest::addColumn<QString>("text");

    // These frames have no pixels, so only the limit on the frame count stops them.
    QTest::newRow("endless empty frames") << "Big;0,0,0,0;M,0,1,2000000000";
    QTest::newRow("endless small frames") << "Big;0,0,0,0;M,1,1,2000000000";
    // One frame of 10000000000 pixels, a product that does not fit into 32 bits.
    QTest::newRow("one huge frame") << "Big;0,0,0,0;M,100000,100000,1";
    QTest::newRow("frames past the int range") << "Big;0,0,0,0;M,2000000000,1,3";
    // Each 4096x4096 frame has 16777216 pixels. A alone takes 50331648 and stays below the limit,
    // B brings the sum to 83886080, so the limit of 67108864 covers all movements together.
    QTest::newRow("huge in sum") << "Big;0,0,0,0;A,4096,4096,3;B,4096,4096,2";
}

// A descriptor is outside input: its frame count must not be able to exhaust memory.
void TestSpriteSheet::sheetImportOverBudget()
{
    QFETCH(QString, text);

    QVERIFY(!m_pool->importSprite(parsed(text), filledFrame(2, 2, Qt::red), QString()));
    QCOMPARE(m_pool->lastErrorStr(),
             QStringLiteral("Sprite descriptor asks for too many frames! At most 65536 frames and "
                            "67108864 pixels are allowed."));
    QVERIFY(!m_pool->isExist(QStringLiteral("Big")));

    // Refused before the pool changes: a character of the same name survives.
    ZrSprite* guy = m_pool->character(QStringLiteral("Guy"));
    QVERIFY(!m_pool->importSprite(parsed(text), filledFrame(2, 2, Qt::red), QStringLiteral("Guy")));
    QVERIFY(m_pool->character(QStringLiteral("Guy")) == guy);
}

void TestSpriteSheet::sheetImportOfPartlyCoveredCell()
{
    QVERIFY(m_pool->importSprite(parsed(QStringLiteral("Part;0,0,0,0;M,2,2,1")),
                                 filledFrame(1, 1, Qt::red), QString()));
    const QImage& frame = m_pool->character(QStringLiteral("Part"))->movement(QStringLiteral("M")).first();
    QCOMPARE(frame.pixel(0, 0), QColor(Qt::red).rgba());
    QCOMPARE(frame.pixel(1, 1), qRgba(0, 0, 0, 0));
}

void TestSpriteSheet::frameListImport()
{
    QList<QImage> frames;
    QVERIFY(m_pool->exportSprite(QStringLiteral("Guy"), frames));
    QCOMPARE(frames.size(), 4);
    // One frame more than the descriptor asks for. Surplus frames are ignored; too few are an
    // error.
    frames.append(filledFrame(3, 3, Qt::white));

    const ZrSpriteDesc desc = m_pool->exportSpriteDescriptor(QStringLiteral("Guy"));
    QVERIFY(m_pool->importSprite(desc, frames, QStringLiteral("Copy")));
    QList<QImage> copied;
    QVERIFY(m_pool->exportSprite(QStringLiteral("Copy"), copied));
    QCOMPARE(copied.size(), 4);
    for (int i = 0; i < 4; ++i)
        QVERIFY(imageDifference(copied.at(i), frames.at(i)).isEmpty());
    QCOMPARE(m_pool->characterNames(), (QList<QString>{"Guy", "Copy"}));
}

// Opaque frames, as a TVC sprite binary decodes them, get the descriptor's alpha on import;
// the character it replaces keeps its place in the pool.
void TestSpriteSheet::frameListImportAppliesDescriptorTransparency()
{
    m_pool->addCharacter(QStringLiteral("Bat"), false);
    QImage frame = filledFrame(2, 1, Qt::black);
    frame.setPixel(1, 0, qRgba(255, 0, 255, 255));

    // Alpha 40 is neither 0 nor 255, so the value in the result can only come from the descriptor.
    const ZrSpriteDesc desc = parsed(QStringLiteral("Bat;255,0,255,40;Fly,2,1,2"));
    QVERIFY(m_pool->importSprite(desc, QList<QImage>{frame, frame}, QString()));
    QCOMPARE(m_pool->characterNames(), (QList<QString>{"Guy", "Bat"}));
    ZrSprite* bat = m_pool->character(QStringLiteral("Bat"));
    QCOMPARE(bat->transparentColor().rgba(), qRgba(255, 0, 255, 40));
    for (const QImage& imported : bat->movement(QStringLiteral("Fly"))) {
        QCOMPARE(imported.pixel(0, 0), qRgba(0, 0, 0, 255));
        QCOMPARE(imported.pixel(1, 0), qRgba(255, 0, 255, 40));
    }
}

// dropped frames are cut from the end of the four exported ones; thirdSize is given to frame 2,
// where 16x24 is the right size for Walk.
void TestSpriteSheet::frameListImportFailureRemovesCharacter_data()
{
    QTest::addColumn<int>("dropped");
    QTest::addColumn<QSize>("thirdSize");
    QTest::addColumn<QString>("error");

    QTest::newRow("one frame short") << 1 << QSize(16, 24)
                                     << "There is not enough frame image!";
    QTest::newRow("frame of another size")
        << 0 << QSize(8, 8)
        << "Frame image(2) size: 8x8 not match with descriptor size 16x24!";
}

// A failure on the frames costs the pool the character being replaced: neither the old Guy nor a
// half-filled one is left. Callers who need the old one must keep a copy. The refusals in
// sheetImportOverBudget() and importRefusals() leave it in place.
void TestSpriteSheet::frameListImportFailureRemovesCharacter()
{
    QFETCH(int, dropped);
    QFETCH(QSize, thirdSize);
    QFETCH(QString, error);

    m_pool->addCharacter(QStringLiteral("Bat"), false);
    QList<QImage> frames;
    QVERIFY(m_pool->exportSprite(QStringLiteral("Guy"), frames));
    frames.resize(frames.size() - dropped);
    frames[2] = filledFrame(thirdSize.width(), thirdSize.height(), Qt::gray);

    const ZrSpriteDesc desc = m_pool->exportSpriteDescriptor(QStringLiteral("Guy"));
    QVERIFY(!m_pool->importSprite(desc, frames, QStringLiteral("Guy")));
    QCOMPARE(m_pool->lastErrorStr(), error);
    QCOMPARE(m_pool->characterNames(), QList<QString>{"Bat"});
}

void TestSpriteSheet::importRefusals()
{
    const QImage sheet = filledFrame(16, 16, Qt::red);
    ZrSprite* guy = m_pool->character(QStringLiteral("Guy"));

    QVERIFY(!m_pool->importSprite(ZrSpriteDesc(), sheet, QStringLiteral("Guy")));
    QCOMPARE(m_pool->lastErrorStr(), QStringLiteral("Invalid sprite descriptor!"));

    const ZrSpriteDesc desc = parsed(QStringLiteral("Guy;0,0,0,0;Walk,8,8,2"));
    QVERIFY(!m_pool->importSprite(desc, sheet, QStringLiteral("../Guy")));
    QCOMPARE(m_pool->lastErrorStr(),
             QStringLiteral("Couldn't add charater: '../Guy' to Sprite pool!"));
    // The list is empty, yet the error is about the name, so the name is checked before the
    // frames.
    QVERIFY(!m_pool->importSprite(desc, QList<QImage>(), QStringLiteral("Bad Guy")));
    QCOMPARE(m_pool->lastErrorStr(),
             QStringLiteral("Couldn't add charater: 'Bad Guy' to Sprite pool!"));

    // Movement names added directly are not checked, but an import refuses them.
    ZrSprite* odd = m_pool->addCharacter(QStringLiteral("Odd"), false);
    odd->addMovementFrame(QStringLiteral("Walk Right"), filledFrame(2, 2, Qt::red));
    const ZrSpriteDesc oddDesc = m_pool->exportSpriteDescriptor(QStringLiteral("Odd"));
    // The descriptor counts as valid, since exporting does not check movement names; the import
    // checks them before it touches Guy.
    QVERIFY(!m_pool->importSprite(oddDesc, sheet, QStringLiteral("Guy")));
    QCOMPARE(m_pool->lastErrorStr(),
             QStringLiteral("Invalid movement name: 'Walk Right'! Movement name must start with a "
                            "letter or '_' and contain only letters, digits, '_', '-' or '.'."));

    QCOMPARE(m_pool->characterNames(), (QList<QString>{"Guy", "Odd"}));
    QCOMPARE(m_pool->character(QStringLiteral("Guy")), guy);

    // The name argument wins over the descriptor's character name.
    QVERIFY(m_pool->importSprite(desc, sheet, QStringLiteral("Other")));
    QCOMPARE(m_pool->character(QStringLiteral("Other"))->movement(QStringLiteral("Walk")).size(), 2);
    QCOMPARE(m_pool->character(QStringLiteral("Guy")), guy);
}

// The outputs start filled to show that a failed export empties them, so a caller cannot go on
// with stale images.
void TestSpriteSheet::exportOfMissingCharacter()
{
    const QString error = QStringLiteral("Couldn't get character: 'Nobody' from Sprite pool!");

    QVERIFY(!m_pool->exportSpriteDescriptor(QStringLiteral("Nobody")).isValid());
    QCOMPARE(m_pool->lastErrorStr(), error);

    QList<QImage> frames{filledFrame(1, 1, Qt::red)};
    QVERIFY(!m_pool->exportSprite(QStringLiteral("Nobody"), frames));
    QVERIFY(frames.isEmpty());

    QImage sheet = filledFrame(2, 2, Qt::red);
    QVERIFY(!m_pool->exportSprite(QStringLiteral("Nobody"), sheet));
    QVERIFY(sheet.isNull());
    QCOMPARE(m_pool->lastErrorStr(), error);
}

#include "tst_spritesheet.moc"

} // namespace

QTEST_MAIN(TestSpriteSheet)
