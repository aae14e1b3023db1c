/*
 * Pins what the OBJ reader makes of a text: the arrays of a model, the exact error messages and
 * the splitting of face references. The tests go through load, which calls the loader with
 * misleading start values and takes ownership of what it returns. The arrays run parallel: the
 * texture coordinates, and the normals if there are some, are stored in the order of the
 * positions, whatever order the file gives them in. Indices have 16 bits, which limits a model to
 * 65536 positions.
 */
#include "zr3dwavefrontobj.h"

#include <QTest>

#include <memory>

namespace {

using namespace Zr;

// Reaches the protected readers; never instantiated.
class ObjReader : public Zr3DWavefrontObj
{
public:
    using Zr3DWavefrontObj::loaderForZr3DWavefrontObj;
    using Zr3DWavefrontObj::normalizeVertexData;
};

// The outcome of one load: models is null after a failure, and error is empty after a success.
struct Loaded
{
    std::unique_ptr<QList<Zr3DWavefrontObjData>> models;
    QString error;
};

Loaded load(const QByteArray& text)
{
    // The loader must set both outputs on every path. An untouched pointer would stay at 1 and not
    // pass for null, and an untouched error would still say stale.
    void* data = reinterpret_cast<void*>(1);
    Loaded result;
    result.error = QStringLiteral("stale");
    ObjReader::loaderForZr3DWavefrontObj(QStringLiteral("model.obj"), text,
                                         QMap<QString, QVariant>(), data, result.error);
    result.models.reset(static_cast<QList<Zr3DWavefrontObjData>*>(data));
    return result;
}

// Builds count vertex lines whose x counts up from 0, so the last line tells its own number: for
// 65537 lines it is 'v 65536 0 0'.
QByteArray positions(int count)
{
    QByteArray text;
    for (int i = 0; i < count; ++i)
        text += "v " + QByteArray::number(i) + " 0 0\n";
    return text;
}

const QByteArray kTriangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";

class TestWavefrontObjReader : public QObject
{
    Q_OBJECT

private slots:
    void arrays_data();
    void arrays();
    void messages_data();
    void messages();
    void vertexReferences_data();
    void vertexReferences();
    void sixteenBitLimit();
};

void TestWavefrontObjReader::arrays_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QList<float>>("vertices");
    QTest::addColumn<QList<float>>("textureCoords");
    QTest::addColumn<QList<float>>("normals");
    QTest::addColumn<QList<quint16>>("indices");

