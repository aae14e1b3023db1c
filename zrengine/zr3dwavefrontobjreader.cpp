/*
 * Parses OBJ text into one model of flat arrays. readModel walks the lines, collecting positions,
 * texture coordinates and normals until the first face; from then on each face corner adds an
 * index and copies its texture coordinate and normal into the slots of its position. The block of
 * faces ends the reading, so whatever the faces refer to must come before them. The loader
 * callback wraps the model in a heap list passed out as a void pointer, which the releaser
 * callback has to free.
 */
#include "zr3dwavefrontobjreader.h"

#include "zr3dtextparsing.h"
#include "zrerror.h"

#include <QStringView>

#include <iterator>
#include <limits>
#include <memory>

namespace Zr {

namespace {

using ObjDataList = QList<Zr3DWavefrontObjData>;

// What one line's numbers are called in its messages, part by part.
struct LineKind
{
    // The trailing blank is part of the keyword: it keeps "v " from matching a "vt " or "vn "
    // line.
    const char* keyword;
    // Counts the keyword too, so readNumbers reads one number fewer: 4 parts are "v" and three
    // numbers.
    int minimumParts;
    const char* notEnough;
    const char* axes[3];
};

const LineKind kPosition = {"v ", 4, "vertex", {"vertex X", "vertex Y", "vertex Z"}};
// With 3 parts only two numbers are read, so the null third axis name is never used.
const LineKind kTextureCoord = {"vt ",
                                3,
                                "texture coordinates",
                                {"texture coordinate X", "texture coordinate Y", nullptr}};
const LineKind kNormal = {"vn ",
                          4,
                          "normal vector",
                          {"normal vector X", "normal vector Y", "normal vector Z"}};

QString notEnoughMessage(QStringView line, const char* what)
{
    return QStringLiteral("The obj file line: '%1' does not contain enough information for a %2!")
        .arg(line.toString(), QLatin1String(what));
}

// The first parts of a line split at blanks, and how many parts it has in all.
struct LineParts
{
    // The parts are views into the line, so the text behind it must outlive them. Parts after the
    // fourth are counted but not kept: "v 1 2 3 1" gives a count of 5 and keeps "v", "1", "2" and
    // "3".
    explicit LineParts(QStringView line)
    {
        qsizetype position = 0;
        QStringView part;
        while (Zr3DTextParsing::nextToken(line, position, u' ', part)) {
            if (count < qsizetype(std::size(first)))
                first[count] = part;
            ++count;
        }
    }

