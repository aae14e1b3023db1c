/*
 * Checks the conversions between 16-colour values, their palette form, QColor and the byte that
 * packs two pixels. A value is a sum of intensity 128, green 32, red 8 and blue 2; the palette
 * form and the right pixel of a byte use the same bits shifted right by one. Most tests compare
 * against literal tables, and the last two sweep every pair of values and every byte. Values 0 and
 * 128 both show black, so converting back from a QColor cannot recover 128, and the expected
 * results allow for that.
 */
#include "zr8bittvccolor16.h"

#include <QTest>

namespace {

using namespace Zr;

const ZrTVC16Colors allColors[] = {
    TVC16ColorDarkBlack,   TVC16ColorDarkBlue,    TVC16ColorDarkRed,     TVC16ColorDarkMagenta,
    TVC16ColorDarkGreen,   TVC16ColorDarkCyan,    TVC16ColorDarkYellow,  TVC16ColorGray,
    TVC16ColorBlack,       TVC16ColorLightBlue,   TVC16ColorLightRed,    TVC16ColorLightMagenta,
    TVC16ColorLightGreen,  TVC16ColorLightCyan,   TVC16ColorLightYellow, TVC16ColorWhite,
};

// The intensity bit alone shows black, which reads back as plain black.
int shownValue(int value)
{
    return value == TVC16ColorBlack ? TVC16ColorDarkBlack : value;
}

// Qt Test runs the private slots as tests, and a slot ending in _data fills the rows for the slot
// named before the suffix, so both names must change together. Q_OBJECT in a .cpp file needs the
// generated .moc included after the class, here inside the same unnamed namespace.
class TstZr8BitTVCColor16 : public QObject
{
    Q_OBJECT

private slots:
    void colorTable_data();
    void colorTable();
    void undefinedValues();
    void nearestColor_data();
    void nearestColor();
    void colorLists();
    void pixelFromColors_data();
    void pixelFromColors();
    void pixelToColors_data();
    void pixelToColors();
    void pixelBitView();
    void allPixelPairsRoundTrip();
    void allPixelBytesRoundTrip();
};

// Dark rows use 146 per lit channel and light rows 255. LightMagenta is 128 + 8 + 2 = 138, its
// palette form is 138 >> 1 = 69, and its colour is (255, 0, 255).
void TstZr8BitTVCColor16::colorTable_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("palette");
    QTest::addColumn<QColor>("color");
    QTest::addColumn<QString>("rgbString");

    QTest::newRow("DarkBlack") << 0 << 0 << QColor(0, 0, 0) << "#000000";
    QTest::newRow("DarkBlue") << 2 << 1 << QColor(0, 0, 146) << "#000092";
    QTest::newRow("DarkRed") << 8 << 4 << QColor(146, 0, 0) << "#920000";
    QTest::newRow("DarkMagenta") << 10 << 5 << QColor(146, 0, 146) << "#920092";
    QTest::newRow("DarkGreen") << 32 << 16 << QColor(0, 146, 0) << "#009200";
    QTest::newRow("DarkCyan") << 34 << 17 << QColor(0, 146, 146) << "#009292";
    QTest::newRow("DarkYellow") << 40 << 20 << QColor(146, 146, 0) << "#929200";
    QTest::newRow("Gray") << 42 << 21 << QColor(146, 146, 146) << "#929292";
    QTest::newRow("Black") << 128 << 64 << QColor(0, 0, 0) << "#000000";
    QTest::newRow("LightBlue") << 130 << 65 << QColor(0, 0, 255) << "#0000ff";
    QTest::newRow("LightRed") << 136 << 68 << QColor(255, 0, 0) << "#ff0000";
    QTest::newRow("LightMagenta") << 138 << 69 << QColor(255, 0, 255) << "#ff00ff";
    QTest::newRow("LightGreen") << 160 << 80 << QColor(0, 255, 0) << "#00ff00";
    QTest::newRow("LightCyan") << 162 << 81 << QColor(0, 255, 255) << "#00ffff";
    QTest::newRow("LightYellow") << 168 << 84 << QColor(255, 255, 0) << "#ffff00";
    QTest::newRow("White") << 170 << 85 << QColor(255, 255, 255) << "#ffffff";
}

