/*
 * Checks how a sprite descriptor is read from one line of text, parts split by ';' and fields by
 * ',', and written back. parse_data() fills a table and parse() runs once per row: it loads
 * kOldText, then the row's text into the same object, and compares the state that results, also
 * after a failure. movementsText() turns the movement list into a string that fits a table column.
 * The remaining tests cover a descriptor that has parsed nothing, an error that outlasts a later
 * success, and copying.
 */
#include "zrspritedesc.h"

#include <QTest>

namespace {

using namespace Zr;

const QString kOldText = QStringLiteral("Old;1,2,3,4;Old_mov,5,6,7");

QString movementsText(const ZrSpriteDesc& desc)
{
    QStringList parts;
    // All four values go into a single arg() call, so a '%' sequence inside a name is not taken
    // for a placeholder.
    for (const ZrSpriteDescMov& mov : desc.movements())
        parts << QStringLiteral("%1,%2,%3,%4").arg(mov.movementName(), QString::number(mov.width()),
                                                   QString::number(mov.height()),
                                                   QString::number(mov.count()));
    return parts.join(QLatin1Char('|'));
}

// Qt Test runs the private slots and feeds parse() from parse_data() by name. The class sits in an
// anonymous namespace, so its moc output has to be included inside that namespace at the end.
class TestSpriteDesc : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void unparsedDescriptorSerializesEmpty();
    void laterSuccessKeepsEarlierError();
    void copyKeepsFields();
};

