/*
 * Turns movement text files into timed position and rotation frames and plays them back on scene
 * objects. The storage registers a loader and a releaser with ZrFileLoader when it is made; the
 * loader parses the lines and then builds a slot table. A result whose name is still free is
 * copied into a Zr3DMovement, kept under the file's upper-case base name. evaluate finds it by
 * that name, turns the timeline's time into a path time and writes the state to the object. The
 * table is built and read with the timeline's resolution, which must be the same both times.
 */
#include "zr3dmotionstorage.h"

#include "zr3dobject.h"
#include "zr3dtextparsing.h"
#include "zr3dutils.h"
#include "zrfileloader.h"
#include "zrmadeonce.h"
#include "zrmainthread.h"
#include "zrloadedfiledata.h"
#include "zrrendercollection.h"
#include "zrsavefile.h"
#include "zrshaderprogram.h"
#include "zrtimeline.h"
#include "zrvaostorage.h"

#include <QFileInfo>
#include <QList>
#include <QMutexLocker>
#include <QOpenGLFunctions>
#include <QStringView>

#include <cmath>
#include <limits>
#include <memory>
#include <new>
#include <numeric>

namespace Zr {

namespace {

// Taken off the file's Z value when it holds accelerations: a reading of 9.80665 then gives 0.
constexpr float kGravity = 9.80665f;

// Registration, loading and the fetch of loaded data all use this one name and have to agree on
// it.
const QString kMovementType = QStringLiteral("Zr3DMovementTXT");

// Large or non-finite float times must not overflow the integer conversion.
qint64 truncatedTime(float value)
{
    // The limit lies just below 2^63, about 9.223e18, the first value too large for qint64. NaN
    // fails both comparisons and would reach the cast, so callers must rule it out; the line
    // parser does so with isfinite.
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

// The order matches the names in keyNamed, whose loop index is cast to Key. Other must stay last,
// since its value 7 is also the loop's bound.
enum class Key { Time, X, Y, Z, Roll, Pitch, Heading, Other };

Key keyNamed(QStringView key, Qt::CaseSensitivity cs)
{
    static constexpr QStringView names[] = {u"TIME", u"X", u"Y", u"Z", u"ROLL", u"PITCH", u"HEADING"};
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

// Adds one turn to a negative angle: -90 becomes 270, while 0 and above stay as they are.
float angleOf(float value)
{
    return value < 0.0f ? value + 360.0f : value;
}

// One frame line, read piece by piece into the frame's input values.
struct LineValues
{
    // Below zero means that no time was given; loadDataFromTXT then works one out from the frame's
    // number.
    qint64 time = -1;
    QVector3D input;
    QVector3D rotation;
};

// Puts one value where the scene wants it. The file's Z, which carries gravity, lands in the
// scene's y and its Y in z; roll, pitch and heading become the z, x and y angles. A key given
// twice in a line keeps its last value. An unknown key is ignored, though its value has already
// had to parse as a number.
void applyPiece(Key key, float value, LineValues& line, bool first, qint64& origin,
                float gravity)
{
    switch (key) {
    case Key::Time:
        // The first line's time becomes the origin and its own frame sits at 0: with 1000 there, a
        // later 1250 is stored as 250.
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

Zr3DMovement::~Zr3DMovement()
{
    ZrVAOStorage::globalInstance()->releaseVAO(m_pVAO);
}

// The cast is unchecked: data must point to ZrMovementFrames, as loaderForZrMovementTXT makes
// them. The frames are copied, so the caller keeps its own record.
bool Zr3DMovement::setData(void* data)
{
    if (!data) {
        _setLastError(tr("Invalid loaded data!"), ZR_SOURCE_POS);
        return false;
    }
    // The maps stay shared with the loader's record until one side changes.
    m_frames = *static_cast<const ZrMovementFrames*>(data);
    return true;
}

// Times outside the path are held at its ends: the frame at 0 before the start, the one at maxTime
// after the end. An exact hit is returned as stored, so _interpolated only gets a time strictly
// between 0 and maxTime that has no frame of its own.
bool Zr3DMovement::stateByTime(const qint64& time, Zr3DMovementData& data) const
{
    const QMap<qint64, Zr3DMovementData>& frames = m_frames.frames;
    if (time <= 0) {
        data = frames.value(0);
    } else if (time >= m_frames.maxTime) {
        data = frames.value(m_frames.maxTime);
    } else if (const auto exact = frames.constFind(time); exact != frames.cend()) {
        data = exact.value();
    } else {
        data = _interpolated(time);
    }
    return true;
}

// The slot table names the frames around a slot; of several frames within one
// slot only those it names take part, so an inner one can be passed over.
Zr3DMovementData Zr3DMovement::_interpolated(const qint64& time) const
{
    const qint64 resolution = ZrTimeline::globalInstance()->resolution();
    const QMap<qint64, qint64>& lower = m_frames.frameIndices[0];
    const QMap<qint64, qint64>& upper = m_frames.frameIndices[1];

    qint64 slot = (time / resolution) * resolution;
    const qint64 before = lower.value(slot);
    const qint64 after = upper.value(slot);
    // When the slot's upper frame already lies before the time, it is the closer start. With
    // frames at 0, 120 and 300 and a resolution of 50, time 130 falls in slot 100, which names 0
    // and 120, so 120 is taken.
    const qint64 earlier = (after <= time && after > before) ? after : before;

    qint64 later = after;
    bool found = after >= time;
    // Walks on slot by slot to a named frame at or after the time. In the case above, slot 150
    // names 120 and 300, so later becomes 300. Reaching maxTime ends the walk, which is right
    // because the time is below it.
    while (!found) {
        slot += resolution;
        found = true;
        if (slot >= m_frames.maxTime) {
            later = m_frames.maxTime;
        } else if (const qint64 nextBefore = lower.value(slot); nextBefore >= time) {
            later = nextBefore;
        } else if (const qint64 nextAfter = upper.value(slot); nextAfter >= time) {
            later = nextAfter;
        } else {
            found = false;
        }
    }

    // In the same case (130 - 120) / (300 - 120) gives about 0.06. No frame sits at the time
    // itself, so earlier lies before it and later after it, and the divisor is not zero.
    const float k = float(time - earlier) / float(later - earlier);
    const Zr3DMovementData from = m_frames.frames.value(earlier);
    const Zr3DMovementData to = m_frames.frames.value(later);
    Zr3DMovementData state;
    state.position = Zr3DUtils::linearInterpolation(from.position, to.position, k);
    state.rotation = Zr3DUtils::linearInterpolationForDegree(from.rotation, to.rotation, k);
    return state;
}

namespace {

// 16-bit indices reach 65,536 frames; longer paths need 32-bit ones.
bool needsWideIndices(qsizetype count)
{
    return count > std::numeric_limits<quint16>::max() + 1;
}

// Three frames give 0, 1, 2, so the line strip visits each frame once in the order of the
// vertices.
template<typename Index>
QList<Index> countingIndices(qsizetype count)
{
    QList<Index> indices(count);
    std::iota(indices.begin(), indices.end(), Index(0));
    return indices;
}

} // namespace

// Draws the path as one line through the frame positions. The buffers are filled at the first draw
// and then reused, so setData has to come before it. On a failed build nothing is drawn.
void Zr3DMovement::draw(ZrRenderCollection* rc)
{
    if (!m_pVAO && !_buildVAO(rc))
        return;
    ZrShaderProgram& shaders = rc->shaders();
    QOpenGLShaderProgram& program = shaders.program();
    const int location = shaders.attrVerticesPosition();
    m_pVAO->bind();
    m_pVAO->bindVBOVertices();
    program.enableAttributeArray(location);
    // Three floats per vertex, 12 bytes apart. The vertex buffer must be bound by now, because the
    // attribute keeps whichever buffer is bound at this call.
    program.setAttributeBuffer(location, GL_FLOAT, 0, 3, 3 * int(sizeof(float)));
    m_pVAO->bindVBOIndices();
    // The index type must match the width chosen in _buildVAO. There is one index per frame, so
    // both places put the same count to needsWideIndices. The null pointer means offset 0 in the
    // bound index buffer.
    rc->functions->glDrawElements(GL_LINE_STRIP, GLsizei(m_pVAO->VBOIndexCount()),
                                  needsWideIndices(m_pVAO->VBOIndexCount()) ? GL_UNSIGNED_INT
                                                                            : GL_UNSIGNED_SHORT,
                                  nullptr);
    m_pVAO->releaseVBOIndices();
    m_pVAO->releaseVBOVertices();
    m_pVAO->release();
}

// Built once; a failure drops the object so that the next draw tries again.
bool Zr3DMovement::_buildVAO(ZrRenderCollection* rc)
{
    ZrVAOStorage* storage = ZrVAOStorage::globalInstance();
    m_pVAO = storage->createVAO(rc);
    QString error;
    if (!m_pVAO) {
        error = tr("Couldn't create VAO object for draw movement!");
    } else {
        QList<float> vertices;
        vertices.reserve(m_frames.frames.size() * 3);
        // The map runs by rising time, so the vertices follow the path whatever order the file's
        // lines had.
        for (const Zr3DMovementData& frame : m_frames.frames)
            vertices << frame.position.x() << frame.position.y() << frame.position.z();
        const qsizetype count = m_frames.frames.size();
        if (!m_pVAO->setVertices(vertices))
            error = tr("Couldn't set vertices!");
        else if (!(needsWideIndices(count) ? m_pVAO->setIndices(countingIndices<quint32>(count))
                                           : m_pVAO->setIndices(countingIndices<quint16>(count))))
            error = tr("Couldn't set indices!");
    }
    if (error.isEmpty())
        return true;
    _setLastError(error, ZR_SOURCE_POS);
    storage->releaseVAO(m_pVAO);
    return false;
}

// Called by ZrFileLoader through the registered pointer. Failures inside are thrown as strings and
// caught here, so the caller only gets an error text with data left null. The unique_ptr frees
// half-read frames on each of these ways out.
void Zr3DMovement::loaderForZrMovementTXT(const QString& filePath, const QByteArray& content,
                                          const QMap<QString, QVariant>& params, void*& data,
                                          QString& error)
{
    error.clear();
    data = nullptr;
    try {
        auto frames = std::make_unique<ZrMovementFrames>();
        // These defaults hold for parameters that are not passed: accelerations, the timeline's
        // step and no grid.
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
        // The table is cut by the timeline's resolution, not by timeResolution, which only spaces
        // out lines without a time.
        if (!buildIndicesForFrames(frames.get(), innerError))
            throw QStringLiteral("Error on build indices for frames! %1").arg(innerError);
        // Ownership leaves this function only here, after both steps have succeeded;
        // releaserForZrMovementTXT is the counterpart that deletes the frames.
        data = frames.release();
    } catch (const std::bad_alloc&) {
        error = QStringLiteral("Couldn't allocate movement steps instance!");
    } catch (const QString& message) {
        error = message;
    }
}

void Zr3DMovement::releaserForZrMovementTXT(void*& data)
{
    // The cast back to the real type is needed: deleting through a void pointer would not run the
    // destructor of the maps.
    delete static_cast<ZrMovementFrames*>(data);
    data = nullptr;
}

// Reads one frame per line from pieces such as TIME:1250;X:0.5;Z:9.8, in any order. With
// isPosition the values are positions; otherwise they are accelerations, which are integrated from
// frame to frame. On failure the frames may be partly filled and must not be used.
bool Zr3DMovement::loadDataFromTXT(const QByteArray& content, ZrMovementFrames* frames,
                                   bool& isPosition, const int& timeResolution,
                                   const double& posGridRes, const double& rotGridRes,
                                   QString& error)
{
    error.clear();
    *frames = ZrMovementFrames();
    try {
        if (timeResolution < 0 || timeResolution > maxTimeResolution) {
            throw QStringLiteral("Invalid time resolution: %1 ms! It must be between 0 and %2 ms.")
                .arg(QString::number(timeResolution), QString::number(maxTimeResolution));
        }
        const float gravity = isPosition ? 0.0f : kGravity;
        // Counts frames, not text lines: a line without pieces is skipped before the count goes
        // up. The error messages give this number, starting at 0.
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
            // The test for an empty line has already fetched the first piece, so the body has to
            // run before the next one is asked for.
            do {
                QStringView keyValue[2];
                int parts = 0;
                qsizetype partPosition = 0;
                QStringView part;
                while (Zr3DTextParsing::nextToken(piece, partPosition, u':', part)) {
                    if (parts < 2)
                        keyValue[parts] = part;
                    // Counting goes on past two while only two parts are stored, so X:1:2 is
                    // rejected without writing beyond the array.
                    ++parts;
                }
                if (parts != 2) {
                    throw QStringLiteral("Invalid line part: '%1' in line: %2!")
                        .arg(piece.toString(), QString::number(n));
                }
                const QStringView valueText = keyValue[1].trimmed();
                float value = 0.0f;
                // Infinity and NaN are refused here, which the time conversion in applyPiece
                // depends on.
                if (!Zr3DTextParsing::toFloat(valueText, value) || !std::isfinite(value)) {
                    throw QStringLiteral("The value: '%1' is invalid in line: %2!")
                        .arg(valueText.toString(), QString::number(n));
                }
                applyPiece(keyOf(keyValue[0]), value, values, first, origin, gravity);
            } while (Zr3DTextParsing::nextToken(line, piecePosition, u';', piece));

            qint64 frameTime = values.time;
            // A line without TIME, or with one before the origin, is placed by its number: with a
            // step of 20 ms, frame 3 lands at 60. So no stored time is negative, and the first
            // frame is at 0.
            if (frameTime < 0)
                frameTime = qint64(n) * timeResolution;
            first = false;

            // Times are in milliseconds and the integration step in seconds: 250 gives 0.25. For
            // the first frame it is 0.
            const float dt = float(frameTime - previousTime) / 1000.0f;
            Zr3DMovementData frame;
            frame.position = isPosition ? values.input
                                        : Zr3DUtils::accelerationToPos(previousPosition, velocity,
                                                                       values.input, dt);
            frame.rotation = values.rotation;
            // Snapping comes before previousPosition is stored, so with accelerations the next
            // step starts from the snapped point. A grid of 0 or less leaves the values alone.
            if (posGridRes > 0.0)
                frame.position = Zr3DUtils::adjustToGrid(frame.position, posGridRes);
            if (rotGridRes > 0.0)
                frame.rotation = Zr3DUtils::adjustToGrid(frame.rotation, rotGridRes);

            // The end is only a hint for the usual rising times. A time that occurs again replaces
            // the earlier frame.
            frames->frames.insert(frames->frames.cend(), frameTime, frame);
            // Times need not rise line by line: the path ends at the latest one.
            frames->maxTime = qMax(frames->maxTime, frameTime);
            previousPosition = frame.position;
            previousTime = frameTime;
            ++n;
        }
        // Counts distinct times: several untimed lines with a step of 0 all land at 0 and leave a
        // single frame, which is refused here.
        if (frames->frames.size() < 2)
            throw QStringLiteral("Movement frames count must be at least 2!");
    } catch (const QString& message) {
        error = message;
        return false;
    }
    return true;
}

// Names for each slot of the timeline grid the frame at or before it and the one at or after it,
// so that playback need not search the frames. With frames at 0, 120 and 300 and a resolution of
// 50, slot 0 names 0 twice, 50 and 100 name 0 and 120, 150 to 250 name 120 and 300, and 300 names
// itself twice. No frames give empty tables and success.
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
    // One slot per step from 0 (or the first time, when below) to the last
    // time, counted without overflow for times near the 64-bit limits.
    const qint64 slotsAbove = last / resolution;
    const qint64 slotsBelow = -(qMin<qint64>(first, 0) / resolution);
    // A path from 0 to 300 with a step of 50 needs 6 + 0 + 1 = 7 slots. The size is checked before
    // filling, because two frames far apart fill every slot between them.
    const double slotCount = double(slotsAbove) + double(slotsBelow) + 1.0;
    const double bytes = slotCount * double(indexBytesPerSlot);
    if (bytes > double(maxIndexBytes)) {
        constexpr double MiB = 1024.0 * 1024.0;
        error = QStringLiteral("Movement time index from %1 ms to %2 ms would need %3 MiB, more "
                               "than %4 MiB!")
                    .arg(QString::number(first), QString::number(last),
                         QString::number(std::ceil(bytes / MiB), 'f', 0),
                         QString::number(double(maxIndexBytes) / MiB, 'f', 0));
        return false;
    }

    // The next slot to fill. On a path that starts at 0 it stays above the last frame handled, so
    // no slot up to the end is missed.
    qint64 slot = resolution;
    qint64 previous = -1;
    for (auto it = frames->frames.keyBegin(); it != frames->frames.keyEnd(); ++it) {
        const qint64 t = *it;
        // A frame exactly on a slot names itself on both sides. It goes in before the slots below
        // it, which is fine because QMap keeps its keys sorted whatever the hint.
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
        // On a path from 0 this holds only when the slot equals t, which was entered above.
        // Without the step, slot would not be above previous in the next round and the loop would
        // not start.
        if (slot <= t)
            slot += resolution;
        previous = t;
    }
    return true;
}

// Smooths the inner frames of consecutive windows of depth frames; the first and last frame of a
// window serve as references and stay unchanged. Windows do not overlap: with depth 3 and seven
// frames, the second and fifth are examined and the seventh is left alone.
bool Zr3DMovement::frameNoiseFilter(ZrMovementFrames* frames, const int& depth, QString& error)
{
    error.clear();
    if (depth < 3) {
        error = QStringLiteral("Depth value should be bigger than 3!");
        return false;
    }

    // The times are taken first: storing a frame detaches a map shared with a
    // copy, which would leave iterators over it behind.
    const QList<qint64> times = frames->frames.keys();
    const qsizetype frameCount = times.size();
    QList<qint64> window;
    for (const qint64 time : times) {
        window.append(time);
        // A short last window is smoothed only when it lacks just the final frame.
        const bool shortLast = window.size() == frameCount - 1 && window.size() >= 3;
        if (window.size() != depth && !shortLast)
            continue;

        // Copies taken before any change, so each inner frame is judged against the values the
        // window started with.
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
            // Only values at existing times are replaced, so the slot table stays valid.
            if (changed)
                frames->frames.insert(window.at(i), frame);
        }
        window.clear();
    }
    return true;
}

// Writes one row per frame by rising time. The columns use scene axes, so the file's original Z
// appears under Y. Roll, Pitch and Yaw are read from the z, x and y angles, the reverse of what
// applyPiece does.
bool Zr3DMovement::exportFramesToCSV(ZrMovementFrames* frames, const QString& filePath,
                                     QString& error)
{
    error.clear();
    QByteArray bytes = QStringLiteral("Time;X;Y;Z;Roll;Pitch;Yaw\r\n").toLocal8Bit();
    // Six significant digits: 1234.567 is written as 1234.57.
    const auto number = [](float value) { return QString::number(double(value), 'g', 6); };
    for (auto it = frames->frames.cbegin(); it != frames->frames.cend(); ++it) {
        const Zr3DMovementData& frame = it.value();
        bytes += QStringLiteral("%1;%2;%3;%4;%5;%6;%7\r\n")
                         .arg(QString::number(it.key()), number(frame.position.x()),
                              number(frame.position.y()), number(frame.position.z()),
                              number(frame.rotation.z()), number(frame.rotation.x()),
                              number(frame.rotation.y()))
                         .toLocal8Bit();
    }
    // Written aside and renamed into place: a failed export keeps the old file.
    ZrSaveFile file(filePath);
    if (!file.open()) {
        error = QStringLiteral("Couldn't open CSV file: '%1' for write! %2")
                    .arg(filePath, file.errorString());
        return false;
    }
    if (!file.write(bytes) || !file.commit()) {
        error = QStringLiteral("Couldn't write CSV file: '%1'! %2")
                    .arg(filePath, file.errorString());
        return false;
    }
    return true;
}

Zr3DMotionStorage* Zr3DMotionStorage::glb_pInstance = nullptr;

Zr3DMotionStorage::Zr3DMotionStorage(const QString& name, QObject* parent)
    : QObject(parent), ZrObject(name)
{
}

// Pointers handed out by movement end here, as the storage owns the movements.
Zr3DMotionStorage::~Zr3DMotionStorage()
{
    qDeleteAll(m_movements);
}

// Made exactly once, whatever threads ask first; no thread sees it before
// its type is registered. Kept on the application's thread.
Zr3DMotionStorage* Zr3DMotionStorage::globalInstance()
{
    static ZrMadeOnce<Zr3DMotionStorage> made;
    return &made.get([] {
        glb_pInstance =
            new (std::nothrow) Zr3DMotionStorage(QStringLiteral("Zr3DMotionStorageGlobal"));
        if (!glb_pInstance)
            qFatal("Couldn't allocate global 3D motion storage instance!");
        ZrMainThread::adopt(glb_pInstance);
        ZrFileLoader* loader = ZrFileLoader::globalInstance();
        loader->registerLoaderType(kMovementType, &Zr3DMovement::loaderForZrMovementTXT);
        loader->registerReleaserType(kMovementType, &Zr3DMovement::releaserForZrMovementTXT);
        return glb_pInstance;
    });
}

bool Zr3DMotionStorage::addMovementFromTXT(const QString& movementFilePath,
                                           const bool& isPosition, const int& timeResolution,
                                           const double& posGridRes, const double& rotGridRes)
{
    return addMovementsFromTXT({movementFilePath}, isPosition, timeResolution, posGridRes,
                               rotGridRes);
}

// Loads the files in one batch and then takes the results one by one. A file that fails is logged
// and skipped, and the result is true even then, so callers must ask movement whether a path is
// there.
bool Zr3DMotionStorage::addMovementsFromTXT(const QList<QString>& movementFilesPath,
                                            const bool& isPosition, const int& timeResolution,
                                            const double& posGridRes, const double& rotGridRes)
{
    const int defaultResolution = ZrTimeline::globalInstance()->resolution();
    QMap<QString, QVariant> params;
    params.insert(QStringLiteral("ISPOSITION"), isPosition);
    // A step of 0 stands for the timeline's own resolution.
    params.insert(QStringLiteral("TIMERESOLUTION"),
                  timeResolution != 0 ? timeResolution : defaultResolution);
    params.insert(QStringLiteral("POSGRIDRES"), posGridRes);
    params.insert(QStringLiteral("ROTGRIDRES"), rotGridRes);

    ZrFileLoader* loader = ZrFileLoader::globalInstance();
    loader->load(movementFilesPath, kMovementType, params);
    for (const QString& path : movementFilesPath) {
        // A path queued before as another type holds an object of that type.
        const auto* frames = loadedFileData<ZrMovementFrames>(path, kMovementType, true);
        if (!frames) {
            _writeLog(tr("Couldn't load movement file: '%1'!").arg(path), QtCriticalMsg,
                      ZR_SOURCE_POS);
            continue;
        }
        // baseName drops the folder and all from the first dot on: a/walk.v2.txt becomes WALK, and
        // b/walk.txt would share that key.
        const QString key = QFileInfo(path).baseName().toUpper();
        // Saves making a movement for a name already taken. movement lets the lock go on return,
        // so the check is repeated below before the insert.
        if (movement(key))
            continue;
        std::unique_ptr<Zr3DMovement> made(new (std::nothrow) Zr3DMovement());
        if (!made) {
            _writeLog(tr("Couldn't allocate 3D movement instance for: '%1'!").arg(path),
                      QtCriticalMsg, ZR_SOURCE_POS);
            continue;
        }
        // The const_cast only serves setData's untyped parameter; setData reads the frames and
        // does not change them.
        if (!made->setData(const_cast<ZrMovementFrames*>(frames))) {
            _writeLog(tr("Couldn't set 3D movement data for: '%1'!").arg(path), QtCriticalMsg,
                      ZR_SOURCE_POS);
            continue;
        }
        // Another call may have added the name meanwhile: the first stays,
        // and the one made here goes once the lock is let go.
        QMutexLocker locker(&m_locker);
        if (!m_movements.contains(key))
            m_movements.insert(key, made.release());
    }
    return true;
}

// Ignores case and gives null for an unknown name. The lock covers only the lookup; the movement
// stays owned by the storage.
Zr3DMovement* Zr3DMotionStorage::movement(const QString& movementId)
{
    const QString key = movementId.toUpper();
    QMutexLocker locker(&m_locker);
    return m_movements.value(key, nullptr);
}

// Places the object on the path for the timeline's current time. An unknown name leaves the object
// as it was.
void Zr3DMotionStorage::evaluate(const QString& movementId, Zr3DObject& object,
                                 const qint64& startTime, const bool& loop)
{
    const Zr3DMovement* path = movement(movementId);
    if (!path)
        return;
    const qint64 now = ZrTimeline::globalInstance()->exactTime();
    // A path of no length has no phase to loop over.
    if (loop && path->maxTime() == 0)
        return;
    // When looping, the phase comes from the timeline itself, so objects on the same path move in
    // step: at 1250 on a path of 500 it is 250. Otherwise time counts from startTime; before it
    // the value is negative and stateByTime holds the first frame, and past the end the last.
    const qint64 pathTime = loop ? now % path->maxTime() : now - startTime;
    Zr3DMovementData state;
    if (!path->stateByTime(pathTime, state))
        return;
    object.setPosition(state.position);
    object.setRotation(state.rotation);
}

} // namespace Zr
