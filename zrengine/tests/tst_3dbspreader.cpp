/*
 * Tests the BSP reader on real levels from the OpenArena archive and on small levels built in
 * memory. initTestCase lays out texture files on disk and in an archive and registers both
 * archives with the global file storages, which the later functions rely on. Real levels are
 * compared with counts from a Python script; built ones check field values, face types, damaged
 * input and the messages for it. Further functions follow the texture lookup and what a read
 * leaves queued in the global file loader, which cleanup waits for after each run.
 */
#include "testutilbsp.h"
#include "zrfileloader.h"
#include "zrfilestorageitem.h"
#include "zrfilestorages.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

using namespace Zr;

// This runs before main and calls into another source file; it works because openArenaMapsPak
// returns a literal and depends on no other global.
const QString kPak = openArenaMapsPak();

// Returns one line per level, or an empty string if Python cannot start, takes longer than two
// minutes or exits with an error. The caller notices the empty result by its count of lines.
QString runCounts()
{
    QProcess python;
    python.start(QStringLiteral("python3"),
                 {QStringLiteral(ZR_TEST_DATA "/bsp_counts.py"), kPak});
    if (!python.waitForFinished(120000) || python.exitCode() != 0)
        return QString();
    return QString::fromUtf8(python.readAllStandardOutput());
}

// Qt Test runs initTestCase first, then the other slots in declared order, with cleanup after each
// function and each data row. A slot ending in _data only fills the table for the slot of the same
// name. As the class is declared in this source, its moc output is included at the end, within the
// same namespace.
class TestBspReader : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void levelsOfTheOpenArenaPak();
    void callbackOnARealLevel();
    void recordValues();
    void faceTypes();
    void corruption_data();
    void corruption();
    void callbackLayersItsMessages_data();
    void callbackLayersItsMessages();
    void missingTextureQueuedFirst_data();
    void missingTextureQueuedFirst();
    void texturesQueuedBeforeALaterFailure();
    void textureLookup_data();
    void textureLookup();

private:
    // Holds the texture files and store.zip, and is deleted together with the test object.
    QTemporaryDir m_dir;
    QString m_root;
};