// Every case parses into a descriptor that already holds kOldText, so the table shows
// which fields a failure has already overwritten.
void TestSpriteDesc::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QColor>("color");
    QTest::addColumn<QString>("movements");
    QTest::addColumn<QString>("serialized");

    // These two must match kOldText, or the rows that expect untouched fields fail.
    const QColor old(1, 2, 3, 4);
    const QString oldMovs = QStringLiteral("Old_mov,5,6,7");
    const QString atLeast3 = QStringLiteral("Invalid descriptor! The descriptor must contains at "
                                            "least 3 lines (Character name, Transparent color, "
                                            "Movement).");
    const QString fourByte = QStringLiteral("Invalid descriptor! The second line must contains 4 "
                                            "byte (red, green, blue, alpha).");
    // %1 is the movement's line number, counted from 1 over the non-empty parts: name 1, colour 2,
    // first movement 3.
    const QString movLine = QStringLiteral("Invalid descriptor! The movement line: %1 must "
                                           "contains Movement name;Frame width;Frame height;Frame "
                                           "count parameters.");
    const QString badName = QStringLiteral("Invalid descriptor! The character name: '%1' must "
                                           "start with a letter or '_' and contain only letters, "
                                           "digits, '_', '-' or '.'.");
    const QString badMov = QStringLiteral("Invalid descriptor! The movement name: '%1' in "
                                          "movement line: %2 must start with a letter or '_' and "
                                          "contain only letters, digits, '_', '-' or '.'.");

    QTest::newRow("two movements")
        << "Guy;255,0,255,0;Walk_Right,16,24,4;Walk_Left,16,24,4" << true << "" << "Guy"
        << QColor(255, 0, 255, 0) << "Walk_Right,16,24,4|Walk_Left,16,24,4"
        << "Guy;255,0,255,0;Walk_Right,16,24,4;Walk_Left,16,24,4";
    // Empty parts vanish before lines are counted, and serialize() writes the text without them.
    QTest::newRow("empty parts skipped")
        << ";;Guy;;255,0,255,0;;Walk,16,24,4;" << true << "" << "Guy" << QColor(255, 0, 255, 0)
        << "Walk,16,24,4" << "Guy;255,0,255,0;Walk,16,24,4";
    QTest::newRow("blanks trimmed")
        << " Guy ; 255 , 0 , 255 , 0 ; Walk , 16 , 24 , 4 " << true << "" << "Guy"
        << QColor(255, 0, 255, 0) << "Walk,16,24,4" << "Guy;255,0,255,0;Walk,16,24,4";
    // 300 is stored as 255, and the clamped value is what serialize() writes.
    QTest::newRow("colour clamped") << "Guy;300,0,0,255;W,1,1,1" << true << "" << "Guy"
                                    << QColor(255, 0, 0, 255) << "W,1,1,1"
                                    << "Guy;255,0,0,255;W,1,1,1";
    // Only integer syntax is checked: zero and negative sizes parse as valid, so code that uses
    // them has to cope.
    QTest::newRow("sizes unchecked") << "Guy;1,2,3,4;W,0,-1,0" << true << "" << "Guy"
                                     << QColor(1, 2, 3, 4) << "W,0,-1,0" << "Guy;1,2,3,4;W,0,-1,0";
    QTest::newRow("name-like characters") << "_a.b-c1;0,0,0,0;m.1_-x,8,8,2" << true << ""
                                          << "_a.b-c1" << QColor(0, 0, 0, 0) << "m.1_-x,8,8,2"
                                          << "_a.b-c1;0,0,0,0;m.1_-x,8,8,2";

    QTest::newRow("empty text") << "" << false << atLeast3 << "Old" << old << oldMovs << "";
    // Two parts are too few. The count is checked before anything is stored, so name, colour and
    // movements all stay old.
    QTest::newRow("no movement") << "Guy;1,2,3,4" << false << atLeast3 << "Old" << old << oldMovs
                                 << "";
    QTest::newRow("only separators") << ";;;;" << false << atLeast3 << "Old" << old << oldMovs
                                     << "";
    // The name is stored before the colour is read, so a colour error leaves the new name beside
    // the old colour and movements.
    QTest::newRow("three colour fields") << "Guy;1,2,3;W,1,1,1" << false << fourByte << "Guy"
                                         << old << oldMovs << "";
    // A part made of blanks is not empty. Had it been dropped, two parts would remain and the
    // error would be atLeast3.
    QTest::newRow("blank colour part") << "Guy;   ;W,1,1,1" << false << fourByte << "Guy" << old
                                       << oldMovs << "";
    QTest::newRow("red")
        << "Guy; x ,2,3,4;W,1,1,1" << false
        << "Invalid descriptor! The transparent color red value: 'x' is not an integer." << "Guy"
        << old << oldMovs << "";
    // Red parsed well here, yet the colour stays old: it is stored only once all four values are
    // good.
    QTest::newRow("green")
        << "Guy;1,g,3,4;W,1,1,1" << false
        << "Invalid descriptor! The transparent color green value: 'g' is not an integer."
        << "Guy" << old << oldMovs << "";
    QTest::newRow("blue")
        << "Guy;1,2,0x3,4;W,1,1,1" << false
        << "Invalid descriptor! The transparent color blue value: '0x3' is not an integer."
        << "Guy" << old << oldMovs << "";
    QTest::newRow("alpha")
        << "Guy;1,2,3,4.5;W,1,1,1" << false
        << "Invalid descriptor! The transparent color alpha value: '4.5' is not an integer."
        << "Guy" << old << oldMovs << "";
    QTest::newRow("three movement fields")
        << "Guy;9,9,9,9;W,1,1" << false << movLine.arg(3) << "Guy" << QColor(9, 9, 9, 9) << ""
        << "";
    QTest::newRow("empty field counts only non-empty parts")
        << ";;Guy;;9,9,9,9;;W,1,,1" << false << movLine.arg(3) << "Guy" << QColor(9, 9, 9, 9)
        << "" << "";
    // A is kept from before the failure and Old_mov is gone, so the old list is dropped before
    // movements are appended one by one.
    QTest::newRow("blank movement part")
        << "Guy;9,9,9,9;A,1,1,1;   " << false << movLine.arg(4) << "Guy" << QColor(9, 9, 9, 9)
        << "A,1,1,1" << "";
    QTest::newRow("width")
        << "Guy;9,9,9,9;A,1,1,1;B, w ,1,1" << false
        << "Invalid descriptor! Invalid frame width value: 'w' in movement line: 4." << "Guy"
        << QColor(9, 9, 9, 9) << "A,1,1,1" << "";
    QTest::newRow("height")
        << "Guy;9,9,9,9;B,1,h,1" << false
        << "Invalid descriptor! Invalid frame height value: 'h' in movement line: 3." << "Guy"
        << QColor(9, 9, 9, 9) << "" << "";
    QTest::newRow("count")
        << "Guy;9,9,9,9;B,1,1,2c" << false
        << "Invalid descriptor! Invalid frame count value: '2c' in movement line: 3." << "Guy"
        << QColor(9, 9, 9, 9) << "" << "";

    // Names become XML element names and file names.
    QTest::newRow("blank name") << "   ;1,2,3,4;W,1,1,1" << false << badName.arg("") << "Old"
                                << old << oldMovs << "";
    // A bad name fails before anything is stored, so even the name stays old.
    QTest::newRow("leading digit") << "9Guy;1,2,3,4;W,1,1,1" << false << badName.arg("9Guy")
                                   << "Old" << old << oldMovs << "";
    QTest::newRow("path name") << "../x;1,2,3,4;W,1,1,1" << false << badName.arg("../x") << "Old"
                               << old << oldMovs << "";
    QTest::newRow("inner blank") << "Bad Guy;1,2,3,4;W,1,1,1" << false << badName.arg("Bad Guy")
                                 << "Old" << old << oldMovs << "";
    QTest::newRow("movement with blank")
        << "Guy;9,9,9,9;Walk Right,1,1,1" << false << badMov.arg("Walk Right", "3") << "Guy"
        << QColor(9, 9, 9, 9) << "" << "";
    QTest::newRow("movement with backslash")
        << "Guy;9,9,9,9;A,1,1,1;B\\C,1,1,1" << false << badMov.arg("B\\C", "4") << "Guy"
        << QColor(9, 9, 9, 9) << "A,1,1,1" << "";
}

