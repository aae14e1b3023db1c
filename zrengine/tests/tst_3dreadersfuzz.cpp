/*
 * Feeds damaged input to the readers of BSP levels, OBJ models and motion text. Each test starts
 * from a well-formed sample, damages a copy with mutated, for levels also with lieAboutALump, and
 * hands the bytes to a reader. Whether a damaged input is accepted does not matter: the tests
 * check that result and error fit together and that accepted data keeps its size rules. The
 * generators have fixed seeds, so a failing round comes back on the next run.
 */
#include "testutilbsp.h"
#include "zr3dmotionstorage.h"
#include "zr3dwavefrontobj.h"
#include "zrfileloader.h"
#include "zrfilestorageitem.h"
#include "zrfilestorages.h"
#include "zrtimeline.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTest>

#include <memory>

namespace {

using namespace Zr;

// The using declaration makes the inherited loader callable from the tests; no object of this
// class is made.
class FuzzedObjReader : public Zr3DWavefrontObj
{
public:
    using Zr3DWavefrontObj::loaderForZr3DWavefrontObj;
};

class FuzzedMotionReader : public Zr3DMovement
{
public:
    using Zr3DMovement::loaderForZrMovementTXT;
};

// Flipped bytes, overwritten words, cuts and copied runs: the damage of real files.
QByteArray mutated(const QByteArray& original, QRandomGenerator& random)
{
    // The copy keeps the sample intact for the next round. One to eight edits follow, and the loop
    // stops early once a cut at position 0 has emptied the bytes, because there is no position
    // left to draw.
    QByteArray bytes = original;
    const int edits = 1 + int(random.bounded(8));
    for (int e = 0; e < edits && !bytes.isEmpty(); ++e) {
        const qsizetype at = qsizetype(random.bounded(quint64(bytes.size())));
        switch (random.bounded(5)) {
        case 0:
            // Flips exactly one of the eight bits.
            bytes[at] = char(bytes.at(at) ^ (1 << random.bounded(8)));
            break;
        case 1: {
            const quint32 word = random.generate();
            // Fewer than four bytes may be left to replace, while four are always written. At
            // position 8 of 10 bytes, two are replaced and the size grows to 12.
            bytes.replace(at, qMin<qsizetype>(4, bytes.size() - at),
                          QByteArray(reinterpret_cast<const char*>(&word), 4));
            break;
        }
        case 2:
            bytes.truncate(at);
            break;
        case 3:
            // Copies up to 16 bytes from a random place; the run is shorter when it starts near
            // the end.
            bytes.insert(at, bytes.mid(qsizetype(random.bounded(quint64(bytes.size()))), 16));
            break;
        default:
            // Characters with a meaning in the text formats, 20 in all, so the index never reaches
            // the closing zero of the literal.
            bytes[at] = "\n\r;: /#-.e0123456789"[random.bounded(20)];
            break;
        }
    }
    return bytes;
}

// A lump entry set to a hostile value: negative, past the end or huge.
void lieAboutALump(QByteArray& level, QRandomGenerator& random)
{
    // The lowest int is written as a difference because 2147483648 alone does not fit an int.
    const qint32 values[] = {-1, -2147483647 - 1, 2147483647, qint32(level.size()),
                             qint32(level.size()) + 1, qint32(random.bounded(1 << 20))};
    const int index = int(random.bounded(17));
    const qint32 offset = values[random.bounded(6)];
    const qint32 length = values[random.bounded(6)];
    // The 17 entries of 8 bytes after an 8-byte header end at byte 144. A level cut shorter has no
    // full table to write into and stays as it is.
    if (level.size() >= 144)
        setBspLump(level, index, offset, length);
}

// Mixes v/t/n and v//n references and puts a comment between the faces, so that damage can hit
// each of these paths.
const QByteArray kObj = "# cube corner\nv 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nvt 0 0\nvt 1 0\n"
                        "vt 0 1\nvn 0 0 1\nvn 1 0 0\nf 1/1/1 2/2/1 3/3/1\nf 1/1/2 3/3/2 4/2/2\n"
                        "# end\nf 2//1 3//1 4//1\n";
// The heading passes from 355 to 5, so the sample also crosses the full turn.
const QByteArray kMotion = "TIME:1000;X:0.5;Y:0.1;Z:9.7;ROLL:-3;PITCH:2;HEADING:350\n"
                           "TIME:1040;X:0.4;Y:0.2;Z:9.9;ROLL:-2;PITCH:3;HEADING:355\n"
                           "TIME:1080;X:0.3;Y:0.3;Z:9.8;ROLL:-1;PITCH:4;HEADING:5\n";

class TestReadersFuzz : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void bspHandmade();
    void bspRealLevel();
    void objText();
    void motionText();
};

void TestReadersFuzz::initTestCase()
{
    // Qt Test runs this once before the first test, so the timeline exists before any reader is
    // called.
    ZrTimeline::globalInstance();
}