void TestBspReader::initTestCase()
{
    // A failed check in initTestCase keeps Qt Test from running the test functions, so these can
    // take the pak and the store for granted.
    QVERIFY2(QFile::exists(kPak), "Debian's openarena-081-maps is not installed");
    QVERIFY(m_dir.isValid());
    // The lookup rows: a folder on disk that an archive store also covers.
    m_root = m_dir.filePath(QStringLiteral("root %2"));
    const QString staging = m_dir.filePath(QStringLiteral("staging"));
    // The name of each file tells where it is found: "both" has two extensions on disk, "storetga"
    // is a jpg on disk and a tga in the store, "storejpg" the reverse. Two store names differ from
    // the disk in letter case, so the returned path shows which of the two places won.
    const QList<QPair<QString, QString>> files{
        {m_root, QStringLiteral("textures/both.jpg")},
        {m_root, QStringLiteral("textures/both.tga")},
        {m_root, QStringLiteral("textures/tgaonly.tga")},
        {m_root, QStringLiteral("textures/storetga.jpg")},
        {m_root, QStringLiteral("textures/storejpg.tga")},
        {m_root, QStringLiteral("textures/instoreanddisk.jpg")},
        {staging, QStringLiteral("textures/storetga.tga")},
        {staging, QStringLiteral("Textures/StoreJpg.jpg")},
        {staging, QStringLiteral("Textures/InStoreAndDisk.jpg")}};
    for (const auto& [folder, name] : files) {
        QVERIFY(QDir(folder).mkpath(QFileInfo(name).path()));
        QFile file(QDir(folder).filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // One byte will do, as the lookup rows compare paths and extensions and not pixels. The
        // file is closed at the end of each pass, before zip reads it.
        file.write("x");
    }
    QProcess zip;
    zip.setWorkingDirectory(staging);
    // The archive goes one level above the staging folder, so it does not pack itself, and its
    // entries are relative to staging, such as textures/storetga.tga.
    zip.start(QStringLiteral("zip"), {QStringLiteral("-qr"), QStringLiteral("../store.zip"),
                                      QStringLiteral(".")});
    QVERIFY(zip.waitForFinished() && zip.exitCode() == 0);
    ZrFileStorages* storages = ZrFileStorages::globalInstace();
    // The store is registered at m_root itself, so a texture below that folder can come from the
    // disk or from the archive.
    QVERIFY(storages->addArchive(m_root, m_dir.filePath(QStringLiteral("store.zip")),
                                 m_dir.filePath(QStringLiteral("x1")), false, false));
    QVERIFY(storages->addArchive(QStringLiteral("/virtual/baseoa"), kPak,
                                 m_dir.filePath(QStringLiteral("x2")), false, false));
}

// A level queues its textures with the loader, whose workers log while they
// load: a function ends only once they are done, so that none of them still
// writes when the next one starts or the program exits.
void TestBspReader::cleanup()
{
    QTRY_COMPARE_WITH_TIMEOUT(ZrFileLoader::globalInstance()->loadingCount(), 0, 120000);
}

void TestBspReader::levelsOfTheOpenArenaPak()
{
    const QStringList expected = runCounts().split(u'\n', Qt::SkipEmptyParts);
    // This also catches a failed script, whose empty output splits into no lines at all.
    QCOMPARE(expected.size(), 50);
    for (const QString& line : expected) {
        const QStringList fields = line.split(u' ');
        QString path = QStringLiteral("/virtual/baseoa/") + fields.at(0);
        ZrFileStorageItem* item = ZrFileStorages::globalInstace()->find(path, Qt::CaseSensitive);
        QVERIFY2(item, qPrintable(path));
        BspLevel level;
        QVERIFY2(level.read(item->content()), qPrintable(path + u' ' + level.error));
        item->freeContent();
        // Field 6 is copied from the expected line, so the comparison covers the name and the five
        // counts in fields 1 to 5. Field 8, the number of lightmaps, is compared separately below.
        const QString actual =
            QStringLiteral("%1 %2 %3 %4 %5 %6 %7").arg(fields.at(0)).arg(level.textures.size())
                .arg(level.vertices.size()).arg(level.polygons.size()).arg(level.patches.size())
                .arg(level.meshes.size()).arg(fields.at(6));
        QCOMPARE(actual, QStringList(fields.mid(0, 7)).join(u' '));
        QCOMPARE(QString::number(level.lightmaps.size()), fields.at(8));
        // There is one entry per texture, found or not; a texture without a file has an empty
        // string.
        QCOMPARE(level.textureFiles.size(), level.textures.size());
        if (fields.at(0) == QLatin1String("maps/oa_dm1.bsp")) {
            QCOMPARE(line, QStringLiteral("maps/oa_dm1.bsp 44 8284 882 0 10 10 0 14"));
        }
        // A level without lightmaps must still be read without an error.
        if (fields.at(0) == QLatin1String("maps/oa_ctf2.bsp"))
            QCOMPARE(level.lightmaps.size(), 0);
    }
}

void TestBspReader::callbackOnARealLevel()
{
    QString path = QStringLiteral("/virtual/baseoa/maps/oa_dm1.bsp");
    ZrFileStorageItem* item = ZrFileStorages::globalInstace()->find(path, Qt::CaseSensitive);
    QVERIFY(item);
    void* data = nullptr;
    // The preset text proves that a successful load clears the message and does not merely leave
    // it alone.
    QString error = QStringLiteral("stale");
    BspReader::loaderForZr3DBsp(path, item->content(),
                                {{QStringLiteral("ROOTFOLDER"), QStringLiteral("/nowhere/")}},
                                data, error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // The callback hands its result over as a void pointer. The cast restores the type, so that
    // the unique_ptr runs the right destructor, also when a later check returns early.
    const std::unique_ptr<ZrBSP_LOADED_DATA> loaded(static_cast<ZrBSP_LOADED_DATA*>(data));
    QVERIFY(loaded);
    // The root ends in a slash here, and the path must still contain just one.
    QCOMPARE(loaded->missingTextureFilePath,
             QStringLiteral("/nowhere/textures/missing_texture.png"));
    // This is a list of 44 empty strings: nothing exists below /nowhere, so each texture is
    // without a file and is listed as missing.
    QCOMPARE(loaded->textureFiles, QList<QString>(44));
    QCOMPARE(loaded->missingTextures.size(), 44);
    QVERIFY(loaded->missingTextures.contains(QStringLiteral("noshader")));
}

void TestBspReader::recordValues()
{
    BspLevel level;
    QVERIFY2(level.read(smallBspLevel()), qPrintable(level.error));
    QCOMPARE(level.header.magic, QStringLiteral("IBSP"));
    QCOMPARE(level.header.version, 46);
    QCOMPARE(level.header.directory.size(), 17);
    // The first lump follows the header of 4 + 4 + 17 * 8 = 144 bytes, and two texture records of
    // 72 bytes happen to give the same number as length.
    QCOMPARE(level.header.directory.at(1)->offset, 144);
    QCOMPARE(level.header.directory.at(1)->length, 144);
    QCOMPARE(level.textures.size(), 2);
    QCOMPARE(level.textures.at(0)->name, QStringLiteral("textures/base/wall"));
    QCOMPARE(level.missingTextures, (QList<QString>{"textures/base/wall", "sky"}));
    QCOMPARE(level.textureFiles, (QList<QString>{QString(), QString()}));
    QCOMPARE(level.vertices.size(), 2);
    // The second vertex counts up from 20: position 20 to 22, decal 23 and 24, lightmap 25 and 26,
    // normal 27 to 29. A field read from the wrong place therefore shows a wrong number.
    const ZrBSP_VERTEX* vertex = level.vertices.at(1);
    QCOMPARE(vertex->position, QVector3D(20, 21, 22));
    QCOMPARE(vertex->decalS, 23.0f);
    QCOMPARE(vertex->lightmapT, 26.0f);
    QCOMPARE(vertex->normal, QVector3D(27, 28, 29));
    // The values from 128 up would turn negative if the bytes were read as signed.
    QCOMPARE(vertex->color, (QList<quint8>{1, 128, 254, 255}));
    QCOMPARE(level.polygons.size(), 1);
    const ZrBSP_POLYGON_FACE* polygon = level.polygons.first();
    // Each integer field holds 100 plus its position, so 103 must come from field 3. Field 2 holds
    // the face type, which sorted this record into the polygons.
    QCOMPARE(polygon->textureIndex, 100);
    QCOMPARE(polygon->firstVertexIndex, 103);
    QCOMPARE(polygon->numberOfVertices, 104);
    QCOMPARE(polygon->firstMeshIndex, 105);
    QCOMPARE(polygon->numberOfMeshIndices, 106);
    QCOMPARE(polygon->lightmapIndex, 107);
    QCOMPARE(level.meshes.size(), 1);
    QCOMPARE(level.lightmaps.size(), 1);
    QCOMPARE(level.lightmaps.first()->data, QByteArray(49152, '\x7f'));
}

void TestBspReader::faceTypes()
{
    // The name fills all 64 bytes and has no terminating zero, so the reader has to stop at the
    // end of the field.
    const QByteArray fullName(64, 'n');
    // Seven faces give five records: type 1 is a polygon, type 2 a patch and type 3 a mesh, while
    // types 4 and 7 are passed over without an error. The last patch has the smallest and the
    // largest 32-bit integer as its size; the smallest is written as a difference because
    // 2147483648 does not fit an int.
    const QByteArray faces = bspFaceRecord(4) + bspFaceRecord(2, 3, 5) + bspFaceRecord(1)
                             + bspFaceRecord(2, 0, 0) + bspFaceRecord(7) + bspFaceRecord(3)
                             + bspFaceRecord(2, -2147483647 - 1, 2147483647);
    BspLevel level;
    QVERIFY2(level.read(bspLevelBytes(bspTextureRecord(fullName), QByteArray(), faces, QByteArray())),
             qPrintable(level.error));
    QCOMPARE(level.textures.first()->name, QString::fromLatin1(fullName));
    QCOMPARE(level.polygons.size(), 1);
    QCOMPARE(level.meshes.size(), 1);
    QCOMPARE(level.patches.size(), 3);
    QCOMPARE(level.patches.at(0)->patchWidth, 3);
    QCOMPARE(level.patches.at(0)->patchHeight, 5);
    // A grid of 3 by 5 control points holds two 3 by 3 patches that share a row: (3 - 1) / 2 * (5
    // - 1) / 2 = 2.
    QCOMPARE(level.patches.at(0)->patchCount, 2);
    QCOMPARE(level.patches.at(1)->patchCount, 0);
    QVERIFY(level.patches.at(0)->patches.isEmpty());
}

void TestBspReader::corruption_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("error");
    // The number of textures that must remain after the read. Textures are built first, so a fault
    // in a later lump leaves both of them, and one in the header or the texture lump leaves none.
    QTest::addColumn<int>("textures");

    // The lumps start at 144 (textures), 288 (vertices), 376 (faces) and 584 (lightmaps); the
    // level ends at 49736.
    const QByteArray good = smallBspLevel();
    // Works on a copy, so the rows stay independent of each other. Only the directory entry
    // changes; the lump's bytes stay where they are.
    const auto withLump = [&good](int index, qint32 offset, qint32 length) {
        QByteArray level = good;
        setBspLump(level, index, offset, length);
        return level;
    };
    const QString header = QStringLiteral("Error on read BSP header: ");
    const QString entry = header + QStringLiteral("Couldn't read directory entry(%1/17): %2!");
    // A lump whose length is negative or reaches past the end of the level.
    const auto misfit = [](int index, qint64 length, qint64 size, qint64 offset = -1) {
        return QStringLiteral("BSP lump %1 length: %2 at offset: %3 does not fit in %4 bytes!")
            .arg(QString::number(index), QString::number(length),
                 QString::number(offset < 0 ? size : offset), QString::number(size));
    };

    // The explicit QByteArray is needed, because Qt Test stores a bare literal as a QString, which
    // does not match the column.
    QTest::newRow("1 byte") << QByteArray("I") << "BSP content size is invalid for read header!" << 0;
    QTest::newRow("3 bytes") << QByteArray("IBS") << "BSP content size is invalid for read header!" << 0;
    QTest::newRow("magic") << "IBSQ" + good.mid(4) << header + "Invalid BSP magic bytes: 'IBSQ'!" << 0;
    QTest::newRow("lower-case magic") << "ibsp" + good.mid(4) << header + "Invalid BSP magic bytes: 'ibsp'!" << 0;
    QTest::newRow("version cut") << good.left(6) << header + "Couldn't read BSP version!" << 0;
    // Byte 4 is the low byte of the little-endian version, so 47 appears as 0x0000002f in the
    // message.
    QTest::newRow("version 47") << [&good] { QByteArray b = good; b[4] = 47; return b; }()
                                << header + "Unsupported BSP version: 0x0000002f" << 0;
    QTest::newRow("version -1") << [&good] { QByteArray b = good; b.replace(4, 4, "\xff\xff\xff\xff"); return b; }()
                                << header + "Unsupported BSP version: 0xffffffff" << 0;
    QTest::newRow("no directory") << good.left(8)
                                  << entry.arg("0", "Couldn't read BSP directory entry offset!") << 0;
    // Magic and version take 8 bytes and entry 0 another 8. The remaining 4 hold the offset of
    // entry 1 but not its length.
    QTest::newRow("20 bytes") << good.left(20)
                              << entry.arg("1", "Couldn't read BSP directory entry length!") << 0;
    // Entry 16 takes bytes 136 to 143, so a level of 143 bytes lacks the last byte of its length.
    QTest::newRow("last entry cut") << good.left(143)
                                    << entry.arg("16", "Couldn't read BSP directory entry length!") << 0;
    // The directory is complete here, but its texture entry points at 144 bytes that start where
    // the level ends.
    QTest::newRow("header only") << good.left(144) << "Error on build BSP textures list! " + misfit(1, 144, 144) << 0;
    QTest::newRow("textures negative offset") << withLump(1, -4, 72)
                                              << "Error on build BSP textures list! Couldn't seek offset of textures in BSP content!" << 0;
    // One byte past the end cannot be sought. The next rows start exactly at the end, where the
    // seek works, so their fault shows up as a length that does not fit.
    QTest::newRow("vertices beyond end") << withLump(10, good.size() + 1, 44)
                                         << "Error on build BSP vertices list! Couldn't seek offset of vertices in BSP content!" << 2;
    QTest::newRow("faces at end") << withLump(13, good.size(), 104)
                                  << "Error on build BSP faces list! " + misfit(13, 104, good.size()) << 2;
    // A length of 103 is less than one face record of 104 bytes, yet it is refused all the same:
    // the fit is checked on the bytes and not on whole records.
    QTest::newRow("faces at end, no record") << withLump(13, good.size(), 103)
                                             << "Error on build BSP faces list! " + misfit(13, 103, good.size()) << 2;
    QTest::newRow("faces at end, empty") << withLump(13, good.size(), 0) << QString() << 2;
    QTest::newRow("lightmaps negative offset") << withLump(14, -2147483647 - 1, 49152)
                                               << "Error on build BSP lightmaps list! Couldn't seek offset of lightmaps in BSP content!" << 2;
    QTest::newRow("lightmap cut") << good.left(good.size() - 1)
                                  << "Error on build BSP lightmaps list! " + misfit(14, 49152, good.size() - 1, good.size() - 49152) << 2;
    // Offset 584 plus this length exceeds a 32-bit integer, so a sum wrapped to a negative number
    // would seem to fit.
    QTest::newRow("lying lightmap length") << withLump(14, good.size() - 49152, 2147483647)
                                           << "Error on build BSP lightmaps list! " + misfit(14, 2147483647, good.size(), good.size() - 49152) << 2;
    // The lump starts 66 bytes before the end and claims 72. The vertex and face rows below do the
    // same with 30 of 44 and 100 of 104 bytes.
    QTest::newRow("texture record cut") << withLump(1, good.size() - 66, 72)
                                        << "Error on build BSP textures list! " + misfit(1, 72, good.size(), good.size() - 66) << 0;
    QTest::newRow("vertex record cut") << withLump(10, good.size() - 30, 44)
                                       << "Error on build BSP vertices list! " + misfit(10, 44, good.size(), good.size() - 30) << 2;
    QTest::newRow("face record cut") << withLump(13, good.size() - 100, 104)
                                     << "Error on build BSP faces list! " + misfit(13, 104, good.size(), good.size() - 100) << 2;
    // 100 bytes hold one record of 72; the 28 left over are ignored without an error.
    QTest::newRow("textures length 100") << withLump(1, 144, 100) << QString() << 1;
    QTest::newRow("textures length 0") << withLump(1, 144, 0) << QString() << 0;
    QTest::newRow("textures negative length") << withLump(1, 144, -72)
                                              << "Error on build BSP textures list! " + misfit(1, -72, good.size(), 144) << 0;
    // 288 + (size - 287) is one more than the size, the smallest overrun possible.
    QTest::newRow("vertices length past the end") << withLump(10, 288, good.size() - 287)
                                                  << "Error on build BSP vertices list! " + misfit(10, good.size() - 287, good.size(), 288) << 2;
}

void TestBspReader::corruption()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, error);
    QFETCH(int, textures);

    BspLevel level;
    const bool ok = level.read(content);
    // The message is compared before the result, so a failing row shows what the reader said.
    QCOMPARE(level.error, error);
    QCOMPARE(ok, error.isEmpty());
    QCOMPARE(level.textures.size(), textures);
    QCOMPARE(level.textureFiles.size(), textures);
}

