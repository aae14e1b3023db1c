/*
 * Checks ZrZX7::compress and ZrZX7::decompress against hand-built streams, a plain decoder written
 * here and the compressor in ReferenceZX7. Exact streams pin down each form of the format,
 * generated inputs go through round trips, and broken, cut or hugely expanding streams must end
 * with an empty result. The reason for a failure is read from ZrZX7::lastError(), which each call
 * to the library replaces, so a test must read it before the next call. Random inputs use fixed
 * seeds, so a failing row can be repeated.
 */
#include "zrzx7.h"
#include "zx7reference.h"

#include <QRandomGenerator>
#include <QTest>

#include <algorithm>
#include <vector>

namespace {

using Zr::ZrZX7;

// Takes int values because constants such as 0x80 would be a narrowing error in a braced list of
// signed char. Appending one by one also keeps zero bytes, where a C string would end.
QByteArray bytesOf(std::initializer_list<int> values)
{
    QByteArray out;
    for (int value : values)
        out.append(char(value));
    return out;
}

// Bytes with no two-byte pair repeated and none of 'X' or 'Y', so that
// nothing in them can be copied: walks through 128 values by every odd step.
QByteArray unmatchable(int size)
{
    QByteArray out;
    // An odd step shares no factor with 128, so each walk visits every value from 0x80 to 0xFF
    // once. Neighbours differ by the step modulo 128, so pairs from different walks differ too.
    // Steps 1 to 127 give 8192 bytes before a pair can return, well above the 2175 used here.
    for (int step = 1; out.size() < size; step += 2) {
        for (int k = 0; k < 128 && out.size() < size; ++k)
            out.append(char(0x80 + (k * step) % 128));
    }
    return out;
}

// Whole groups of eight literals: a flag byte of eight 0 bits, then the bytes.
QByteArray literalGroups(const QByteArray& literals)
{
    QByteArray out;
    // A remainder of fewer than eight bytes is left out, so callers pass a multiple of eight and
    // write the last, partly filled group themselves.
    for (qsizetype i = 0; i + 8 <= literals.size(); i += 8)
        out += '\0' + literals.mid(i, 8);
    return out;
}

// A decoder of the published format, kept apart from the library's own.
QByteArray referenceDecode(const QByteArray& stream, const QByteArray& prefix = QByteArray())
{
    // Flags are read from the top bit down, and a new flag byte is fetched only when a bit is
    // needed. Flag bytes therefore lie between the literals and offsets at the point of first use.
    // There are no checks for the end of the stream or for offsets, so pass only complete, valid
    // streams.
    qsizetype pos = 0;
    int flags = 0;
    int left = 0;
    const auto nextByte = [&]() { return uchar(stream.at(pos++)); };
    const auto nextBit = [&]() {
        if (left == 0) {
            flags = nextByte();
            left = 8;
        }
        --left;
        return (flags >> left) & 1;
    };

    QByteArray out = prefix;
    out.append(char(nextByte()));
    for (;;) {
        if (!nextBit()) {
            out.append(char(nextByte()));
            continue;
        }
        // The length is an Elias gamma code: n zeros, a 1, then n more bits. For length 9 the bits
        // are 000 1 000, which gives value 8 and length 9. Sixteen or more zeros mark the end.
        int zeros = 0;
        while (!nextBit())
            ++zeros;
        if (zeros >= 16)
            return out.mid(prefix.size());
        int value = 1;
        while (zeros-- > 0)
            value = value * 2 + nextBit();
        const int length = value + 1;
        int offset = nextByte();
        // Without the top bit the offset is 1 to 128. With it, four more flag bits extend the
        // range to 129 to 2176: 0xFF with bits 1111 gives 127 + 15 * 128 + 128 + 1 = 2176.
        if (offset & 0x80) {
            int high = 0;
            for (int i = 0; i < 4; ++i)
                high = high * 2 + nextBit();
            offset = (offset & 0x7F) + high * 128 + 128;
        }
        offset += 1;
        // Copies byte by byte because source and target may overlap: at offset 1 each new byte is
        // the source of the next, which repeats one value.
        for (int i = 0; i < length; ++i)
            out.append(out.at(out.size() - offset));
    }
}

QByteArray randomBytes(QRandomGenerator& random, int size, int alphabet)
{
    QByteArray out(size, '\0');
    for (char& c : out)
        c = char(random.bounded(alphabet));
    return out;
}

// Inputs that exercise literals, short and long copies, near and far offsets.
QList<QPair<QString, QByteArray>> variedInputs()
{
    QRandomGenerator random(7);
    QList<QPair<QString, QByteArray>> inputs;
    inputs.append({"one byte", QByteArray("z")});
    inputs.append({"text", QByteArray("The quick brown fox jumps over the lazy dog. "
                                      "The quick brown fox jumps over the lazy cat.")});
    inputs.append({"random", randomBytes(random, 3000, 256)});
    inputs.append({"two symbols", randomBytes(random, 4000, 2)});
    inputs.append({"four symbols", randomBytes(random, 5000, 4)});
    inputs.append({"zeros", QByteArray(3000, '\0')});
    QByteArray periodic;
    for (int i = 0; i < 3000; ++i)
        periodic.append(char("abcabd"[i % 6]));
    inputs.append({"periodic", periodic});
    QByteArray farRepeat = randomBytes(random, 2500, 256);
    // The right side is built first, so both slices come from the first 2500 bytes. The 600 bytes
    // recur at distance 2500, beyond the reach of 2176. The 900-byte slice begins at 3150, and its
    // first 500 bytes also lie at 2600, only 550 back.
    farRepeat += farRepeat.left(600) + randomBytes(random, 50, 3) + farRepeat.mid(100, 900);
    inputs.append({"far repeats", farRepeat});
    QByteArray runs;
    while (runs.size() < 6000)
        runs += QByteArray(random.bounded(1, 300), char(random.bounded(3)))
            + randomBytes(random, random.bounded(0, 20), 256);
    inputs.append({"runs", runs});
    return inputs;
}

class tst_ZX7 : public QObject
{
    Q_OBJECT

private slots:
    void exactStreams_data();
    void exactStreams();
    void nothingToEncode_data();
    void nothingToEncode();
    void roundTrip_data();
    void roundTrip();
    void sameBytesAsPlainParse_data();
    void sameBytesAsPlainParse();
    void skippedPrefixIsCopiedFrom();
    void malformedStreams_data();
    void malformedStreams();
    void everyTruncationFails();
    void randomStreamsEnd();
    void outputSizeIsCapped();
    void failuresAreExplained_data();
    void failuresAreExplained();
};

void tst_ZX7::exactStreams_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("stream");