    const QList<float> triangle{0, 0, 0, 1, 0, 0, 0, 1, 0};
    const QList<float> noCoords(6, 0.0f);
    // The reference 1/2/1 gives the first position the second coordinate pair, (1, 1). The other
    // two take pair 1, so the array starts with 1, 1 although the file lists that pair last.
    QTest::newRow("coordinates follow the positions")
        << kTriangle + "vt 0.5 0.25\nvt 1 1\nvn 0 0 1\nvn 1 0 0\nf 1/2/1 2/1/2 3/1/1\n"
        << triangle << QList<float>{1, 1, 0.5f, 0.25f, 0.5f, 0.25f}
        << QList<float>{0, 0, 1, 1, 0, 0, 0, 0, 1} << QList<quint16>{0, 1, 2};
    // A reference without texture and normal counts as naming the first of each, which fits the 0
    // that normalizeVertexData fills in.
    QTest::newRow("plain references take the first coordinates")
        << kTriangle + "vt 0.5 0.25\nvt 1 1\nvn 0 0 1\nvn 1 0 0\nf 1 2 3\n" << triangle
        << QList<float>{0.5f, 0.25f, 0.5f, 0.25f, 0.5f, 0.25f}
        << QList<float>{0, 0, 1, 0, 0, 1, 0, 0, 1} << QList<quint16>{0, 1, 2};
    QTest::newRow("empty texture reference is the first")
        << kTriangle + "vt 7 8\nvn 0 0 1\nvn 1 0 0\nf 1//2 2//2 3//2\n" << triangle
        << QList<float>{7, 8, 7, 8, 7, 8} << QList<float>{1, 0, 0, 1, 0, 0, 1, 0, 0}
        << QList<quint16>{0, 1, 2};
    // Only the first three references are used: 4 3 2 becomes the indices 3, 2, 1. Four positions
    // still get eight texture floats, all 0, while the normals stay empty because the file has
    // none.
    QTest::newRow("quad gives its first triangle, no normals")
        << kTriangle + "v 1 1 0\nf 4 3 2 1\n" << QList<float>{0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}
        << QList<float>(8, 0.0f) << QList<float>() << QList<quint16>{3, 2, 1};
    // Position 1 is used by both faces but has a single slot for its coordinates, so the pair (3,
    // 4) of the second face replaces (1, 2).
    QTest::newRow("later face wins")
        << kTriangle + "vt 1 2\nvt 3 4\nf 1/1 2/1 3/1\nf 1/2 3/1 2/1\n" << triangle
        << QList<float>{3, 4, 1, 2, 1, 2} << QList<float>() << QList<quint16>{0, 1, 2, 0, 2, 1};
    QTest::newRow("comments between faces skipped")
        << kTriangle + "f 1 2 3\n# note\nf 3 2 1\n" << triangle << noCoords << QList<float>()
        << QList<quint16>{0, 1, 2, 2, 1, 0};
    // Once faces have begun, a line that is neither a face nor a comment stops the reading, so the
    // second face is missing from the indices.
    QTest::newRow("empty line ends the faces")
        << kTriangle + "f 1 2 3\n\nf 3 2 1\n" << triangle << noCoords << QList<float>()
        << QList<quint16>{0, 1, 2};
    QTest::newRow("material line ends the faces")
        << kTriangle + "f 1 2 3\nusemtl red\nf 3 2 1\n" << triangle << noCoords << QList<float>()
        << QList<quint16>{0, 1, 2};
    // The late position is dropped as well: the vertices are still those of the triangle, and the
    // face naming position 4 raises no error because it is not read.
    QTest::newRow("position after the faces ends them")
        << kTriangle + "f 1 2 3\nv 5 5 5\nf 4 2 1\n" << triangle << noCoords << QList<float>()
        << QList<quint16>{0, 1, 2};
    // A keyword counts only in lower case, at the start of the line and followed by a space. The
    // tab, upper-case and indented variants are skipped, and before the first face an empty or
    // material line ends nothing.
    QTest::newRow("header lines ignored")
        << "# model\nmtllib m.mtl\no thing\ng part\ns 1\nusemtl red\nvp 1 2\n\nV 9 9 9\n"
           "v\t9\t9\t9\n v 9 9 9\n" + kTriangle + "F 1 2 3\nf\t1 2 3\nf 1 2 3\n"
        << triangle << noCoords << QList<float>() << QList<quint16>{0, 1, 2};
    QTest::newRow("extra numbers ignored, blanks runs, CR LF")
        << QByteArray("v  0   0 0 1\r\nv 1 0 0 1\r\nv 0 1 0\r\nvt 0.5 0.5 0.5\r\nf 1/1 2/1 3/1\r\n")
        << triangle << QList<float>{0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f} << QList<float>()
        << QList<quint16>{0, 1, 2};
    // Only a wrong position is an error. A texture or normal number out of range leaves that
    // position's values at 0, as for positions 1 and 3 here.
    QTest::newRow("texture or normal beyond the lists ignored")
        << kTriangle + "vt 1 1\nvn 0 1 0\nf 1/9/9 2/1/1 3/-3/-3\n" << triangle
        << QList<float>{0, 0, 1, 1, 0, 0} << QList<float>{0, 0, 0, 0, 1, 0, 0, 0, 0}
        << QList<quint16>{0, 1, 2};
}