void TestBspReader::callbackLayersItsMessages_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QVariant>("root");
    QTest::addColumn<QString>("error");

    // Each layer puts its own text in front of the one below: file, level data, header, directory
    // entry. The two exclamation marks come from the innermost message and the entry text around
    // it.
    QTest::newRow("20 bytes")
        << smallBspLevel().left(20) << QVariant(QStringLiteral("/nowhere/"))
        << "Error on load BSP file: lvl.bsp! Couldn't load BSP data! Error on read BSP header: "
           "Couldn't read directory entry(1/17): Couldn't read BSP directory entry length!!";
    QTest::newRow("2 bytes") << QByteArray("IB") << QVariant(QStringLiteral("/nowhere/"))
                             << "Error on load BSP file: lvl.bsp! Couldn't load BSP data! BSP "
                                "content size is invalid for read header!";
    // The invalid QVariant makes the test leave the parameter out altogether. An empty root in the
    // next row must give the same message.
    QTest::newRow("no root") << smallBspLevel() << QVariant()
                             << "Error on load BSP file: lvl.bsp! ROOTFOLDER parameter is not defined!";
    QTest::newRow("empty root") << smallBspLevel() << QVariant(QString())
                                << "Error on load BSP file: lvl.bsp! ROOTFOLDER parameter is not defined!";
}