void TestSpriteDesc::parse()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(QString, error);
    QFETCH(QString, name);
    QFETCH(QColor, color);
    QFETCH(QString, movements);
    QFETCH(QString, serialized);

    ZrSpriteDesc desc;
    desc.deserialize(kOldText);
    // Without a good first parse, leftover fields would prove nothing.
    QVERIFY(desc.isValid());

    desc.deserialize(text);
    QCOMPARE(desc.isValid(), valid);
    QCOMPARE(desc.lastErrorStr(), error);
    QCOMPARE(desc.chracterName(), name);
    // Compared as 8-bit RGBA, since QColor equality also looks at the colour spec and the 16-bit
    // components.
    QCOMPARE(desc.transparentColor().rgba(), color.rgba());
    QCOMPARE(movementsText(desc), movements);
    QCOMPARE(desc.serialize(), serialized);
}

void TestSpriteDesc::unparsedDescriptorSerializesEmpty()
{
    const ZrSpriteDesc desc;
    QVERIFY(!desc.isValid());
    QCOMPARE(desc.transparentColor().rgba(), QColor(255, 255, 255, 255).rgba());
    QCOMPARE(desc.serialize(), QString());
}

// A failed parse sets the error and a later good one does not clear it. isValid() speaks for the
// latest parse, isThereError() for earlier ones too.
void TestSpriteDesc::laterSuccessKeepsEarlierError()
{
    ZrSpriteDesc desc;
    desc.deserialize(QStringLiteral("Guy"));
    QVERIFY(desc.isThereError());
    desc.deserialize(QStringLiteral("Guy;1,2,3,4;W,1,1,1"));
    QVERIFY(desc.isValid());
    QVERIFY(desc.isThereError());
}

// name() differs between the two objects, so it is not copied with the fields; it is separate from
// chracterName(), which serialize() writes.
void TestSpriteDesc::copyKeepsFields()
{
    ZrSpriteDesc desc;
    desc.deserialize(QStringLiteral("Guy;1,2,3,4;W,1,2,3;V,4,5,6"));
    const ZrSpriteDesc copy(desc);
    QVERIFY(copy.isValid());
    QCOMPARE(copy.serialize(), desc.serialize());
    QVERIFY(copy.name() != desc.name());
}

#include "tst_spritedesc.moc"

} // namespace

QTEST_GUILESS_MAIN(TestSpriteDesc)
