/*
 * Builds small RIFF palette files byte by byte, writes them to disk and checks what
 * ZrImageExt::loadPalFile makes of them. The loader reports through its return value, an empty
 * string for success or an error text, and fills the list passed as second argument. The tests
 * hand it a list that already holds colours, so leftovers from before the call would show up. The
 * failure rows are mostly valid files that were cut or patched at a chosen byte.
 */
#include "filebytes.h"
#include "zrimageext.h"

#include <QTest>
#include <QtEndian>

namespace {

using Zr::ZrImageExt;

// Writes the low byte first whatever the host's byte order: le32(8) gives 08 00 00 00.
QByteArray le32(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToLittleEndian(value, bytes.data());
    return bytes;
}

// The size field counts the content alone, and no pad byte is added for odd content. A caller with
// such content appends the pad itself: chunk("note", "abc") has 11 bytes and needs one more.
QByteArray chunk(const QByteArray& id, const QByteArray& content)
{
    return id + le32(quint32(content.size())) + content;
}

// The data chunk of a RIFF palette: version 0x0300, entry count, then the entries.
QByteArray dataChunk(const QList<QRgb>& colors, const QList<quint8>& flags = {})
{
    QByteArray content;
    content.append(char(0x00));
    content.append(char(0x03));
    // The count takes two bytes, low byte first, so 256 entries give 00 01.
    content.append(char(colors.size() & 0xFF));
    content.append(char(colors.size() >> 8));
    for (int i = 0; i < colors.size(); ++i) {
        content.append(char(qRed(colors.at(i))));
        content.append(char(qGreen(colors.at(i))));
        content.append(char(qBlue(colors.at(i))));
        // The flag list may be shorter than the colour list; the remaining entries get flag 0.
        content.append(char(i < flags.size() ? flags.at(i) : 0));
    }
    return chunk("data", content);
}

QByteArray riffPalette(const QByteArray& chunks)
{
    // The RIFF size covers the four bytes of "PAL " as well as the chunks. With one empty data
    // chunk it is 4 + 8 = 12, and the whole file has 20 bytes.
    return "RIFF" + le32(quint32(4 + chunks.size())) + "PAL " + chunks;
}

QString writePaletteFile(const QByteArray& data)
{
    // A fresh number for each call keeps one row from reading the file of another.
    static int counter = 0;
    const QString name = QStringLiteral("palette%1.pal").arg(++counter);
    // QVERIFY can't be used here because it returns without a value on failure, so a failed write
    // ends the program.
    if (!writeFileBytes(name, data))
        qFatal("cannot write the fixture");
    return name;
}

QList<QRgb> rgbs(const QList<ZrColor>& palette)
{
    QList<QRgb> result;
    for (const ZrColor& color : palette)
        result.append(color.rgba());
    return result;
}

class TstPalette : public QObject
{
    Q_OBJECT

private slots:
    void reads_data();
    void reads();
    void failures_data();
    void failures();
    void missingFile();
};

void TstPalette::reads_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QList<QRgb>>("colors");

    const QRgb red = qRgb(255, 0, 0);
    const QRgb blue = qRgb(0, 0, 255);
    QTest::newRow("empty data chunk, 20 bytes") << riffPalette(chunk("data", {})) << QList<QRgb>();
    QTest::newRow("version and count only") << riffPalette(dataChunk({})) << QList<QRgb>();
    QTest::newRow("two entries, flags ignored")
        << riffPalette(dataChunk({red, blue}, {0, 1})) << QList<QRgb>{red, blue};
    QTest::newRow("odd foreign chunk skipped with its pad byte")
        << riffPalette(chunk("note", "abc") + QByteArray(1, '\0') + dataChunk({blue}))
        << QList<QRgb>{blue};
    QTest::newRow("two data chunks in file order")
        << riffPalette(dataChunk({blue}) + dataChunk({red})) << QList<QRgb>{blue, red};
    // The chunk declares 6 bytes, which end after green (0a 14). The loader is expected to take
    // blue (1e) and the flag from beyond the chunk's end.
    QTest::newRow("last entry runs past a short chunk")
        << riffPalette(chunk("data", QByteArray::fromHex("00030100" "0a14")) + QByteArray::fromHex("1e00"))
        << QList<QRgb>{qRgb(10, 20, 30)};

    QList<QRgb> full;
    // The three channels follow different patterns, so swapped channels or shifted entries show
    // up. Entry 37 is (37, 218, 3), since 259 & 0xFF is 3.
    for (int i = 0; i < 256; ++i)
        full.append(qRgb(i, 255 - i, (i * 7) & 0xFF));
    QTest::newRow("256 entries") << riffPalette(dataChunk(full)) << full;
}