void TestWavefrontObjReader::arrays()
{
    QFETCH(QByteArray, text);
    QFETCH(QList<float>, vertices);
    QFETCH(QList<float>, textureCoords);
    QFETCH(QList<float>, normals);
    QFETCH(QList<quint16>, indices);

    const Loaded loaded = load(text);
    QVERIFY2(loaded.error.isEmpty(), qPrintable(loaded.error));
    QVERIFY(loaded.models);
    // The loader returns a list, but one file gives one model.
    QCOMPARE(loaded.models->size(), 1);
    const Zr3DWavefrontObjData& model = loaded.models->first();
    QCOMPARE(model.vertices, vertices);
    QCOMPARE(model.textureCoords, textureCoords);
    QCOMPARE(model.normals, normals);
    QCOMPARE(model.indices, indices);
}

void TestWavefrontObjReader::messages_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("message");

    QTest::newRow("vertex too short")
        << QByteArray("v 1 2\n")
        << "The obj file line: 'v 1 2' does not contain enough information for a vertex!";
    QTest::newRow("vertex X") << QByteArray("v x 2 3\n")
                              << "The obj file line: 'v x 2 3' contain invalid vertex X value: 'x'!";
    // The comma is no decimal separator, whatever the locale.
    QTest::newRow("vertex Y") << QByteArray("v 1 2,5 3\n")
                              << "The obj file line: 'v 1 2,5 3' contain invalid vertex Y value: '2,5'!";
    QTest::newRow("vertex Z") << QByteArray("v 1 2 z\n")
                              << "The obj file line: 'v 1 2 z' contain invalid vertex Z value: 'z'!";
    QTest::newRow("texture too short") << QByteArray("vt 1\n")
                                       << "The obj file line: 'vt 1' does not contain enough "
                                          "information for a texture coordinates!";
    QTest::newRow("texture X") << QByteArray("vt u 1\n")
                               << "The obj file line: 'vt u 1' contain invalid texture "
                                  "coordinate X value: 'u'!";
    QTest::newRow("texture Y") << QByteArray("vt 1 v\n")
                               << "The obj file line: 'vt 1 v' contain invalid texture "
                                  "coordinate Y value: 'v'!";
    QTest::newRow("normal too short") << QByteArray("vn 1 2\n")
                                      << "The obj file line: 'vn 1 2' does not contain enough "
                                         "information for a normal vector!";
    QTest::newRow("normal X") << QByteArray("vn a 1 1\n")
                              << "The obj file line: 'vn a 1 1' contain invalid normal vector X "
                                 "value: 'a'!";
    QTest::newRow("normal Y") << QByteArray("vn 1 b 1\n")
                              << "The obj file line: 'vn 1 b 1' contain invalid normal vector Y "
                                 "value: 'b'!";
    QTest::newRow("normal Z") << QByteArray("vn 1 1 c\n")
                              << "The obj file line: 'vn 1 1 c' contain invalid normal vector Z "
                                 "value: 'c'!";
    QTest::newRow("face too short") << kTriangle + "f 1 2\n"
                                    << "The obj file line: 'f 1 2' does not contain enough "
                                       "information for a face!";
    // References count from 1, so 0 becomes index -1 and names nothing.
    QTest::newRow("face names position 0")
        << kTriangle + "f 0 1 2\n"
        << "The obj file line: 'f 0 1 2' refers to a vertex that does not exist: '0'!";
    // Counting back from the end of the list is not supported, so a negative number is an error.
    QTest::newRow("face names a relative position")
        << kTriangle + "f 1 -1 2\n"
        << "The obj file line: 'f 1 -1 2' refers to a vertex that does not exist: '-1'!";
    // The message quotes the whole reference and not just its position number.
    QTest::newRow("face names a position beyond the count")
        << kTriangle + "f 1 2 4/1/1\n"
        << "The obj file line: 'f 1 2 4/1/1' refers to a vertex that does not exist: '4/1/1'!";
    // A file that draws nothing says why.
    QTest::newRow("no face") << kTriangle + "vt 0 0\nvn 0 0 1\n"
                             << "The obj file holds no face: it has 3 vertices and no 'f' line!";
    QTest::newRow("lines only") << kTriangle + "l 1 2 3\n"
                                << "The obj file holds no face: it has 3 vertices and no 'f' "
                                   "line!";
    QTest::newRow("empty") << QByteArray()
                           << "The obj file holds no face: it has 0 vertices and no 'f' line!";
    const QString utf16 = QStringLiteral("\ufeff") + QString::fromLatin1(kTriangle + "f 1 2 3\n");
    // In little-endian order the bytes start FF FE 76 00: the mark, then the letter v, whose upper
    // byte is the zero at offset 3.
    QTest::newRow("UTF-16 with its byte order mark")
        << QByteArray(reinterpret_cast<const char*>(utf16.utf16()), 2 * utf16.size())
        << "The obj file is not UTF-8 text: it holds a zero byte at offset 3!";
    // The vertex with x 65536 is number 65537, and its index would no longer fit 16 bits.
    QTest::newRow("too many positions")
        << positions(65537) + "f 1 2 3\n"
        << "The obj file line: 'v 65536 0 0' is a vertex beyond the limit of 65536 vertices!";
}