    // The end marker is a 1, sixteen 0s and a 1. Here it starts on a fresh flag byte: 0x80 and
    // 0x00 hold the first 1 and fifteen 0s, and 0x40 the last 0 and the closing 1.
    QTest::newRow("one byte") << QByteArray("b") << bytesOf({0x62, 0x80, 0x00, 0x40});
    QTest::newRow("abc") << QByteArray("abc") << bytesOf({0x61, 0x20, 0x62, 0x63, 0x00, 0x10});
    // The first byte has no flag. 0x20 holds two 0 bits for the literals 'b' and 'c', then begins
    // the end marker.
    QTest::newRow("aa: two literals") << QByteArray("aa")
                                       << bytesOf({0x61, 0x40, 0x61, 0x00, 0x20});
    QTest::newRow("aaa: length 2, offset 1")
        << QByteArray("aaa") << bytesOf({0x61, 0xE0, 0x00, 0x00, 0x10});
    QTest::newRow("ten a: length 9, offset 1")
        << QByteArray(10, 'a') << bytesOf({0x61, 0x88, 0x00, 0x80, 0x00, 0x40});

    // 'X', 'Y', unmatchable bytes, then 'X', 'Y' again at the given offset.
    const auto farPair = [](int offset) {
        return QByteArray("XY") + unmatchable(offset - 2) + QByteArray("XY");
    };
    {
        // 127 literals make 15 full groups and seven more bytes. The flag byte 0x01 covers those
        // seven and the start of the sequence; 0xC0 then gives length 2 and the first bit of the
        // end marker, and 0x7F is offset 128.
        const QByteArray input = farPair(128);
        const QByteArray literals = input.mid(1, 127);
        QTest::newRow("offset 128, one-byte form")
            << input
            << 'X' + literalGroups(literals.left(120)) + char(0x01) + literals.mid(120)
                   + bytesOf({0xC0, 0x7F, 0x00, 0x20});
    }
    {
        // 128 literals fill 16 groups. In 0xC2 the bits are 1 for the sequence, 1 for length 2,
        // 0000 for the high part of the offset and 1 for the end marker.
        const QByteArray input = farPair(129);
        QTest::newRow("offset 129, extended form")
            << input
            << 'X' + literalGroups(input.mid(1, 128)) + bytesOf({0xC2, 0x80, 0x00, 0x01});
    }
    {
        const QByteArray input = farPair(2176);
        const QByteArray literals = input.mid(1, 2175);
        QTest::newRow("offset 2176, the farthest")
            << input
            << 'X' + literalGroups(literals.left(2168)) + char(0x01) + literals.mid(2168)
                   + bytesOf({0xFC, 0xFF, 0x00, 0x02});
    }
    {
        // One byte further there is no way to write the offset, so the final 'X' and 'Y' become
        // literals.
        const QByteArray input = farPair(2177);
        QTest::newRow("offset 2177 is out of reach")
            << input
            << 'X' + literalGroups(input.mid(1, 2176)) + bytesOf({0x20, 'X', 'Y', 0x00, 0x10});
    }
    // The longest sequence is 65,536 bytes.
    QTest::newRow("65,537 zeros: one sequence")
        << QByteArray(65537, '\0')
        << bytesOf({0x00, 0x80, 0x00, 0xFF, 0xFF, 0x00, 0x80, 0x00, 0x40});
    // A literal then the longest sequence costs the same as the reverse;
    // the literal wins the tie at the last byte.
    QTest::newRow("65,538 zeros: sequence and literal")
        << QByteArray(65538, '\0')
        << bytesOf({0x00, 0x80, 0x00, 0xFF, 0xFF, 0x00, 0x40, 0x00, 0x00, 0x20});
}