void TstZr8BitTVCColor16::colorTable()
{
    QFETCH(int, value);
    QFETCH(int, palette);
    QFETCH(QColor, color);
    QFETCH(QString, rgbString);

    const auto tvcColor = ZrTVC16Colors(value);
    QCOMPARE(Zr8BitTVCColor16::TVC16ColorToQColor(tvcColor), color);
    QCOMPARE(Zr8BitTVCColor16::TVC16ColorToQColor(tvcColor).alpha(), 255);
    QCOMPARE(Zr8BitTVCColor16::TVC16PaletteToQColor(ZrTVC16Palette(palette)), color);
    QCOMPARE(Zr8BitTVCColor16::QColorFromUChar(static_cast<unsigned char>(value)), color);
    QCOMPARE(int(Zr8BitTVCColor16::TVC16ColorFromUChar(static_cast<unsigned char>(value))), value);
    QCOMPARE(int(Zr8BitTVCColor16::TVC16ColorToUChar(tvcColor)), value);
    QCOMPARE(Zr8BitTVCColor16::TVC16ColorToRGBString(tvcColor), rgbString);

    // From a colour back to a value the two blacks merge: the row with 128 expects 0 here, and the
    // other rows must return their own value.
    QCOMPARE(int(Zr8BitTVCColor16::QColorToTVC16Color(color)), shownValue(value));
    QCOMPARE(int(Zr8BitTVCColor16::QColorToUChar(color)), shownValue(value));
    QCOMPARE(int(Zr8BitTVCColor16::QColorToTVC16Palette(color)), shownValue(value) >> 1);
}

// A value outside the table gives an invalid QColor, not a nearby colour. Values 1 and 129 contain
// a right-pixel bit, and 2 is no palette bit, since those are 64, 16, 4 and 1.
void TstZr8BitTVCColor16::undefinedValues()
{
    QVERIFY(!Zr8BitTVCColor16::TVC16ColorToQColor(ZrTVC16Colors(1)).isValid());
    QVERIFY(!Zr8BitTVCColor16::TVC16PaletteToQColor(ZrTVC16Palette(2)).isValid());
    QVERIFY(!Zr8BitTVCColor16::QColorFromUChar(129).isValid());
    // The byte passes through unchecked, so the result can be a number that the enumeration does
    // not define.
    QCOMPARE(int(Zr8BitTVCColor16::TVC16ColorFromUChar(1)), 1);
    QCOMPARE(Zr8BitTVCColor16::TVC16ColorToRGBString(ZrTVC16Colors(1)), QStringLiteral("#000000"));
    QCOMPARE(int(Zr8BitTVCColor16::QColorToTVC16Color(QColor())), 0);
}

// The rows probe where one colour takes over from the next. Red 200 is 54 from 146 and 55 from
// 255, so it goes dark; for 201 the distances swap and it goes light.
void TstZr8BitTVCColor16::nearestColor_data()
{
    QTest::addColumn<QColor>("color");
    QTest::addColumn<int>("value");

    QTest::newRow("dark red exact") << QColor(146, 0, 0) << 8;
    QTest::newRow("nearer dark red") << QColor(200, 10, 10) << 8;
    QTest::newRow("200 goes dark") << QColor(200, 0, 0) << 8;
    QTest::newRow("201 goes light") << QColor(201, 0, 0) << 136;
    // 73 is equally far from 0 and 146, so the search must keep the earlier match when distances
    // are equal.
    QTest::newRow("tie goes to the earlier") << QColor(73, 0, 0) << 0;
    QTest::newRow("light grey") << QColor(200, 200, 200) << 42;
    QTest::newRow("near light blue") << QColor(10, 0, 240) << 130;
    QTest::newRow("alpha ignored") << QColor(0, 0, 146, 100) << 2;
    QTest::newRow("other colour model") << QColor::fromHsv(0, 255, 255) << 136;
    // In squared RGB distance dark yellow is 109 * 109 + 18 * 18 = 12205 away, light yellow 16129
    // and light red 16384.
    QTest::newRow("orange") << QColor(255, 128, 0) << 40;
}

void TstZr8BitTVCColor16::nearestColor()
{
    QFETCH(QColor, color);
    QFETCH(int, value);

    QCOMPARE(int(Zr8BitTVCColor16::QColorToTVC16Color(color)), value);
    QCOMPARE(int(Zr8BitTVCColor16::QColorToTVC16Palette(color)), value >> 1);
    // QColor's own comparison also looks at the colour model; rgba() compares only the channels
    // and alpha.
    QCOMPARE(Zr8BitTVCColor16::closestColor(color).rgba(),
             Zr8BitTVCColor16::TVC16ColorToQColor(ZrTVC16Colors(value)).rgba());
}