    QStringView first[4];
    qsizetype count = 0;
};

// Reads the numbers of a "v ", "vt " or "vn " line.
bool readNumbers(QStringView line, const LineParts& parts, const LineKind& kind,
                 QVector3D& result, ZrError& error)
{
    if (parts.count < kind.minimumParts) {
        error = ZrError(notEnoughMessage(line, kind.notEnough));
        return false;
    }
    // Number i is part i + 1, as part 0 is the keyword. For "vt 0.5 0.25" the loop runs for i = 0
    // and 1 and leaves the third component of the result as the caller set it.
    for (int i = 0; i + 1 < kind.minimumParts; ++i) {
        float value = 0.0f;
        const bool ok = Zr3DTextParsing::toFloat(parts.first[i + 1], value);
        result[i] = value;
        if (!ok) {
            error = ZrError(
                QStringLiteral("The obj file line: '%1' contain invalid %2 value: '%3'!")
                    .arg(line.toString(), QLatin1String(kind.axes[i]),
                         parts.first[i + 1].toString()));
            return false;
        }
    }
    return true;
}

// OBJ numbers count from 1 and the lists from 0, so "1" becomes 0 and "0" becomes -1. Text that
// toInt rejects gives 0 as well.
int referenceOf(QStringView number)
{
    int value = 0;
    if (!Zr3DTextParsing::toInt(number, value))
        return 0;
    // Subtracting in 64 bits keeps the smallest int from overflowing; the clamp leaves it
    // negative, so it still names no element.
    return int(qMax<qint64>(qint64(value) - 1, std::numeric_limits<int>::min()));
}

// Calls take(k, reference) for every slash-separated number of the reference.
template<typename Take>
void forEachReference(QStringView vertexRef, Take take)
{
    // "7/2/5" calls take(0, 6), take(1, 1) and take(2, 4). Text without a slash makes one call,
    // and two slashes in a row pass an empty view between them.
    qsizetype start = 0;
    for (int k = 0;; ++k) {
        const qsizetype slash = vertexRef.indexOf(u'/', start);
        take(k, referenceOf(vertexRef.mid(start, (slash < 0 ? vertexRef.size() : slash) - start)));
        if (slash < 0)
            return;
        start = slash + 1;
    }
}

// Pads with 0 to at least three entries, so "7" gives {6, 0, 0}; numbers after the third are kept,
// unlike in firstThreeOf.
QList<int> vertexDataOf(QStringView vertexRef)
{
    QList<int> result;
    forEachReference(vertexRef, [&result](int, int reference) { result.append(reference); });
    while (result.size() < 3)
        result.append(0);
    return result;
}

struct VertexData
{
    int position = 0;
    int texture = 0;
    int normal = 0;
};

// Runs for every face corner, so it fills a fixed array instead of allocating a list. Missing
// numbers stay 0: "7/2" gives {6, 1, 0}.
VertexData firstThreeOf(QStringView vertexRef)
{
    int values[3] = {0, 0, 0};
    forEachReference(vertexRef, [&values](int k, int reference) {
        if (k < 3)
            values[k] = reference;
    });
    return {values[0], values[1], values[2]};
}

// One face vertex into the index list and the per-position arrays; the arrays
// hold entries for the positions read only, and nothing is written past them.
void recordVertex(const VertexData& vertex, QList<quint16>& indices,
                  const QList<QVector2D>& textureCoords, const QList<QVector3D>& normals,
                  QList<float>& textureArray, QList<float>& normalArray)
{
    const qint64 p = vertex.position;
    // The cast keeps the value only from 0 to 65535. readModel ensures that by refusing positions
    // it has not read and reading at most maxPositions.
    indices.append(quint16(p));
    if (vertex.texture >= 0 && vertex.texture < textureCoords.size() && p >= 0
        && 2 * p + 1 < textureArray.size()) {
        // Position 4 owns texture floats 8 and 9 and normal floats 12 to 14. When several corners
        // name the same position, the last one with a valid reference decides what stays there.
        textureArray[2 * p] = textureCoords.at(vertex.texture).x();
        textureArray[2 * p + 1] = textureCoords.at(vertex.texture).y();
    }
    if (vertex.normal >= 0 && vertex.normal < normals.size() && p >= 0
        && 3 * p + 2 < normalArray.size()) {
        const QVector3D& normal = normals.at(vertex.normal);
        normalArray[3 * p] = normal.x();
        normalArray[3 * p + 1] = normal.y();
        normalArray[3 * p + 2] = normal.z();
    }
}

// The lines of the content as a text stream gives them: UTF-8, a byte order
// mark skipped, "\n" or "\r\n" ends a line, no empty line after the last end.
class Lines
{
public:
    // Holds a view only, so the string passed in must outlive this object and the lines it
    // returns.
    explicit Lines(const QString& text) : m_text(text)
    {
        if (m_text.startsWith(QChar(0xfeff)))
            m_text = m_text.mid(1);
    }