void tst_ZX7::exactStreams()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, stream);

    // Hex text makes a mismatch readable in the test output, byte by byte.
    QCOMPARE(ZrZX7::compress(input, 0).toHex(' '), stream.toHex(' '));
    QCOMPARE(ZrZX7::decompress(stream), input);
}

void tst_ZX7::nothingToEncode_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("skip");
    QTest::addColumn<QString>("error");

    QTest::newRow("empty") << QByteArray() << 0 << QString();
    QTest::newRow("all skipped") << QByteArray("abc") << 3 << QString();
    QTest::newRow("skip beyond the data")
        << QByteArray("abc") << 10 << "ZX7 can't skip 10 bytes of 3 bytes of data!";
    QTest::newRow("negative skip")
        << QByteArray("abc") << -1 << "ZX7 can't skip a negative count of bytes: -1!";
}

// A refused input says why, in place of an earlier call's error.
void tst_ZX7::nothingToEncode()
{
    QFETCH(QByteArray, input);
    QFETCH(int, skip);
    QFETCH(QString, error);

    // Leaves an error behind on purpose, so the rows with an empty message show that compress
    // clears it. The result is empty in every row; only lastError() tells a refusal from nothing
    // to do.
    QVERIFY(ZrZX7::decompress(QByteArray("a")).isEmpty());
    QVERIFY(!ZrZX7::lastError().isEmpty());
    QVERIFY(ZrZX7::compress(input, skip).isEmpty());
    QCOMPARE(ZrZX7::lastError(), error);
}

void tst_ZX7::roundTrip_data()
{
    QTest::addColumn<QByteArray>("input");
    for (const auto& [name, input] : variedInputs())
        QTest::newRow(qPrintable(name)) << input;
}

void tst_ZX7::roundTrip()
{
    QFETCH(QByteArray, input);

    const QByteArray stream = ZrZX7::compress(input, 0);
    QCOMPARE(ZrZX7::decompress(stream), input);
    // The second decoder catches a mistake that compress and decompress share and that would
    // cancel out in a round trip.
    QCOMPARE(referenceDecode(stream), input);
}