void TstZr8BitTVCColor16::colorLists()
{
    // Fifteen entries, because black is listed once although two values show it. The literals have
    // no alpha, so the loop adds 0xFF000000 before comparing with rgba().
    const QList<QRgb> tvcOrder = {0x000000, 0x000092, 0x920000, 0x920092, 0x009200,
                                  0x009292, 0x929200, 0x929292, 0x0000FF, 0xFF0000,
                                  0xFF00FF, 0x00FF00, 0x00FFFF, 0xFFFF00, 0xFFFFFF};
    const QList<ZrColor>& tvc = Zr8BitTVCColor16::tvcColorList();
    // A wrong size ends the test here, before the loop could index past the end of the expected
    // list.
    QCOMPARE(tvc.size(), tvcOrder.size());
    for (qsizetype i = 0; i < tvc.size(); ++i) {
        QCOMPARE(tvc.at(i).rgba(), tvcOrder.at(i) | 0xFF000000);
        QVERIFY(!tvc.at(i).hasPattern());
    }
    QCOMPARE(Zr8BitTVCColor16::brightColorList().size(), 8);
    QCOMPARE(Zr8BitTVCColor16::brightColorList().at(3).rgba(), 0xFFFF00FF);
    QCOMPARE(Zr8BitTVCColor16::darkColorList().size(), 8);
    QCOMPARE(Zr8BitTVCColor16::darkColorList().at(7).rgba(), 0xFF929292);

    const QList<ZrColor>& hues = Zr8BitTVCColor16::hueColorList();
    QCOMPARE(hues.size(), 99);
    QCOMPARE(hues.first().rgba(), qRgb(0, 3, 102));
    QCOMPARE(hues.at(7).rgba(), qRgb(255, 0, 255));
    QCOMPARE(hues.at(87).rgba(), qRgb(255, 0, 0));
    QCOMPARE(hues.at(97).rgba(), qRgb(255, 255, 255));
    QCOMPARE(hues.last().rgba(), qRgb(0, 0, 0));
}

// The expected byte is the left value or'ed with the right value shifted right by one: 136 | (2 >>
// 1) = 0x88 | 0x01 = 0x89.
void TstZr8BitTVCColor16::pixelFromColors_data()
{
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("right");
    QTest::addColumn<int>("byte");

    QTest::newRow("light red, dark blue") << 136 << 2 << 0x89;
    QTest::newRow("white, white") << 170 << 170 << 0xFF;
    QTest::newRow("black, white") << 0 << 170 << 0x55;
    QTest::newRow("white, black") << 170 << 0 << 0xAA;
    QTest::newRow("light blue, light green") << 130 << 160 << 0xD2;
    QTest::newRow("gray, light yellow") << 42 << 168 << 0x7E;
    QTest::newRow("intensity only") << 128 << 128 << 0xC0;
}

void TstZr8BitTVCColor16::pixelFromColors()
{
    QFETCH(int, left);
    QFETCH(int, right);
    QFETCH(int, byte);

    const auto leftColor = ZrTVC16Colors(left);
    const auto rightColor = ZrTVC16Colors(right);
    QCOMPARE(int(Zr8BitTVCColor16::TVC16PixelFromTVC16Colors(leftColor, rightColor).byte), byte);

    const ZrTVC16Pixel fromQColors = Zr8BitTVCColor16::TVC16PixelFromQColors(
        Zr8BitTVCColor16::TVC16ColorToQColor(leftColor),
        Zr8BitTVCColor16::TVC16ColorToQColor(rightColor));
    // Going through QColor loses a lone intensity bit, so 0x80 is cleared for a left 128 and 0x40
    // for a right 128; the last row drops from 0xC0 to 0.
    QCOMPARE(int(fromQColors), byte & ~((left == 128 ? 0x80 : 0) | (right == 128 ? 0x40 : 0)));
}