    bool next(QStringView& line)
    {
        if (m_position >= m_text.size())
            return false;
        qsizetype end = m_text.indexOf(u'\n', m_position);
        if (end < 0)
            end = m_text.size();
        line = m_text.mid(m_position, end - m_position);
        if (line.endsWith(u'\r'))
            line.chop(1);
        // When the last line has no line end, this becomes size + 1, which the test at the top
        // also takes as the end.
        m_position = end + 1;
        return true;
    }

private:
    QStringView m_text;
    qsizetype m_position = 0;
};

// The model of the content, appended to the list; a content without faces
// has nothing to draw.
ZrError readModel(const QByteArray& content, ObjDataList& models)
{
    // UTF-16 or UTF-32 text, or a binary file, decodes as UTF-8 without a fault.
    if (const qsizetype zero = content.indexOf('\0'); zero >= 0)
        return ZrError(QStringLiteral("The obj file is not UTF-8 text: it holds a zero byte at "
                                      "offset %1!")
                           .arg(zero));
    QList<QVector3D> positions;
    QList<QVector2D> textureCoords;
    QList<QVector3D> normals;
    QList<quint16> indices;
    QList<float> textureArray;
    QList<float> normalArray;
    bool inFaces = false;
    ZrError error;

    // Needs a name of its own: lines, line and the parts of each line all point into it.
    const QString text = QString::fromUtf8(content);
    Lines lines(text);
    QStringView line;
    while (lines.next(line)) {
        const bool isFace = line.startsWith(QLatin1String("f "));
        if (inFaces && !isFace) {
            // Comments may stand between faces, but any other line, even an empty one, ends the
            // model.
            if (line.startsWith(u'#'))
                continue;
            break;
        }
        const LineParts parts(line);
        QVector3D numbers;
        if (isFace) {
            if (!inFaces) {
                inFaces = true;
                // The sizes can be fixed here because no position is read after the first face.
                // Three positions give 6 texture floats and 9 normal floats, all zero until a
                // corner fills them.
                textureArray.fill(0.0f, 2 * positions.size());
                normalArray.fill(0.0f, 3 * positions.size());
            }
            if (parts.count < 4)
                return ZrError(notEnoughMessage(line, "face"));
            for (int i = 1; i <= 3; ++i) {
                // Only the position reference can fail the file. A texture or normal reference out
                // of range is skipped by recordVertex, which leaves the slot as it was.
                const VertexData vertex = firstThreeOf(parts.first[i]);
                // Every index must name a position read before the faces.
                if (vertex.position < 0 || vertex.position >= positions.size()) {
                    return ZrError(QStringLiteral("The obj file line: '%1' refers to a vertex "
                                                  "that does not exist: '%2'!")
                                       .arg(line.toString(), parts.first[i].toString()));
                }
                recordVertex(vertex, indices, textureCoords, normals, textureArray,
                             normalArray);
            }
        } else if (line.startsWith(QLatin1String(kPosition.keyword))) {
            // Tested before appending, so the last position accepted has index 65535, the highest
            // a quint16 can hold.
            if (positions.size() >= Zr3DWavefrontObjReader::maxPositions) {
                return ZrError(QStringLiteral("The obj file line: '%1' is a vertex beyond the "
                                              "limit of %2 vertices!")
                                   .arg(line.toString(),
                                        QString::number(Zr3DWavefrontObjReader::maxPositions)));
            }
            if (!readNumbers(line, parts, kPosition, numbers, error))
                return error;
            positions.append(numbers);
        } else if (line.startsWith(QLatin1String(kTextureCoord.keyword))) {
            if (!readNumbers(line, parts, kTextureCoord, numbers, error))
                return error;
            textureCoords.append(numbers.toVector2D());
        } else if (line.startsWith(QLatin1String(kNormal.keyword))) {
            if (!readNumbers(line, parts, kNormal, numbers, error))
                return error;
            normals.append(numbers);
        }
    }
    // A malformed face has already returned an error, so past this test there is at least one
    // complete triangle.
    if (!inFaces)
        return ZrError(QStringLiteral("The obj file holds no face: it has %1 vertices and no "
                                      "'f' line!")
                           .arg(positions.size()));

    Zr3DWavefrontObjData model;
    model.vertices.reserve(3 * positions.size());
    for (const QVector3D& position : std::as_const(positions))
        model.vertices << position.x() << position.y() << position.z();
    model.indices = indices;
    model.textureCoords = textureArray;
    // Left empty when the file has no "vn" line, which tells Zr3DWavefrontObj to work the normals
    // out from the triangles.
    if (!normals.isEmpty())
        model.normals = normalArray;
    // The list is touched only here, so a failed read leaves it as it was.
    models.append(model);
    return ZrError();
}

} // namespace

void Zr3DWavefrontObjReader::loaderForZr3DWavefrontObj(const QString& filePath,
                                                       const QByteArray& content,
                                                       const QMap<QString, QVariant>& params,
                                                       void*& data, QString& error)
{
    Q_UNUSED(params)
    error.clear();
    // Set before anything can fail, so data is non-null only after a successful load.
    data = nullptr;
    try {
        // The unique_ptr frees the list if readModel fails or throws; ownership passes to the
        // caller only through release() below.
        auto result = std::make_unique<ObjDataList>();
        if (const ZrError failure = readModel(content, *result); failure.isError()) {
            error = QStringLiteral("Error on load file: %1! %2").arg(filePath, failure.message());
            return;
        }
        data = result.release();
    } catch (const std::bad_alloc&) {
        // The try block spans readModel too, so running out of memory while its arrays grow is
        // also reported here.
        error = QStringLiteral("Error on load file: %1! %2")
                    .arg(filePath, QStringLiteral("Couldn't allocate loaded data instance!"));
    }
}

QList<int> Zr3DWavefrontObjReader::normalizeVertexData(const QString& vertexRef)
{
    return vertexDataOf(vertexRef);
}

void Zr3DWavefrontObjReader::processVertex(const QList<int>& vertexData, QList<quint16>& indices,
                                           QList<QVector2D>& textureCoords,
                                           QList<QVector3D>& normals, QList<float>& textureArray,
                                           QList<float>& normalArray)
{
    // value() gives 0 for a missing entry, so a list shorter than three is treated as if
    // vertexDataOf had padded it.
    recordVertex({ vertexData.value(0), vertexData.value(1), vertexData.value(2) },
                             indices, textureCoords, normals, textureArray, normalArray);
}

void Zr3DWavefrontObjReader::releaserForZr3DWavefrontObj(void*& data)
{
    // The cast must name the type the loader allocated, or the wrong destructor would run. With
    // data null afterwards, a second call deletes nothing.
    delete static_cast<ObjDataList*>(data);
    data = nullptr;
}

} // namespace Zr