void TestWavefrontObjReader::messages()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, message);

    const Loaded loaded = load(text);
    QCOMPARE(loaded.error, QStringLiteral("Error on load file: model.obj! ") + message);
    // The pointer started as 1, so null shows that the loader cleared it on failure.
    QVERIFY(!loaded.models);
}

void TestWavefrontObjReader::vertexReferences_data()
{
    QTest::addColumn<QString>("reference");
    QTest::addColumn<QList<int>>("expected");

    // Each number is made zero based, and missing parts are filled with 0 up to three entries.
    QTest::newRow("7") << "7" << QList<int>{6, 0, 0};
    QTest::newRow("7/3") << "7/3" << QList<int>{6, 2, 0};
    QTest::newRow("7//2") << "7//2" << QList<int>{6, 0, 1};
    QTest::newRow("7/3/2") << "7/3/2" << QList<int>{6, 2, 1};
    // Text that is no number gives 0, the first entry, whereas a written 0 gives -1.
    QTest::newRow("x/3/2") << "x/3/2" << QList<int>{0, 2, 1};
    QTest::newRow("0") << "0" << QList<int>{-1, 0, 0};
    // The list grows with the parts, so a caller must not expect exactly three entries.
    QTest::newRow("1/2/3/4") << "1/2/3/4" << QList<int>{0, 1, 2, 3};
    QTest::newRow("-1") << "-1" << QList<int>{-2, 0, 0};
    // Subtracting 1 from the lowest int would overflow, so the value has to stay as it is.
    QTest::newRow("lowest int") << "-2147483648" << QList<int>{-2147483647 - 1, 0, 0};
}

void TestWavefrontObjReader::vertexReferences()
{
    QFETCH(QString, reference);
    QFETCH(QList<int>, expected);
    QCOMPARE(ObjReader::normalizeVertexData(reference), expected);
}

void TestWavefrontObjReader::sixteenBitLimit()
{
    // The largest allowed model: references 65536, 1 and 65535 become 65535, 0 and 65534, and the
    // first of these is the highest value a quint16 holds.
    const Loaded loaded = load(positions(65536) + "f 65536 1 65535\n");
    QVERIFY2(loaded.error.isEmpty(), qPrintable(loaded.error));
    QVERIFY(loaded.models);
    QCOMPARE(loaded.models->first().indices, (QList<quint16>{65535, 0, 65534}));
    QCOMPARE(loaded.models->first().vertices.size(), 3 * 65536);
}

#include "tst_3dwavefrontobjreader.moc"

} // namespace

QTEST_GUILESS_MAIN(TestWavefrontObjReader)