// The left pixel reads bits 0x80, 0x20, 0x08 and 0x02, the right one 0x40, 0x10, 0x04 and 0x01. So
// 0xE8 is light yellow beside a pixel with only its intensity bit, which shows black.
void TstZr8BitTVCColor16::pixelToColors_data()
{
    QTest::addColumn<int>("byte");
    QTest::addColumn<QColor>("left");
    QTest::addColumn<QColor>("right");

    QTest::newRow("255") << 255 << QColor(255, 255, 255) << QColor(255, 255, 255);
    QTest::newRow("128") << 128 << QColor(0, 0, 0) << QColor(0, 0, 0);
    QTest::newRow("192") << 192 << QColor(0, 0, 0) << QColor(0, 0, 0);
    QTest::newRow("2") << 2 << QColor(0, 0, 146) << QColor(0, 0, 0);
    QTest::newRow("0x89") << 0x89 << QColor(255, 0, 0) << QColor(0, 0, 146);
    QTest::newRow("0x44") << 0x44 << QColor(0, 0, 0) << QColor(255, 0, 0);
    QTest::newRow("0x15") << 0x15 << QColor(0, 0, 0) << QColor(146, 146, 146);
    QTest::newRow("0xE8") << 0xE8 << QColor(255, 255, 0) << QColor(0, 0, 0);
}

void TstZr8BitTVCColor16::pixelToColors()
{
    QFETCH(int, byte);
    QFETCH(QColor, left);
    QFETCH(QColor, right);

    QColor leftOut;
    QColor rightOut;
    Zr8BitTVCColor16::TVC16PixelToQColors(ZrTVC16Pixel(static_cast<unsigned char>(byte)),
                                          leftOut, rightOut);
    QCOMPARE(leftOut, left);
    QCOMPARE(rightOut, right);
}

// Bit-field order is up to the compiler, so this test ties each named field to its mask in the
// byte. From the top bit down, left and right alternate: 0x89 is 1000 1001.
void TstZr8BitTVCColor16::pixelBitView()
{
    const ZrTVC16Pixel pixel(0x89);
    QCOMPARE(int(pixel.bits.leftIntensity), 1);
    QCOMPARE(int(pixel.bits.rightIntensity), 0);
    QCOMPARE(int(pixel.bits.leftGreen), 0);
    QCOMPARE(int(pixel.bits.rightGreen), 0);
    QCOMPARE(int(pixel.bits.leftRed), 1);
    QCOMPARE(int(pixel.bits.rightRed), 0);
    QCOMPARE(int(pixel.bits.leftBlue), 0);
    QCOMPARE(int(pixel.bits.rightBlue), 1);

    ZrTVC16Pixel built(0);
    built.bits.rightGreen = 1;
    built.bits.leftBlue = 1;
    QCOMPARE(int(built), 0x12);
}

void TstZr8BitTVCColor16::allPixelPairsRoundTrip()
{
    for (const ZrTVC16Colors left : allColors) {
        for (const ZrTVC16Colors right : allColors) {
            const ZrTVC16Pixel pixel = Zr8BitTVCColor16::TVC16PixelFromTVC16Colors(left, right);
            QColor leftOut;
            QColor rightOut;
            Zr8BitTVCColor16::TVC16PixelToQColors(pixel, leftOut, rightOut);
            QCOMPARE(leftOut, Zr8BitTVCColor16::TVC16ColorToQColor(left));
            QCOMPARE(rightOut, Zr8BitTVCColor16::TVC16ColorToQColor(right));
            // Packing again gives the first byte unless a value was 128: the pair 128 and 2 packs
            // to 0x81 at first but to 0x01 on the way back.
            const ZrTVC16Pixel back = Zr8BitTVCColor16::TVC16PixelFromQColors(leftOut, rightOut);
            QCOMPARE(int(back), int(Zr8BitTVCColor16::TVC16PixelFromTVC16Colors(
                                    ZrTVC16Colors(shownValue(left)),
                                    ZrTVC16Colors(shownValue(right)))));
        }
    }
}

// Every byte reads back but for the intensity bit of a pixel without colour.
void TstZr8BitTVCColor16::allPixelBytesRoundTrip()
{
    for (int byte = 0; byte < 256; ++byte) {
        QColor left;
        QColor right;
        Zr8BitTVCColor16::TVC16PixelToQColors(ZrTVC16Pixel(static_cast<unsigned char>(byte)),
                                              left, right);
        int expected = byte;
        // 0x2A covers the left colour bits and 0x15 the right ones. For 0xC1 the left pixel has
        // none and loses 0x80, while the right has blue and keeps 0x40, giving 0x41.
        if ((byte & 0x2A) == 0)
            expected &= ~0x80;
        if ((byte & 0x15) == 0)
            expected &= ~0x40;
        QCOMPARE(int(Zr8BitTVCColor16::TVC16PixelFromQColors(left, right)), expected);
    }
}

#include "tst_zr8bittvccolor16.moc"

} // namespace

QTEST_GUILESS_MAIN(TstZr8BitTVCColor16)
