/*
 * Compares the engine's own text parsing with Qt's. Number parsing and UTF-8 decoding have no
 * expected values in the tables: Qt's result for the same input is the expectation. The token test
 * walks one string by calling nextToken until it returns false.
 */
#include "zr3dtextparsing.h"

#include <QTest>

namespace {

using namespace Zr;

class Test3DTextParsing : public QObject
{
    Q_OBJECT

private slots:
    void numbersAsQtReadsThem_data();
    void numbersAsQtReadsThem();
    void utf8AsQtDecodesIt();
    void tokensSkipEmptyParts();
};

void Test3DTextParsing::numbersAsQtReadsThem_data()
{
    QTest::addColumn<QString>("text");

    // Values at the edges: 16777217 is the first whole number a float cannot hold, the 39-digit
    // number lies halfway between the largest float and 2 to the power 128, 1e-50 is below the
    // smallest float, and 2147483648 is one past the largest int.
    const char* const texts[] = {"0", "-0", "1.5", "0.1", "-123.456", "007", "16777217",
                                 "123456789012345678901234567890", "3.4028235e38", "1e39",
                                 "340282356779733661637539395458142568448", "1e-50",
                                 "0.000000000000000000000000000000000000000000001",
                                 ".5", "5.", "+1", " 1", "1 ", "1,5", "nan", "inf", "-inf", "",
                                 "-", "1.2.3", "2147483647", "-2147483648", "2147483648",
                                 "999999999", "1000000000", "0x10", "1e5", "١"};
    for (const char* text : texts)
        QTest::newRow(text) << QString::fromUtf8(text);
}

void Test3DTextParsing::numbersAsQtReadsThem()
{
    QFETCH(QString, text);

    bool qtOk = false;
    const float qtFloat = text.toFloat(&qtOk);
    float value = 12.0f;
    QCOMPARE(Zr3DTextParsing::toFloat(text, value), qtOk);
    // Nine significant digits tell any two floats apart, while QCOMPARE would accept a small
    // difference. The value is compared only when Qt accepts the text.
    if (qtOk)
        QVERIFY(qstrcmp(QByteArray::number(value, 'g', 9), QByteArray::number(qtFloat, 'g', 9)) == 0);

    const int qtInt = text.toInt(&qtOk, 10);
    int integer = 12;
    QCOMPARE(Zr3DTextParsing::toInt(text, integer), qtOk);
    if (qtOk)
        QCOMPARE(integer, qtInt);
}

void Test3DTextParsing::utf8AsQtDecodesIt()
{
    // The buffer is reused for each line and starts out longer than the first one, so characters
    // left over from an earlier line would show. The inputs include an invalid byte, an empty line
    // and a leading byte order mark.
    QString buffer = QStringLiteral("a longer earlier line");
    const QByteArray bytes[] = {QByteArray("TIME:1"), QByteArray("\xc3\xa9:\xff!"),
                                QByteArray(), QByteArray("\xef\xbb\xbfX:1")};
    for (const QByteArray& line : bytes) {
        Zr3DTextParsing::decodeUtf8(line, buffer);
        QCOMPARE(buffer, QString::fromUtf8(line));
    }
}

void Test3DTextParsing::tokensSkipEmptyParts()
{
    const QString text = QStringLiteral(";;a;;bc;");
    QStringList tokens;
    qsizetype position = 0;
    QStringView token;
    // The call moves position forward and points token at the next part; toString copies it before
    // the next call changes the view.
    while (Zr3DTextParsing::nextToken(text, position, u';', token))
        tokens.append(token.toString());
    QCOMPARE(tokens, (QStringList{"a", "bc"}));
}

#include "tst_3dtextparsing.moc"

} // namespace

QTEST_GUILESS_MAIN(Test3DTextParsing)