void TestBspReader::callbackLayersItsMessages()
{
    QFETCH(QByteArray, content);
    QFETCH(QVariant, root);
    QFETCH(QString, error);

    QMap<QString, QVariant> params;
    if (root.isValid())
        params.insert(QStringLiteral("ROOTFOLDER"), root);
    void* data = nullptr;
    QString message;
    BspReader::loaderForZr3DBsp(QStringLiteral("lvl.bsp"), content, params, data, message);
    QCOMPARE(message, error);
    // A failed load must leave the caller's pointer null, so there is nothing to release.
    QVERIFY(!data);
}

void TestBspReader::missingTextureQueuedFirst_data()
{
    QTest::addColumn<QString>("folder");
    // The rows use different folders, because the loader is global and an item left by the first
    // row could otherwise satisfy the second.
    QTest::newRow("without separator") << QStringLiteral("invalid");
    QTest::newRow("with separator") << QStringLiteral("invalid2/");
}

void TestBspReader::missingTextureQueuedFirst()
{
    QFETCH(QString, folder);
    const QString root = m_dir.filePath(folder);
    void* data = nullptr;
    QString error;
    // The magic is wrong, so the level itself fails; the texture that stands in for missing ones
    // must be known to the loader nevertheless.
    BspReader::loaderForZr3DBsp(QStringLiteral("lvl.bsp"), QByteArray("IBSQ"),
                                {{QStringLiteral("ROOTFOLDER"), root}}, data, error);
    QVERIFY(!error.isEmpty());
    // dirName drops a trailing separator, so both rows expect a path with single slashes.
    const QString missing = m_dir.filePath(QStringLiteral("%1/textures/missing_texture.png")
                                                   .arg(QDir(root).dirName()));
    QCOMPARE(ZrFileLoader::globalInstance()->fileItem(missing).fileType, QStringLiteral("QImage"));
}