void TstPalette::reads()
{
    QFETCH(QByteArray, file);
    QFETCH(QList<QRgb>, colors);

    QList<ZrColor> palette{ZrColor(Qt::green)};
    QCOMPARE(ZrImageExt::loadPalFile(writePaletteFile(file), palette), QString());
    QCOMPARE(rgbs(palette), colors);
    for (const ZrColor& color : palette)
        QVERIFY(!color.hasPattern());
}

void TstPalette::failures_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("entriesKept");

    // This file has 32 bytes: 12 of RIFF header, 8 of chunk header, 4 for version and count, and
    // two entries of 4. Cutting 4 to 1 bytes off the end therefore damages just the second entry,
    // and the first is kept.
    const QByteArray two = riffPalette(dataChunk({qRgb(1, 2, 3), qRgb(4, 5, 6)}));
    QTest::newRow("19 bytes") << two.left(19)
                              << "Invalid file: '%1' size(19 bytes)! Minimum length is 20 bytes." << 0;
    QTest::newRow("not RIFF") << "RIFX" + two.mid(4) << "File: '%1' is not a RIFF document!" << 0;
    QTest::newRow("not a palette") << two.left(8) + "WAVE" + two.mid(12)
                                   << "File: '%1' is not a palette!" << 0;
    QTest::newRow("chunk header cut short") << two + "da"
                                            << "Error on read chunk header from file: '%1'!" << 2;
    QTest::newRow("chunk size cut short") << two + "data" + QByteArray(3, '\0')
                                          << "Error on read chunk size from file: '%1'!" << 2;
    QTest::newRow("red missing") << two.left(two.size() - 4)
                                 << "Failed to read red color in chunk! File: '%1'!" << 1;
    QTest::newRow("green missing") << two.left(two.size() - 3)
                                   << "Failed to read green color in chunk! File: '%1'!" << 1;
    QTest::newRow("blue missing") << two.left(two.size() - 2)
                                  << "Failed to read blue color in chunk! File: '%1'!" << 1;
    QTest::newRow("flag missing") << two.left(two.size() - 1)
                                  << "Failed to read flag in chunk! File: '%1'!" << 1;
    // The chunk announces 8 bytes but holds 2. The file still has 22 bytes, enough to pass the
    // minimum length check.
    QTest::newRow("version and count missing")
        << riffPalette(chunk("data", {}).left(4) + le32(8) + QByteArray::fromHex("0003"))
        << "Failed to read enough data to match chunk size! File: '%1'!" << 0;
    QTest::newRow("skipped chunk cut short")
        << riffPalette(chunk("list", "abcdefgh").left(14))
        << "Failed to read enough data to match chunk size! File: '%1'!" << 0;
    // Rounding this odd size up to even in 32 bits would wrap to 0, and the skip would then seem
    // to succeed.
    QTest::newRow("huge chunk size") << riffPalette("junk" + le32(0xFFFFFFFF) + "xyz")
                                     << "Failed to read enough data to match chunk size! File: '%1'!" << 0;
    // The count says 1, yet the expected error comes from a second entry that has just its red
    // byte (05). Reading thus follows the chunk size, not the count.
    QTest::newRow("huge data chunk") << riffPalette("data" + le32(0xFFFFFFFF) + QByteArray::fromHex("000301000102030405"))
                                     << "Failed to read green color in chunk! File: '%1'!" << 1;
}

void TstPalette::failures()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, message);
    QFETCH(int, entriesKept);

    const QString name = writePaletteFile(file);
    QList<ZrColor> palette{ZrColor(Qt::green), ZrColor(Qt::red)};
    // The expected text keeps %1 until here because the file name is not known in the data rows.
    QCOMPARE(ZrImageExt::loadPalFile(name, palette), message.arg(name));
    QCOMPARE(palette.size(), entriesKept);
}

// The list must be emptied even when the file can't be opened.
void TstPalette::missingFile()
{
    QList<ZrColor> palette{ZrColor(Qt::green)};
    QCOMPARE(ZrImageExt::loadPalFile(QStringLiteral("none.pal"), palette),
             QStringLiteral("Couldn't read file: 'none.pal'"));
    QVERIFY(palette.isEmpty());
}

#include "tst_palette.moc"

} // namespace

QTEST_GUILESS_MAIN(TstPalette)