void tst_ZX7::sameBytesAsPlainParse_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("skip");

    for (const auto& [name, input] : variedInputs()) {
        QTest::newRow(qPrintable(name)) << input << 0;
        // The size check leaves something to encode after the 37 skipped bytes, which rules out
        // the one-byte input.
        if (input.size() > 40)
            QTest::newRow(qPrintable(name + " after a prefix")) << input << 37;
    }
    QRandomGenerator random(11);
    for (int i = 0; i < 200; ++i) {
        const int size = random.bounded(1, 400);
        const QByteArray input = randomBytes(random, size, random.bounded(1, 5));
        // bounded(size) stays below size, so at least one byte remains to encode. Alphabets of one
        // to four symbols give many parses of equal cost, where the choice between ties shows.
        QTest::newRow(qPrintable(QString("small %1").arg(i))) << input << random.bounded(size);
    }
}

void tst_ZX7::sameBytesAsPlainParse()
{
    QFETCH(QByteArray, input);
    QFETCH(int, skip);

    // Requires identical bytes, not just equal length, so ties must be settled as the reference
    // settles them.
    QCOMPARE(ZrZX7::compress(input, skip).toHex(), ReferenceZX7::compress(input, skip).toHex());
}

void tst_ZX7::skippedPrefixIsCopiedFrom()
{
    const QByteArray prefix = QByteArray("hello world, ") + QByteArray(40, '=');
    const QByteArray input = prefix + "hello world, hello" + QByteArray(30, '=');
    const QByteArray stream = ZrZX7::compress(input, int(prefix.size()));

    // The decoder starts with the prefix as earlier output, which lets offsets reach into it, and
    // returns only what follows.
    QCOMPARE(referenceDecode(stream, prefix), input.mid(prefix.size()));
    // The 48 remaining bytes fit in under 16 only by copying from the prefix; otherwise the phrase
    // of 13 bytes would have to be spelled out in literals.
    QVERIFY(stream.size() < 16);
}

void tst_ZX7::malformedStreams_data()
{
    // An empty output stands for a refused stream.
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QByteArray>("output");

    QTest::newRow("empty") << QByteArray() << QByteArray();
    QTest::newRow("first byte only") << QByteArray("A") << QByteArray();
    // 0xC0 starts a sequence of length 2 and 0x01 means offset 2, but only one byte has been
    // written.
    QTest::newRow("offset before the start")
        << bytesOf({0x41, 0xC0, 0x01}) << QByteArray();
    QTest::newRow("literals run past the end") << QByteArray(20, '\0') << QByteArray();
    QTest::newRow("gamma prefix runs past the end")
        << bytesOf({0x41, 0x80, 0x00, 0x00}) << QByteArray();
    QTest::newRow("offset byte missing") << bytesOf({0x41, 0xC0}) << QByteArray();
    // 0x03 covers six literals, the sequence bit and length 2. The offset byte 0x80 then calls for
    // four more bits, and no flag byte is left to supply them.
    QTest::newRow("offset bits missing")
        << bytesOf({0x41, 0x03, 'a', 'b', 'c', 'd', 'e', 'f', 0x80}) << QByteArray();
    QTest::newRow("bytes after the end marker are ignored")
        << bytesOf({0x62, 0x80, 0x00, 0x40, 0x12, 0x34}) << QByteArray("b");
    // 23 zeros come before the closing 1, which shows that the end is sixteen or more zeros, not
    // exactly sixteen.
    QTest::newRow("longer gamma prefix also ends")
        << bytesOf({0x62, 0x80, 0x00, 0x00, 0x80}) << QByteArray("b");
}

void tst_ZX7::malformedStreams()
{
    QFETCH(QByteArray, stream);
    QFETCH(QByteArray, output);

    QCOMPARE(ZrZX7::decompress(stream), output);
}

void tst_ZX7::everyTruncationFails()
{
    // Uses the entry named "text" by its position in variedInputs(), so keep the order there. The
    // closing 1 of the end marker lies in the last byte, so each shorter stream lacks it.
    const QByteArray stream = ZrZX7::compress(variedInputs().at(1).second, 0);
    for (qsizetype size = 0; size < stream.size(); ++size)
        QVERIFY2(ZrZX7::decompress(stream.left(size)).isEmpty(), qPrintable(QString::number(size)));
}

void tst_ZX7::randomStreamsEnd()
{
    QRandomGenerator random(5);
    for (int i = 0; i < 2000; ++i) {
        const QByteArray stream = randomBytes(random, random.bounded(0, 64), 256);
        const QByteArray output = ZrZX7::decompress(stream);
        // A valid stream needs a first byte and the 18 bits of the end marker, which take three
        // flag bytes, so anything shorter than four bytes must fail.
        QVERIFY(output.isEmpty() || stream.size() >= 4);
    }
}

