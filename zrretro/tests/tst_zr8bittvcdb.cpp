/*
 * Checks both directions between raw bytes and DB statements in assembler text. The table tests
 * fix the exact text that is written and the variations in layout that can be read, and the last
 * test feeds written text back to the reader for all 256 byte values. The reader appends to the
 * array it is given, so the table and round-trip tests hand it an empty one.
 */
#include "testutil_bytes.h"
#include "zr8bittvc.h"

#include <QTest>

namespace {

using Zr::Zr8BitTVC;

// The int counter can reach 256 and end the loop, which an unsigned char could not.
QByteArray allBytes()
{
    QByteArray bytes;
    for (int value = 0; value < 256; ++value)
        bytes.append(static_cast<char>(value));
    return bytes;
}

class TstZr8BitTVCDB : public QObject
{
    Q_OBJECT

private slots:
    void binToDB_data();
    void binToDB();
    void dbToBin_data();
    void dbToBin();
    void dbToBinAppends();
    void roundTrip_data();
    void roundTrip();
};

// A carriage return separates the lines, with none after the last. Five bytes at two per line give
// groups of 2, 2 and 1.
void TstZr8BitTVCDB::binToDB_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("hex");
    QTest::addColumn<bool>("pad");
    QTest::addColumn<int>("perLine");
    QTest::addColumn<QString>("text");

    const QByteArray sample = bytesOf({10, 255, 0});
    QTest::newRow("hex padded two a line") << sample << true << true << 2 << "DB $0A,$FF\rDB $00";
    QTest::newRow("hex one line") << sample << true << false << 0 << "DB $A,$FF,$0";
    QTest::newRow("decimal padded") << sample << false << true << 3 << "DB 010,255,000";
    QTest::newRow("decimal one a line") << sample << false << false << 1 << "DB 10\rDB 255\rDB 0";
    // A negative count acts like 0 and puts all bytes on one line.
    QTest::newRow("negative per line") << sample << false << false << -4 << "DB 10,255,0";
    QTest::newRow("last line short") << bytesOf({1, 2, 3, 4, 5}) << false << false << 2
                                     << "DB 1,2\rDB 3,4\rDB 5";
    // 219 is DB in hex, so written text can contain the keyword's letters inside a number, and the
    // reader must not start a statement there.
    QTest::newRow("hex 219") << bytesOf({219, 7}) << true << true << 0 << "DB $DB,$07";
    QTest::newRow("empty") << QByteArray() << true << true << 2 << "";
}

void TstZr8BitTVCDB::binToDB()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, hex);
    QFETCH(bool, pad);
    QFETCH(int, perLine);
    QFETCH(QString, text);
    QCOMPARE(Zr8BitTVC::BinToDB(bytes, hex, pad, perLine), text);
}

void TstZr8BitTVCDB::dbToBin_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("label and comment") << "label: db 1, $0a ,2 ; three values" << true
                                       << bytesOf({1, 10, 2});
    QTest::newRow("trailing comma") << "DB 1,2\nDB $FF," << true << bytesOf({1, 2, 255});
    QTest::newRow("carriage returns") << "DB 1\rDB 2\r\nDB 3" << true << bytesOf({1, 2, 3});
    // A bad item makes the call fail, yet the value read before it stays in the output.
    QTest::newRow("empty item") << "DB 1,,2" << false << bytesOf({1});
    QTest::newRow("not a number") << "DB 1, x" << false << bytesOf({1});
    QTest::newRow("comma in comment") << "DB 1 ; a, b" << false << QByteArray();
    QTest::newRow("no keyword") << "just text" << true << QByteArray();
    QTest::newRow("empty text") << "" << true << QByteArray();
    // Numbers are cut to their low eight bits: 256 gives 0, while -1 and $1FF both give 255.
    QTest::newRow("low eight bits") << "DB 256,-1,$1FF" << true << bytesOf({0, 255, 255});
    QTest::newRow("lone dollar") << "DB $" << false << QByteArray();
    QTest::newRow("keyword alone") << "DB" << true << QByteArray();
    QTest::newRow("tabs") << "\tDB\t7,\t8" << true << bytesOf({7, 8});
    QTest::newRow("label without colon") << "sprite DB 4,5" << true << bytesOf({4, 5});
    QTest::newRow("two statements a line") << "DB 1,2 DB 3" << true << bytesOf({1, 2, 3});
    // The keyword is a word of its own outside comments.
    QTest::newRow("hex DB item") << "DB $DB,$01\rDB $DB" << true << bytesOf({219, 1, 219});
    QTest::newRow("keyword in comment") << "DB 5 ; DB 6\rDB 7" << true << bytesOf({5, 7});
    QTest::newRow("keyword inside a word") << "feedback: db 9" << true << bytesOf({9});
}

void TstZr8BitTVCDB::dbToBin()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(QByteArray, bytes);

    QByteArray result;
    QCOMPARE(Zr8BitTVC::DBToBin(text, result), ok);
    QCOMPARE(result, bytes);
}

void TstZr8BitTVCDB::dbToBinAppends()
{
    // The existing 42 must survive in front of the new byte.
    QByteArray bytes = bytesOf({42});
    QVERIFY(Zr8BitTVC::DBToBin(QStringLiteral("DB 1"), bytes));
    QCOMPARE(bytes, bytesOf({42, 1}));
}

void TstZr8BitTVCDB::roundTrip_data()
{
    QTest::addColumn<bool>("hex");
    QTest::addColumn<bool>("pad");
    QTest::addColumn<int>("perLine");

    QTest::newRow("hex padded") << true << true << 16;
    QTest::newRow("hex") << true << false << 0;
    QTest::newRow("decimal padded") << false << true << 6;
    QTest::newRow("decimal") << false << false << 1;
}

// Six per line splits 256 bytes into 42 full lines and one of 4, so a short last line is read back
// too. The hex layouts also cover $DB.
void TstZr8BitTVCDB::roundTrip()
{
    QFETCH(bool, hex);
    QFETCH(bool, pad);
    QFETCH(int, perLine);

    QByteArray bytes;
    QVERIFY(Zr8BitTVC::DBToBin(Zr8BitTVC::BinToDB(allBytes(), hex, pad, perLine), bytes));
    QCOMPARE(bytes, allBytes());
}

#include "tst_zr8bittvcdb.moc"

} // namespace

QTEST_GUILESS_MAIN(TstZr8BitTVCDB)
