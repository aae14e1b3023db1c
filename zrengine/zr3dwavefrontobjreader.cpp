#include "zr3dwavefrontobjreader.h"

#include <QStringView>

#include <limits>
#include <memory>

namespace Zr {

namespace {

using ObjDataList = QList<Zr3DWavefrontObjData>;

// What one line's numbers are called in its messages, part by part.
struct LineKind
{
    const char* keyword;
    int minimumParts;
    const char* notEnough;
    const char* axes[3];
};

const LineKind kPosition = {"v ", 4, "vertex", {"vertex X", "vertex Y", "vertex Z"}};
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

// Reads the numbers of a "v ", "vt " or "vn " line; throws its message.
QVector3D readNumbers(QStringView line, const QList<QStringView>& parts, const LineKind& kind)
{
    if (parts.size() < kind.minimumParts)
        throw notEnoughMessage(line, kind.notEnough);
    QVector3D result;
    for (int i = 0; i + 1 < kind.minimumParts; ++i) {
        bool ok = false;
        result[i] = parts.at(i + 1).toFloat(&ok);
        if (!ok) {
            throw QStringLiteral("The obj file line: '%1' contain invalid %2 value: '%3'!")
                .arg(line.toString(), QLatin1String(kind.axes[i]), parts.at(i + 1).toString());
        }
    }
    return result;
}

int referenceOf(QStringView number)
{
    bool ok = false;
    const int value = number.toInt(&ok, 10);
    if (!ok)
        return 0;
    return int(qMax<qint64>(qint64(value) - 1, std::numeric_limits<int>::min()));
}

QList<int> vertexDataOf(QStringView vertexRef)
{
    QList<int> result;
    for (const QStringView number : vertexRef.split(u'/'))
        result.append(referenceOf(number));
    while (result.size() < 3)
        result.append(0);
    return result;
}

// The lines of the content as a text stream gives them: UTF-8, a byte order
// mark skipped, "\n" or "\r\n" ends a line, no empty line after the last end.
QList<QStringView> linesOf(const QString& text)
{
    QStringView view(text);
    if (view.startsWith(QChar(0xfeff)))
        view = view.mid(1);
    QList<QStringView> lines = view.split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QStringView& line : lines) {
        if (line.endsWith(u'\r'))
            line.chop(1);
    }
    return lines;
}

} // namespace

void Zr3DWavefrontObjReader::loaderForZr3DWavefrontObj(const QString& filePath,
                                                       const QByteArray& content,
                                                       const QMap<QString, QVariant>& params,
                                                       void*& data, QString& error)
{
    Q_UNUSED(params)
    error.clear();
    data = nullptr;
    try {
        auto result = std::make_unique<ObjDataList>();
        QList<QVector3D> positions;
        QList<QVector2D> textureCoords;
        QList<QVector3D> normals;
        QList<quint16> indices;
        QList<float> textureArray;
        QList<float> normalArray;
        bool inFaces = false;

        const QString text = QString::fromUtf8(content);
        for (const QStringView line : linesOf(text)) {
            const bool isFace = line.startsWith(QLatin1String("f "));
            if (inFaces && !isFace) {
                if (line.startsWith(u'#'))
                    continue;
                break;
            }
            const QList<QStringView> parts = line.split(u' ', Qt::SkipEmptyParts);
            if (isFace) {
                if (!inFaces) {
                    inFaces = true;
                    textureArray.fill(0.0f, 2 * positions.size());
                    normalArray.fill(0.0f, 3 * positions.size());
                }
                if (parts.size() < 4)
                    throw notEnoughMessage(line, "face");
                for (int i = 1; i <= 3; ++i) {
                    const QList<int> vertexData = vertexDataOf(parts.at(i));
                    // Every index must name a position read before the faces.
                    if (vertexData.first() < 0 || vertexData.first() >= positions.size()) {
                        throw QStringLiteral("The obj file line: '%1' refers to a vertex that "
                                             "does not exist: '%2'!")
                            .arg(line.toString(), parts.at(i).toString());
                    }
                    processVertex(vertexData, indices, textureCoords, normals, textureArray,
                                  normalArray);
                }
            } else if (line.startsWith(QLatin1String(kPosition.keyword))) {
                if (positions.size() >= maxPositions) {
                    throw QStringLiteral("The obj file line: '%1' is a vertex beyond the "
                                         "limit of %2 vertices!")
                        .arg(line.toString(), QString::number(maxPositions));
                }
                positions.append(readNumbers(line, parts, kPosition));
            } else if (line.startsWith(QLatin1String(kTextureCoord.keyword))) {
                textureCoords.append(readNumbers(line, parts, kTextureCoord).toVector2D());
            } else if (line.startsWith(QLatin1String(kNormal.keyword))) {
                normals.append(readNumbers(line, parts, kNormal));
            }
        }
        if (!inFaces)
            return;

        Zr3DWavefrontObjData model;
        model.vertices.reserve(3 * positions.size());
        for (const QVector3D& position : std::as_const(positions))
            model.vertices << position.x() << position.y() << position.z();
        model.indices = indices;
        model.textureCoords = textureArray;
        if (!normals.isEmpty())
            model.normals = normalArray;
        result->append(model);
        data = result.release();
    } catch (const std::bad_alloc&) {
        error = QStringLiteral("Error on load file: %1! %2")
                    .arg(filePath, QStringLiteral("Couldn't allocate loaded data instance!"));
    } catch (const QString& message) {
        error = QStringLiteral("Error on load file: %1! %2").arg(filePath, message);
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
    const qint64 p = vertexData.at(0);
    const int t = vertexData.at(1);
    const int n = vertexData.at(2);
    indices.append(quint16(p));
    // The arrays hold entries for the positions read only: nothing is written past them.
    if (t >= 0 && t < textureCoords.size() && p >= 0 && 2 * p + 1 < textureArray.size()) {
        textureArray[2 * p] = textureCoords.at(t).x();
        textureArray[2 * p + 1] = textureCoords.at(t).y();
    }
    if (n >= 0 && n < normals.size() && p >= 0 && 3 * p + 2 < normalArray.size()) {
        normalArray[3 * p] = normals.at(n).x();
        normalArray[3 * p + 1] = normals.at(n).y();
        normalArray[3 * p + 2] = normals.at(n).z();
    }
}

} // namespace Zr
