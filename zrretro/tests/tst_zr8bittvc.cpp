/*
 * Checks the conversion between Qt strings and the one-byte character codes of the TVC, in both
 * directions. Codes 32 to 159 each have one character and survive a round trip. Other accented
 * letters fold onto a related code and come back as that code's own letter, and anything without
 * an entry becomes a space. The tests go from single codes and mixed strings to a count over the
 * 16-bit range, which catches entries the rows do not name.
 */
#include "testutil_bytes.h"
#include "zr8bittvc.h"

#include <QTest>

namespace {

using Zr::Zr8BitTVC;

class TstZr8BitTVC : public QObject
{
    Q_OBJECT

private slots:
    void codesAboveAscii_data();
    void codesAboveAscii();
    void textToCodes_data();
    void textToCodes();
    void codesToText_data();
    void codesToText();
    void everyCodeComesBack();
    void characterTableSize();
    void objectName();
};

// Each code with its own letter and the letters that fold onto it.
void TstZr8BitTVC::codesAboveAscii_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("letter");
    QTest::addColumn<QString>("folds");

    // Local table of code, own letter and foldable letters. The letters are written as code
    // points, so the source file's encoding cannot change them.
    const struct
    {
        int code;
        char16_t letter;
        const char16_t* folds;
    } rows[] = {
        {127, 0x0104, u""},
        {128, 0x00C1, u"\u00C0\u00C2\u00C3\u00C4\u00C5\u0100\u0102"},
        {129, 0x00C9, u"\u00C8\u00CA\u00CB\u0112\u0114\u0116\u0118\u011A"},
        {130, 0x00CD, u"\u00CC\u00CE\u00CF\u0128\u012A\u012C\u012E\u0130"},
        {131, 0x00D3, u"\u00D2"},
        {132, 0x00D6, u""},
        {133, 0x0150, u"\u00D4\u00D5\u014C\u014E"},
        {134, 0x00DA, u"\u00D9"},
        {135, 0x00DC, u""},
        {136, 0x0170, u"\u00DB\u0168\u016A\u016C\u016E"},
        {137, 0x02D8, u""},
        {138, 0x0141, u""},
        {139, 0x00A4, u""},
        {140, 0x013D, u""},
        {141, 0x015A, u""},
        {142, 0x00A7, u""},
        {143, 0x00A8, u""},
        {144, 0x00E1, u"\u00E0\u00E2\u00E3\u00E4\u00E5\u0101\u0103\u0105"},
        {145, 0x00E9, u"\u00E8\u00EA\u00EB\u0113\u0115\u0117\u0119\u011B"},
        {146, 0x00ED, u"\u00EC\u00EE\u00EF\u0129\u012B\u012D\u012F\u0131"},
        {147, 0x00F3, u"\u00F2"},
        {148, 0x00F6, u""},
        {149, 0x0151, u"\u00F0\u00F4\u00F5\u014D\u014F"},
        {150, 0x00FA, u"\u00F9"},
        {151, 0x00FC, u""},
        {152, 0x0171, u"\u00FB\u0169\u016B\u016D\u016F"},
        {153, 0x0160, u""},
        {154, 0x015E, u""},
        {155, 0x0164, u""},
        {156, 0x0179, u""},
        {157, 0x017D, u""},
        {158, 0x017B, u""},
        {159, 0x00B0, u""},
    };
    // Each row is named after its code, so a failure points at the table entry.
    for (const auto& row : rows)
        QTest::addRow("%d", row.code) << row.code << QString(QChar(row.letter))
                                      << QString::fromUtf16(row.folds);
}

void TstZr8BitTVC::codesAboveAscii()
{
    QFETCH(int, code);
    QFETCH(QString, letter);
    QFETCH(QString, folds);

    QCOMPARE(Zr8BitTVC::TVCStrToQString(bytesOf({code})), letter);
    QCOMPARE(Zr8BitTVC::QStringToTVCStr(letter), bytesOf({code}));
    // An empty fold list simply skips this loop. Otherwise the way back loses the original accent:
    // U+00C0 becomes 128 and returns as U+00C1.
    for (const QChar fold : folds) {
        QCOMPARE(Zr8BitTVC::QStringToTVCStr(QString(fold)), bytesOf({code}));
        QCOMPARE(Zr8BitTVC::TVCStrToQString(Zr8BitTVC::QStringToTVCStr(QString(fold))), letter);
    }
}

