/*
 * Checks the engine's OBJ reader against tinyobjloader on random models. Each data row gives a
 * seed and two flags, a text is generated from them, and both parsers read that same text.
 * tinyobjloader keeps a separate index for each attribute while the engine's model shares one, so
 * texture coordinates and normals are compared through the position that a corner names.
 */
#include "zr3dwavefrontobj.h"

#include <QRandomGenerator>
#include <QTest>

#include <memory>
#include <sstream>

// Debian's header-only OBJ loader, the reference (testutil_tinyobjloader.cpp).
#include <tiny_obj_loader.h>

namespace {

using namespace Zr;

// Reaches the protected reader; never instantiated.
class ComparedObjReader : public Zr3DWavefrontObj
{
public:
    using Zr3DWavefrontObj::loaderForZr3DWavefrontObj;
};

// Triangles only, one face run, and every position always named with the same
// texture coordinate and normal, so that de-indexing per position loses nothing.
QByteArray randomModel(quint32 seed, bool withTexture, bool withNormals)
{
    // The seed and flags alone decide the text, so a failing row can be run again with the same
    // model.
    QRandomGenerator random(seed);
    const int count = 3 + int(random.bounded(200));
    const auto number = [&random] {
        return QByteArray::number(random.bounded(2000.0) - 1000.0, 'g', 7);
    };
    QByteArray text = "# random model\no thing\n";
    for (int i = 0; i < count; ++i)
        text += "v " + number() + ' ' + number() + ' ' + number() + '\n';
    for (int i = 0; withTexture && i < count; ++i)
        text += "vt " + number() + ' ' + number() + '\n';
    for (int i = 0; withNormals && i < count; ++i)
        text += "vn " + number() + ' ' + number() + ' ' + number() + '\n';
    QList<int> texture(count);
    QList<int> normal(count);
    for (int i = 0; i < count; ++i) {
        texture[i] = 1 + int(random.bounded(count));
        normal[i] = 1 + int(random.bounded(count));
    }
    const int faces = 1 + int(random.bounded(300));
    for (int f = 0; f < faces; ++f) {
        text += 'f';
        for (int corner = 0; corner < 3; ++corner) {
            const int p = int(random.bounded(count));
            text += ' ' + QByteArray::number(p + 1);
            // With position 5, texture coordinate 7 and normal 2 a corner reads 5/7/2, or 5/7
            // without normals, 5//2 without texture coordinates, and plain 5 with neither.
            if (withTexture || withNormals)
                text += '/' + (withTexture ? QByteArray::number(texture[p]) : QByteArray());
            if (withNormals)
                text += '/' + QByteArray::number(normal[p]);
        }
        text += '\n';
    }
    return text;
}

class TestObjAgainstTinyObj : public QObject
{
    Q_OBJECT

private slots:
    void sameArrays_data();
    void sameArrays();
};

void TestObjAgainstTinyObj::sameArrays_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<bool>("withTexture");
    QTest::addColumn<bool>("withNormals");

    for (quint32 seed = 1; seed <= 12; ++seed) {
        // Twelve seeds reach all four combinations: 1 has texture coordinates only, 2 has both, 3
        // has neither and 6 has normals only.
        const bool withTexture = seed % 3 != 0;
        const bool withNormals = seed % 2 == 0;
        QTest::addRow("seed %u", seed) << seed << withTexture << withNormals;
    }
}

void TestObjAgainstTinyObj::sameArrays()
{
    QFETCH(quint32, seed);
    QFETCH(bool, withTexture);
    QFETCH(bool, withNormals);

    const QByteArray text = randomModel(seed, withTexture, withNormals);
    void* data = nullptr;
    QString error;
    ComparedObjReader::loaderForZr3DWavefrontObj(QStringLiteral("random.obj"), text, {}, data, error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // Takes ownership of the list, so that a check below that returns early still frees it.
    const std::unique_ptr<QList<Zr3DWavefrontObjData>> models(
        static_cast<QList<Zr3DWavefrontObjData>*>(data));
    QVERIFY(models);
    const Zr3DWavefrontObjData& model = models->first();

    tinyobj::attrib_t attrib;
    std::vector<tinyobj::shape_t> shapes;
    std::vector<tinyobj::material_t> materials;
    std::string warn;
    std::string err;
    std::istringstream stream(text.toStdString());
    // No material reader is passed, as the text names no material library, and triangulation is
    // off because the faces are triangles already.
    QVERIFY(tinyobj::LoadObj(&attrib, &shapes, &materials, &warn, &err, &stream, nullptr, false));
    QCOMPARE(shapes.size(), size_t(1));

    QCOMPARE(model.vertices, QList<float>(attrib.vertices.cbegin(), attrib.vertices.cend()));
    const std::vector<tinyobj::index_t>& indices = shapes.front().mesh.indices;
    QCOMPARE(size_t(model.indices.size()), indices.size());
    // Two texture floats per position are expected even when the text has none, whereas the
    // normals must then be empty: 3 positions are 9 floats and want 6 texture floats.
    QCOMPARE(model.textureCoords.size(), 2 * model.vertices.size() / 3);
    QCOMPARE(model.normals.size(), withNormals ? model.vertices.size() : 0);
    for (size_t i = 0; i < indices.size(); ++i) {
        // Indices count from zero here: a corner written 5/7/2 gives p 4, t 6 and n 1, so texture
        // floats 8 and 9 are compared with 12 and 13, and normal floats 12 to 14 with 3 to 5.
        const int p = indices[i].vertex_index;
        QCOMPARE(int(model.indices.at(qsizetype(i))), p);
        if (withTexture) {
            const int t = indices[i].texcoord_index;
            QCOMPARE(model.textureCoords.at(2 * p), attrib.texcoords.at(2 * t));
            QCOMPARE(model.textureCoords.at(2 * p + 1), attrib.texcoords.at(2 * t + 1));
        }
        if (withNormals) {
            const int n = indices[i].normal_index;
            for (int axis = 0; axis < 3; ++axis)
                QCOMPARE(model.normals.at(3 * p + axis), attrib.normals.at(3 * n + axis));
        }
    }
}

#include "tst_3dwavefrontobjtinyobj.moc"

} // namespace

QTEST_GUILESS_MAIN(TestObjAgainstTinyObj)
