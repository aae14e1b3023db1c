#include "zr3dmotionstorage.h"

#include "zr3dtextparsing.h"
#include "zr3dutils.h"
#include "zrtimeline.h"

#include <QFile>
#include <QList>
#include <QStringView>

#include <cmath>
#include <limits>
#include <memory>

namespace Zr {

namespace {

constexpr float kGravity = 9.80665f;

// Large or non-finite float times must not overflow the integer conversion.
qint64 truncatedTime(float value)
{
    constexpr float limit = 9.2e18f;
    if (value >= limit)
        return std::numeric_limits<qint64>::max();
    if (value <= -limit)
        return std::numeric_limits<qint64>::min();
    return qint64(value);
}

bool isAsciiOnly(QStringView text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

enum class Key { Time, X, Y, Z, Roll, Pitch, Heading, Other };

Key keyNamed(QStringView key, Qt::CaseSensitivity cs)
{
    static const QLatin1String names[] = {QLatin1String("TIME"), QLatin1String("X"),
                                          QLatin1String("Y"), QLatin1String("Z"),
                                          QLatin1String("ROLL"), QLatin1String("PITCH"),
                                          QLatin1String("HEADING")};
    for (int i = 0; i < int(Key::Other); ++i) {
        if (key.compare(names[i], cs) == 0)
            return Key(i);
    }
    return Key::Other;
}

// Upper case first, then trimmed: full case mapping may change what is blank.
// Plain ASCII keys take the same result without building strings.
Key keyOf(QStringView rawKey)
{
    if (isAsciiOnly(rawKey))
        return keyNamed(rawKey.trimmed(), Qt::CaseInsensitive);
    return keyNamed(rawKey.toString().toUpper().trimmed(), Qt::CaseSensitive);
}

float angleOf(float value)
{
    return value < 0.0f ? value + 360.0f : value;
}

// One frame line, read piece by piece into the frame's input values.
struct LineValues
{
    qint64 time = -1;
    QVector3D input;
    QVector3D rotation;
};

void applyPiece(Key key, float value, LineValues& line, bool first, qint64& origin,
                float gravity)
{
    switch (key) {
    case Key::Time:
        if (first) {
            line.time = 0;
            origin = truncatedTime(value);
        } else {
            line.time = truncatedTime(value - float(origin));
        }
        break;
    case Key::X:
        line.input.setX(value);
        break;
    case Key::Y:
        line.input.setZ(value);
        break;
    case Key::Z:
        line.input.setY(value - gravity);
        break;
    case Key::Roll:
        line.rotation.setZ(angleOf(value));
        break;
    case Key::Pitch:
        line.rotation.setX(angleOf(value));
        break;
    case Key::Heading:
        line.rotation.setY(angleOf(value));
        break;
    case Key::Other:
        break;
    }
}

} // namespace

Zr3DMovement::Zr3DMovement(const QString& name, QObject* parent)
    : QObject(parent), ZrObject(name)
{
}

void Zr3DMovement::loaderForZrMovementTXT(const QString& filePath, const QByteArray& content,
                                          const QMap<QString, QVariant>& params, void*& data,
                                          QString& error)
{
    error.clear();
    data = nullptr;
    try {
        auto frames = std::make_unique<ZrMovementFrames>();
        bool isPosition = false;
        int timeResolution = ZrTimeline::globalInstance()->resolution();
        double posGridRes = 0.0;
        double rotGridRes = 0.0;
        if (params.contains(QStringLiteral("TIMERESOLUTION")))
            timeResolution = params.value(QStringLiteral("TIMERESOLUTION")).toInt();
        if (params.contains(QStringLiteral("ISPOSITION")))
            isPosition = params.value(QStringLiteral("ISPOSITION")).toBool();
        if (params.contains(QStringLiteral("POSGRIDRES")))
            posGridRes = params.value(QStringLiteral("POSGRIDRES")).toDouble();
        if (params.contains(QStringLiteral("ROTGRIDRES")))
            rotGridRes = params.value(QStringLiteral("ROTGRIDRES")).toDouble();

        QString innerError;
        if (!loadDataFromTXT(content, frames.get(), isPosition, timeResolution, posGridRes,
                             rotGridRes, innerError))
            throw QStringLiteral("Couldn't load file: '%1'! %2").arg(filePath, innerError);
        if (!buildIndicesForFrames(frames.get(), innerError))
            throw QStringLiteral("Error on build indices for frames! %1").arg(innerError);
        data = frames.release();
    } catch (const std::bad_alloc&) {
        error = QStringLiteral("Couldn't allocate movement steps instance!");
    } catch (const QString& message) {
        error = message;
    }
}

bool Zr3DMovement::loadDataFromTXT(const QByteArray& content, ZrMovementFrames* frames,
                                   bool& isPosition, const int& timeResolution,
                                   const double& posGridRes, const double& rotGridRes,
                                   QString& error)
{
    error.clear();
    *frames = ZrMovementFrames();
    try {
        const float gravity = isPosition ? 0.0f : kGravity;
        int n = 0;
        bool first = true;
        qint64 origin = 0;
        qint64 previousTime = 0;
        QVector3D previousPosition;
        QVector3D velocity;

        // Decoded line by line: a line end never lies inside a UTF-8 sequence.
        QString decoded;
        qsizetype lineStart = 0;
        while (lineStart < content.size()) {
            qsizetype lineEnd = content.indexOf('\n', lineStart);
            if (lineEnd < 0)
                lineEnd = content.size();
            Zr3DTextParsing::decodeUtf8(
                QByteArrayView(content.constData() + lineStart, lineEnd - lineStart), decoded);
            lineStart = lineEnd + 1;
            QStringView line(decoded);
            if (line.endsWith(u'\r'))
                line.chop(1);
            qsizetype piecePosition = 0;
            QStringView piece;
            if (!Zr3DTextParsing::nextToken(line, piecePosition, u';', piece))
                continue;

            LineValues values;
            do {
                QStringView keyValue[2];
                int parts = 0;
                qsizetype partPosition = 0;
                QStringView part;
                while (Zr3DTextParsing::nextToken(piece, partPosition, u':', part)) {
                    if (parts < 2)
                        keyValue[parts] = part;
                    ++parts;
                }
                if (parts != 2) {
                    throw QStringLiteral("Invalid line part: '%1' in line: %2!")
                        .arg(piece.toString(), QString::number(n));
                }
                const QStringView valueText = keyValue[1].trimmed();
                float value = 0.0f;
                if (!Zr3DTextParsing::toFloat(valueText, value) || !std::isfinite(value)) {
                    throw QStringLiteral("The value: '%1' is invalid in line: %2!")
                        .arg(valueText.toString(), QString::number(n));
                }
                applyPiece(keyOf(keyValue[0]), value, values, first, origin, gravity);
            } while (Zr3DTextParsing::nextToken(line, piecePosition, u';', piece));

            qint64 frameTime = values.time;
            if (frameTime < 0)
                frameTime = qint32(quint32(n) * quint32(timeResolution));
            first = false;

            const float dt = float(frameTime - previousTime) / 1000.0f;
            Zr3DMovementData frame;
            frame.position = isPosition ? values.input
                                        : Zr3DUtils::accelerationToPos(previousPosition, velocity,
                                                                       values.input, dt);
            frame.rotation = values.rotation;
            if (posGridRes > 0.0)
                frame.position = Zr3DUtils::adjustToGrid(frame.position, posGridRes);
            if (rotGridRes > 0.0)
                frame.rotation = Zr3DUtils::adjustToGrid(frame.rotation, rotGridRes);

            frames->frames.insert(frames->frames.cend(), frameTime, frame);
            frames->maxTime = frameTime;
            previousPosition = frame.position;
            previousTime = frameTime;
            ++n;
        }
        if (frames->frames.size() < 2)
            throw QStringLiteral("Movement frames count must be at least 2!");
    } catch (const QString& message) {
        error = message;
        return false;
    }
    return true;
}

bool Zr3DMovement::buildIndicesForFrames(ZrMovementFrames* frames, QString& error)
{
    error.clear();
    const qint64 resolution = ZrTimeline::globalInstance()->resolution();
    auto& lower = frames->frameIndices[0];
    auto& upper = frames->frameIndices[1];
    lower.clear();
    upper.clear();
    if (frames->frames.isEmpty())
        return true;

    const qint64 first = frames->frames.firstKey();
    const qint64 last = frames->frames.lastKey();
    if (last - qMin<qint64>(first, 0) > maxIndexedSpanMSec) {
        error = QStringLiteral("Movement time span from %1 ms to %2 ms is longer than %3 ms!")
                    .arg(QString::number(first), QString::number(last),
                         QString::number(maxIndexedSpanMSec));
        return false;
    }

    qint64 slot = resolution;
    qint64 previous = -1;
    for (auto it = frames->frames.keyBegin(); it != frames->frames.keyEnd(); ++it) {
        const qint64 t = *it;
        if (t % resolution == 0) {
            lower.insert(lower.cend(), t, t);
            upper.insert(upper.cend(), t, t);
        }
        if (previous < 0) {
            previous = t;
            continue;
        }
        while (slot > previous && slot < t) {
            lower.insert(lower.cend(), slot, previous);
            upper.insert(upper.cend(), slot, t);
            slot += resolution;
        }
        if (slot <= t)
            slot += resolution;
        previous = t;
    }
    return true;
}

bool Zr3DMovement::frameNoiseFilter(ZrMovementFrames* frames, const int& depth, QString& error)
{
    error.clear();
    if (depth < 3) {
        error = QStringLiteral("Depth value should be bigger than 3!");
        return false;
    }

    const qsizetype frameCount = frames->frames.size();
    QList<qint64> window;
    for (auto it = frames->frames.keyBegin(); it != frames->frames.keyEnd(); ++it) {
        window.append(*it);
        // A short last window is smoothed only when it lacks just the final frame.
        const bool shortLast = window.size() == frameCount - 1 && window.size() >= 3;
        if (window.size() != depth && !shortLast)
            continue;

        const QList<Zr3DMovementData> copies = [&] {
            QList<Zr3DMovementData> result;
            for (const qint64 t : window)
                result.append(frames->frames.value(t));
            return result;
        }();
        const float t0 = float(window.first());
        const float t1 = float(window.last());
        for (qsizetype i = 1; i + 1 < window.size(); ++i) {
            Zr3DMovementData frame = copies.at(i);
            const float t = float(window.at(i));
            bool changed = Zr3DUtils::removeNoise(copies.first().position, frame.position,
                                                  copies.last().position, t0, t, t1);
            if (!changed) {
                changed = Zr3DUtils::removeNoise(copies.first().rotation, frame.rotation,
                                                 copies.last().rotation, t0, t, t1);
            }
            if (changed)
                frames->frames.insert(window.at(i), frame);
        }
        window.clear();
    }
    return true;
}

bool Zr3DMovement::exportFramesToCSV(ZrMovementFrames* frames, const QString& filePath,
                                     QString& error)
{
    error.clear();
    QFile file(filePath);
    if (!file.open(QIODevice::WriteOnly)) {
        error = QStringLiteral("Couldn't open CSV file: '%1' for write! %2")
                    .arg(filePath, file.errorString());
        return false;
    }
    file.write(QStringLiteral("Time;X;Y;Z;Roll;Pitch;Yaw\r\n").toLocal8Bit());
    const auto number = [](float value) { return QString::number(double(value), 'g', 6); };
    for (auto it = frames->frames.cbegin(); it != frames->frames.cend(); ++it) {
        const Zr3DMovementData& frame = it.value();
        const QString line = QStringLiteral("%1;%2;%3;%4;%5;%6;%7\r\n")
                                 .arg(QString::number(it.key()), number(frame.position.x()),
                                      number(frame.position.y()), number(frame.position.z()),
                                      number(frame.rotation.z()), number(frame.rotation.x()),
                                      number(frame.rotation.y()));
        file.write(line.toLocal8Bit());
    }
    file.close();
    return true;
}

} // namespace Zr