void TstZr8BitTVC::textToCodes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("codes");

    QTest::newRow("ascii") << QStringLiteral("XY") << bytesOf({88, 89});
    QTest::newRow("space and tilde") << QStringLiteral(" ~") << bytesOf({32, 126});
    QTest::newRow("hungarian") << QStringLiteral(u"\u00D6t\u0170\u0171")
                               << bytesOf({132, 116, 136, 152});
    QTest::newRow("A circumflex folds") << QStringLiteral(u"\u00C2") << bytesOf({128});
    // The small letter folds onto 144, while the capital in the next row has code 127 for itself.
    QTest::newRow("a ogonek folds") << QStringLiteral(u"\u0105") << bytesOf({144});
    QTest::newRow("A ogonek is its own") << QStringLiteral(u"\u0104") << bytesOf({127});
    // Control characters have no entry either, so a tab or line feed becomes a space and line
    // breaks are lost.
    QTest::newRow("euro tab line feed") << QStringLiteral(u"\u20AC\t\n") << bytesOf({32, 32, 32});
    // U+007F must not pass through as 127, since that code stands for U+0104.
    QTest::newRow("delete") << QStringLiteral(u"\u007F") << bytesOf({32});
    // Conversion works on UTF-16 units. The symbol takes two of them, so it leaves two spaces.
    QTest::newRow("outside the plane") << QStringLiteral(u"A\U0001F600B")
                                       << bytesOf({65, 32, 32, 66});
    // Text is not composed first: e followed by an accent gives 101 and a space, while the single
    // letter U+00E9 gives 145.
    QTest::newRow("combining accent") << QStringLiteral(u"e\u0301") << bytesOf({101, 32});
    QTest::newRow("empty") << QString() << QByteArray();
}

void TstZr8BitTVC::textToCodes()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, codes);
    QCOMPARE(Zr8BitTVC::QStringToTVCStr(text), codes);
}

void TstZr8BitTVC::codesToText_data()
{
    QTest::addColumn<QByteArray>("codes");
    QTest::addColumn<QString>("text");

    QTest::newRow("ascii") << bytesOf({88, 89}) << QStringLiteral("XY");
    // Bytes below 32 and above 159 give one space each, so the length is kept.
    QTest::newRow("without entry") << bytesOf({10, 31, 160, 255}) << QStringLiteral("    ");
    QTest::newRow("edges") << bytesOf({127, 159}) << QStringLiteral(u"\u0104\u00B0");
    // A zero byte is converted like other codes without an entry; it does not end the string.
    QTest::newRow("zero") << bytesOf({0}) << QStringLiteral(" ");
    QTest::newRow("empty") << QByteArray() << QString();
}

void TstZr8BitTVC::codesToText()
{
    QFETCH(QByteArray, codes);
    QFETCH(QString, text);
    QCOMPARE(Zr8BitTVC::TVCStrToQString(codes), text);
}

void TstZr8BitTVC::everyCodeComesBack()
{
    // The range stops at 159 because bytes outside it turn into spaces and come back as 32.
    for (int code = 32; code <= 159; ++code) {
        const QByteArray bytes = bytesOf({code});
        QCOMPARE(Zr8BitTVC::QStringToTVCStr(Zr8BitTVC::TVCStrToQString(bytes)), bytes);
    }
}

// 128 characters of the code table and 70 folded letters, nothing more.
void TstZr8BitTVC::characterTableSize()
{
    int known = 0;
    // The counter is an int: a 16-bit one would wrap to 0 after 0xFFFF and the loop would not end.
    for (int unit = 0; unit <= 0xFFFF; ++unit) {
        const QChar c(static_cast<char16_t>(unit));
        // 32 is also the result for unknown characters, so the real space has to be counted by
        // name.
        if (c == QLatin1Char(' ') || Zr8BitTVC::QStringToTVCStr(QString(c)) != bytesOf({32}))
            ++known;
    }
    // Codes 32 to 159 make 128 and the fold lists add 70. A new fold or character changes this sum
    // and must be added here.
    QCOMPARE(known, 198);
}

void TstZr8BitTVC::objectName()
{
    // className() leaves out the namespace, while the meta object below includes it.
    QCOMPARE(Zr8BitTVC::className(), QStringLiteral("Zr8BitTVC"));
    Zr8BitTVC tvc(QStringLiteral("tvcConverter"));
    QCOMPARE(tvc.name(), QStringLiteral("tvcConverter"));
    QCOMPARE(QString::fromLatin1(tvc.metaObject()->className()), QStringLiteral("Zr::Zr8BitTVC"));
}

#include "tst_zr8bittvc.moc"

} // namespace

QTEST_GUILESS_MAIN(TstZr8BitTVC)
