#ifndef ZRSPRITE_H
#define ZRSPRITE_H

#include "zrengine_global.h"
#include "zrobject.h"

#include <QColor>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>

namespace Zr {

// One sprite character: named movements of frames sharing one transparent colour,
// with a selected movement and a current frame for stepping through an animation.
// Characters are made and owned by a ZrSpritesPool.
class ZRENGINE_EXPORT ZrSprite : public QObject, public ZrObject
{
    Q_OBJECT
    friend class ZrSpritesPool;

public:
    ZrSprite(const ZrSprite& other);
    ZrSprite& operator=(const ZrSprite&) = delete;

    static QString className() { return QStringLiteral("ZrSprite"); }

    // Character, movement and sound names become XML element and file names: ASCII letters,
    // digits, '_', '-' and '.', starting with a letter or '_'.
    static bool isValidName(const QString& name);
    // The rule above in words, for messages: "... name must <rule>."
    static QString nameRule();

    QString characterName() const { return m_characterName; }
    QColor transparentColor() const { return m_transparentColor; }
    QList<QString> movementNames() const { return m_movementNames; }
    QString selectedMovement() const { return m_selectedMovement; }
    int currentFrameIdx() const { return m_currentFrameIdx; }
    int lastFrameIdx() const { return m_lastFrameIdx; }
    bool isFirstFrame() const { return m_currentFrameIdx == 0; }
    bool isLastFrame() const { return m_currentFrameIdx == m_lastFrameIdx; }
    bool isValidMovement() const { return m_lastFrameIdx >= 0; }

    // Only frames added afterwards use the new colour.
    void setTransparentColor(const QColor& color) { m_transparentColor = color; }
    int addMovementFrame(const QString& movement, const QImage& frame);

    bool selectMovement(const QString& movement);

    // References into the character; on failure the shared empty members, to be read only.
    QList<QImage>& movement(const QString& movement);
    QImage& frame(QString movement, int index);
    QImage& currentFrame();
    QImage& firstFrame();
    QImage& lastFrame();
    QImage& nextFrame();
    QImage& previousFrame();

protected:
    explicit ZrSprite(const QString& characterName, const QString& name = QString(),
                      QObject* parent = nullptr);

private:
    QString m_characterName;
    QColor m_transparentColor = QColor(255, 255, 255, 0);
    QList<QString> m_movementNames;
    QHash<QString, QList<QImage>> m_frames;
    QString m_selectedMovement;
    int m_currentFrameIdx = -1;
    int m_lastFrameIdx = -1;
    QList<QImage> m_emptyFrameList;
    QImage m_emptyImage;
};

} // namespace Zr

#endif