void TestBspReader::texturesQueuedBeforeALaterFailure()
{
    QByteArray content = bspLevelBytes(bspTextureRecord("textures/tgaonly"), QByteArray(),
                                    bspFaceRecord(1), QByteArray());
    // The level has 144 + 72 + 104 = 320 bytes. Moving the faces to 310 makes them run past the
    // end, while the texture lump before them stays intact.
    setBspLump(content, 13, content.size() - 10, 104);
    BspLevel level;
    QVERIFY(!level.read(content, m_root));
    QVERIFY(level.error.startsWith(QStringLiteral("Error on build BSP faces list!")));
    // The failed read still reports the texture file it found, and the loader already has it
    // queued as an image.
    QCOMPARE(level.textureFiles.size(), 1);
    QVERIFY(level.textureFiles.first().endsWith(QStringLiteral("/textures/tgaonly.tga")));
    QCOMPARE(ZrFileLoader::globalInstance()->fileItem(level.textureFiles.first()).fileType,
             QStringLiteral("QImage"));
}

void TestBspReader::textureLookup_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("found");
    QTest::addColumn<QString>("extension");

    // The extension counts before the place: jpg is tried in the store and on disk before tga in
    // either. For one extension the store comes before the disk, and the path then takes the
    // store's own spelling, even where the level's name differs in letter case.
    QTest::newRow("jpg wins over tga on disk") << "textures/both" << "textures/both.jpg" << "JPG";
    QTest::newRow("tga alone on disk") << "textures/tgaonly" << "textures/tgaonly.tga" << "TGA";
    QTest::newRow("disk jpg wins over store tga") << "textures/storetga" << "textures/storetga.jpg" << "JPG";
    QTest::newRow("store jpg wins over disk tga, as the store spells it")
        << "textures/storejpg" << "Textures/StoreJpg.jpg" << "JPG";
    QTest::newRow("store wins over disk for one extension")
        << "textures/instoreanddisk" << "Textures/InStoreAndDisk.jpg" << "JPG";
    QTest::newRow("no file") << "textures/none" << QString() << "unchanged";
}

void TestBspReader::textureLookup()
{
    QFETCH(QString, name);
    QFETCH(QString, found);
    QFETCH(QString, extension);

    // The extension is set by reference when a file is found; the preset text shows that a failed
    // lookup does not touch it.
    QString actualExtension = QStringLiteral("unchanged");
    const QString path = BspReader::getTextureAbsoluteFilePath(m_root, name, actualExtension);
    // The root contains a blank and "%2" and must come back unaltered, which a later QString::arg
    // on the path could spoil.
    QCOMPARE(path, found.isEmpty() ? QString() : m_root + u'/' + found);
    QCOMPARE(actualExtension, extension);
}

#include "tst_3dbspreader.moc"

} // namespace

QTEST_GUILESS_MAIN(TestBspReader)