// A level read queues its textures on the file loader's threads, whose
// messages Qt Test's log must not get once the next test has begun.
void TestReadersFuzz::cleanup()
{
    // Runs after each test function. waitForDone returns false if threads are still busy after
    // 60000 ms, which fails the test instead of hanging it.
    QVERIFY(ZrFileLoader::globalInstance()->loaderThreadPool()->waitForDone(60000));
}

void TestReadersFuzz::bspHandmade()
{
    const QByteArray level = bspLevelBytes(
        bspTextureRecord("a") + bspTextureRecord(QByteArray(64, 'b')),
        bspVertexRecord(1) + bspVertexRecord(2),
        bspFaceRecord(1) + bspFaceRecord(2, 3, 5) + bspFaceRecord(3) + bspFaceRecord(4),
        QByteArray(49152, 'l'));
    QRandomGenerator random(11);
    for (int i = 0; i < 3000; ++i) {
        QByteArray bytes = mutated(level, random);
        // Odd rounds get a false lump entry on top of the other damage; even rounds keep the table
        // except for what mutated hit.
        if (i % 2)
            lieAboutALump(bytes, random);
        BspLevel read;
        const bool ok = read.read(bytes);
        // The return value and the error text must agree in both directions: no silent failure,
        // and no error beside a success.
        QVERIFY(ok == read.error.isEmpty());
        // Holds after a failed read too, so code that walks both lists by one index stays within
        // them.
        QCOMPARE(read.textureFiles.size(), read.textures.size());
    }
}

void TestReadersFuzz::bspRealLevel()
{
    QTemporaryDir extract;
    QVERIFY(ZrFileStorages::globalInstace()->addArchive(QStringLiteral("/virtual/fuzz"),
                                                        openArenaMapsPak(), extract.path(),
                                                        false, false));
    QString path = QStringLiteral("/virtual/fuzz/maps/oa_ctf2.bsp");
    ZrFileStorageItem* item = ZrFileStorages::globalInstace()->find(path, Qt::CaseSensitive);
    QVERIFY(item);
    // Each round damages a fresh copy of these bytes, so the damage does not add up over the 30
    // rounds.
    const QByteArray level = item->content();
    QRandomGenerator random(12);
    for (int i = 0; i < 30; ++i) {
        QByteArray bytes = mutated(level, random);
        lieAboutALump(bytes, random);
        void* data = nullptr;
        QString error;
        BspReader::loaderForZr3DBsp(path, bytes, {{QStringLiteral("ROOTFOLDER"), "/nowhere/"}},
                                    data, error);
        // Exactly one of the two is set: data without an error, or an error without data.
        QVERIFY((data == nullptr) != error.isEmpty());
        // The loader leaves the data to its caller as a void pointer, so it must be cast back to
        // its real type before the delete.
        delete static_cast<ZrBSP_LOADED_DATA*>(data);
    }
}

void TestReadersFuzz::objText()
{
    QRandomGenerator random(13);
    for (int i = 0; i < 5000; ++i) {
        const QByteArray bytes = mutated(kObj, random);
        void* data = nullptr;
        QString error;
        FuzzedObjReader::loaderForZr3DWavefrontObj(QStringLiteral("f.obj"), bytes, {}, data, error);
        // Taking ownership before the checks frees the models even when a check leaves the
        // function.
        const std::unique_ptr<QList<Zr3DWavefrontObjData>> models(
            static_cast<QList<Zr3DWavefrontObjData>*>(data));
        QVERIFY(!(models && !error.isEmpty()));
        if (!models)
            continue;
        // Every index names a position that the arrays hold.
        const Zr3DWavefrontObjData& model = models->first();
        // Index i reads the floats 3i to 3i + 2, so index 2 needs at least 9 of them.
        for (const quint16 index : model.indices)
            QVERIFY(3 * qsizetype(index) + 2 < model.vertices.size());
        // Two texture floats for three position floats: 9 position values go with 6 texture
        // values.
        QCOMPARE(model.textureCoords.size(), 2 * model.vertices.size() / 3);
    }
}

void TestReadersFuzz::motionText()
{
    QRandomGenerator random(14);
    for (int i = 0; i < 5000; ++i) {
        const QByteArray bytes = mutated(kMotion, random);
        void* data = nullptr;
        QString error;
        // Alternates the ISPOSITION parameter, so both settings get 2500 rounds.
        FuzzedMotionReader::loaderForZrMovementTXT(QStringLiteral("m.txt"), bytes,
                                             {{QStringLiteral("ISPOSITION"), i % 2 == 0}}, data,
                                             error);
        const std::unique_ptr<ZrMovementFrames> frames(static_cast<ZrMovementFrames*>(data));
        QVERIFY((frames == nullptr) != error.isEmpty());
        // The quotient is the largest number of slots that fits the byte limit; no damaged text
        // may push the table beyond it.
        if (frames)
            QVERIFY(frames->frameIndices[0].size()
                    <= Zr3DMovement::maxIndexBytes / Zr3DMovement::indexBytesPerSlot);
    }
}

#include "tst_3dreadersfuzz.moc"

} // namespace

QTEST_GUILESS_MAIN(TestReadersFuzz)
