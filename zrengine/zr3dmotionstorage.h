#ifndef ZR3DMOTIONSTORAGE_H
#define ZR3DMOTIONSTORAGE_H

#include "zrengine_global.h"
#include "zrmovementframes.h"
#include "zrobject.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QVariant>

Q_MOC_INCLUDE("zr3dobject.h")
Q_MOC_INCLUDE("zrrendercollection.h")

namespace Zr {

class Zr3DObject;
class ZrRenderCollection;
class ZrVAOObject;

// One motion path: its state at any time, looked up or interpolated through the
// time index, and its drawing as a line strip. The statics read motion text
// files into frames on the file loader's workers and build the time index.
class ZRENGINE_EXPORT Zr3DMovement : public QObject, public ZrObject
{
    Q_OBJECT
    friend class Zr3DMotionStorage;

public:
    ~Zr3DMovement() override;

    // The time index holds two map entries per timeline slot, about 64 bytes
    // each: a path whose index would take more than the limit is refused.
    static constexpr qint64 indexBytesPerSlot = 128;
    static constexpr qint64 maxIndexBytes = qint64(1) << 30;
    // The step of frames without a time; larger ones are no recording.
    static constexpr int maxTimeResolution = 3600000;

public slots:
    static const QString className() { return QStringLiteral("Zr3DMovement"); }

    const qint64& maxTime() const { return m_frames.maxTime; }
    int framesCount() const { return int(m_frames.frames.size()); }
    bool stateByTime(const qint64& time, Zr3DMovementData& data) const;
    // Needs the window's context current, inside a frame.
    void draw(ZrRenderCollection* rc);

protected:
    // Takes the frames of a loaded record; the record stays with the file loader.
    bool setData(void* data);

    // The type "Zr3DMovementTXT": data becomes a new ZrMovementFrames. Its
    // parameters, each optional, are those of addMovementFromTXT:
    // "ISPOSITION" (bool), "TIMERESOLUTION" (int, the timeline's when absent),
    // "POSGRIDRES" and "ROTGRIDRES" (double).
    static void loaderForZrMovementTXT(const QString& filePath, const QByteArray& content,
                                       const QMap<QString, QVariant>& params, void*& data,
                                       QString& error);
    static bool loadDataFromTXT(const QByteArray& content, ZrMovementFrames* frames,
                                bool& isPosition, const int& timeResolution,
                                const double& posGridRes, const double& rotGridRes,
                                QString& error);
    static bool buildIndicesForFrames(ZrMovementFrames* frames, QString& error);
    static bool frameNoiseFilter(ZrMovementFrames* frames, const int& depth, QString& error);
    static bool exportFramesToCSV(ZrMovementFrames* frames, const QString& filePath,
                                  QString& error);
    static void releaserForZrMovementTXT(void*& data);

private:
    explicit Zr3DMovement(const QString& name = QString(), QObject* parent = nullptr);

    Zr3DMovementData _interpolated(const qint64& time) const;
    bool _buildVAO(ZrRenderCollection* rc);

    ZrMovementFrames m_frames;
    ZrVAOObject* m_pVAO = nullptr;
};

// The process-wide table of motion paths, keyed by the upper-cased base name of
// the file each came from, that moves objects along them by the timeline's clock.
class ZRENGINE_EXPORT Zr3DMotionStorage : public QObject, public ZrObject
{
    Q_OBJECT

public:
    ~Zr3DMotionStorage() override;

public slots:
    static const QString className() { return QStringLiteral("Zr3DMotionStorage"); }
    // The first call must come from the main thread.
    static Zr3DMotionStorage* globalInstance();

    // The file's values are accelerations unless isPosition is true; its Y and
    // Z are swapped on the way in.
    bool addMovementFromTXT(const QString& movementFilePath, const bool& isPosition = false,
                            const int& timeResolution = 0, const double& posGridRes = 0.0,
                            const double& rotGridRes = 0.0);
    // Blocks until every listed file has ended loading; the first file of a name wins.
    bool addMovementsFromTXT(const QList<QString>& movementFilesPath,
                             const bool& isPosition = false, const int& timeResolution = 0,
                             const double& posGridRes = 0.0, const double& rotGridRes = 0.0);
    Zr3DMovement* movement(const QString& movementId);
    // A looping path runs on the timeline's clock: startTime counts only
    // without loop.
    void evaluate(const QString& movementId, Zr3DObject& object, const qint64& startTime,
                  const bool& loop = true);

private:
    explicit Zr3DMotionStorage(const QString& name = QString(), QObject* parent = nullptr);

    QMutex m_locker;
    // Owned; never removed while the storage lives.
    QHash<QString, Zr3DMovement*> m_movements;

    static Zr3DMotionStorage* glb_pInstance;
};

} // namespace Zr

#endif