void tst_ZX7::outputSizeIsCapped()
{
    const QByteArray input(1000, 'q');
    const QByteArray stream = ZrZX7::compress(input, 0);
    QCOMPARE(ZrZX7::decompress(stream, 1000), input);
    QVERIFY(ZrZX7::lastError().isEmpty());
    // The limit is inclusive: 1000 bytes pass at 1000 and fail at 999. With a limit of 0, below,
    // even the unflagged first byte is too much.
    QVERIFY(ZrZX7::decompress(stream, 999).isEmpty());
    QCOMPARE(ZrZX7::lastError(), QStringLiteral("ZX7 stream decompresses to more than 999 bytes!"));
    QVERIFY(ZrZX7::decompress(QByteArray("b") + bytesOf({0x80, 0x00, 0x40}), 0).isEmpty());
    QCOMPARE(ZrZX7::lastError(), QStringLiteral("ZX7 stream decompresses to more than 0 bytes!"));
    // The limit falls inside a row of literals.
    QRandomGenerator random(9);
    // Random bytes are stored mostly as literals, so this tests the limit there, while the run of
    // 'q' tests it inside a copy.
    const QByteArray noise = randomBytes(random, 300, 256);
    const QByteArray noiseStream = ZrZX7::compress(noise, 0);
    QVERIFY(ZrZX7::decompress(noiseStream, 123).isEmpty());
    QCOMPARE(ZrZX7::lastError(), QStringLiteral("ZX7 stream decompresses to more than 123 bytes!"));
    QCOMPARE(ZrZX7::decompress(noiseStream, 300), noise);

    // One byte, then 16,384 copies of the longest sequence at offset 1: 80 KiB
    // that would expand to 1 GiB. Each copy is the flag bits 1, fifteen 0s and
    // sixteen 1s (length 65,536), then the offset byte 0.
    QByteArray hostile("z");
    // The four flag bytes hold exactly the 32 bits of one sequence, so each copy ends on a byte
    // boundary and copies can be strung together.
    for (int i = 0; i < 16384; ++i)
        hostile += bytesOf({0x80, 0x00, 0xFF, 0xFF, 0x00});
    const QByteArray end = bytesOf({0x80, 0x00, 0x40});
    QVERIFY(ZrZX7::decompress(hostile + end).isEmpty());
    // Without a second argument the limit is 64 MiB.
    QCOMPARE(ZrZX7::lastError(), QStringLiteral("ZX7 stream decompresses to more than %1 bytes!")
                                     .arg(64 * 1024 * 1024));
    // Eleven bytes are the 'z' and two copies, so this shows that the pattern is valid and expands
    // as reckoned: 1 + 2 * 65536 = 131073 bytes.
    QCOMPARE(ZrZX7::decompress(hostile.left(11) + end, 3 * 65536 + 1).size(), 2 * 65536 + 1);
}

void tst_ZX7::failuresAreExplained_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QString>("message");

    QTest::newRow("empty") << QByteArray() << "ZX7 stream is truncated!";
    QTest::newRow("no end marker") << QByteArray("A") << "ZX7 stream is truncated!";
    QTest::newRow("offset byte missing") << bytesOf({0x41, 0xC0}) << "ZX7 stream is truncated!";
    QTest::newRow("offset before the start")
        << bytesOf({0x41, 0xC0, 0x01}) << "ZX7 stream refers to a byte before its start!";
}

void tst_ZX7::failuresAreExplained()
{
    QFETCH(QByteArray, stream);
    QFETCH(QString, message);

    QVERIFY(ZrZX7::decompress(stream).isEmpty());
    QCOMPARE(ZrZX7::lastError(), message);
    // A good stream after the failure must decode normally and clear the message.
    QCOMPARE(ZrZX7::decompress(bytesOf({0x62, 0x80, 0x00, 0x40})), QByteArray("b"));
    QVERIFY(ZrZX7::lastError().isEmpty());
}

#include "tst_zx7.moc"

} // namespace

QTEST_GUILESS_MAIN(tst_ZX7)
