/*
 * Keeps the frames of a sprite per movement name and plays one selected movement back and forth.
 * addMovementFrame() fills the lists, selectMovement() records the chosen name and its last frame
 * index, and the stepping functions move the current index and return the image through frame().
 * Selecting leaves the index at -1, before the first frame, so a stepping call must come before
 * currentFrame(). Failed lookups report an error and return a reference to an empty member instead
 * of throwing.
 */
#include "zrsprite.h"

#include "zrimageext.h"

namespace Zr {

namespace {

// QChar::isLetter() would also accept letters such as 'é', which the name rule excludes.
bool isAsciiLetter(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
        || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

bool isAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

} // namespace

ZrSprite::ZrSprite(const QString& characterName, const QString& name, QObject* parent)
    : QObject(parent)
    , ZrObject(name)
    , m_characterName(characterName)
{
}

// The logger is not copied: the copy writes to the global logger.
ZrSprite::ZrSprite(const ZrSprite& other)
    : QObject(other.parent())
    , ZrObject(other.objectName())
    , m_characterName(other.m_characterName)
    , m_transparentColor(other.m_transparentColor)
    , m_movementNames(other.m_movementNames)
    , m_frames(other.m_frames)
    , m_selectedMovement(other.m_selectedMovement)
    , m_currentFrameIdx(other.m_currentFrameIdx)
    , m_lastFrameIdx(other.m_lastFrameIdx)
    , m_emptyFrameList(other.m_emptyFrameList)
    , m_emptyImage(other.m_emptyImage)
{
}

// For example, "walk-2" passes, while "2walk" and "-walk" fail on their first character and "walk
// 2" fails on the space.
bool ZrSprite::isValidName(const QString& name)
{
    if (name.isEmpty())
        return false;
    const QChar first = name.front();
    if (!isAsciiLetter(first) && first != QLatin1Char('_'))
        return false;
    for (const QChar c : name) {
        if (!isAsciiLetter(c) && !isAsciiDigit(c) && c != QLatin1Char('_')
            && c != QLatin1Char('-') && c != QLatin1Char('.'))
            return false;
    }
    return true;
}

QString ZrSprite::nameRule()
{
    return QStringLiteral("start with a letter or '_' and contain only letters, digits, '_', "
                          "'-' or '.'");
}

int ZrSprite::addMovementFrame(const QString& movement, const QImage& frame)
{
    if (!m_frames.contains(movement)) {
        // QHash keeps no order, so this list records the order in which movements were first
        // added.
        m_movementNames.append(movement);
        m_frames.insert(movement, QList<QImage>());
    }
    QList<QImage>& frames = m_frames[movement];
    // The size before the append is the zero-based index of the new frame.
    const int index = int(frames.size());
    // Converted once here, so stepping and drawing never copy a frame.
    frames.append(ZrImageExt::convertToTransparent(frame, m_transparentColor,
                                                   m_transparentColor.alpha()));
    return index;
}

bool ZrSprite::selectMovement(const QString& movement)
{
    const auto it = m_frames.constFind(movement);
    if (it != m_frames.constEnd() && !it->isEmpty()) {
        // One before the first frame, so that the first nextFrame() returns frame 0.
        m_currentFrameIdx = -1;
        // Taken once at selection: frames added later are stepped through only after selecting the
        // movement again.
        m_lastFrameIdx = int(it->size()) - 1;
        m_selectedMovement = movement;
        return true;
    }
    if (it != m_frames.constEnd())
        _setLastError(QStringLiteral("Sprite movement: '%1' does not contain any frame! Use the "
                                     "addMovementFrame() function to add frames.")
                          .arg(movement),
                      ZR_SOURCE_POS);
    else
        _setLastError(QStringLiteral("Sprite movement: '%1' does not exist!").arg(movement),
                      ZR_SOURCE_POS);
    // The earlier movement name stays, but isValidMovement() turns false.
    m_currentFrameIdx = -1;
    m_lastFrameIdx = -1;
    return false;
}

QList<QImage>& ZrSprite::movement(const QString& movement)
{
    const auto it = m_frames.find(movement);
    if (it != m_frames.end())
        return *it;
    _setLastError(QStringLiteral("Sprite movement: '%1' does not exist!").arg(movement),
                  ZR_SOURCE_POS);
    return m_emptyFrameList;
}

// An empty movement means the selected one and a negative index the current one, so
// frame(QString(), -1) gives the same image as currentFrame().
QImage& ZrSprite::frame(QString movement, int index)
{
    if (movement.isEmpty())
        movement = m_selectedMovement;
    if (index < 0)
        index = m_currentFrameIdx;

    const auto it = m_frames.find(movement);
    if (it == m_frames.end()) {
        _setLastError(QStringLiteral("Sprite movement: '%1' does not exist! Select a valid movement "
                                     "with selectMovement() function. Possible movements: '%2' ")
                          .arg(movement, m_movementNames.join(QLatin1Char(','))),
                      ZR_SOURCE_POS);
        return m_emptyImage;
    }
    if (index >= 0 && index < it->size())
        return (*it)[index];

    _setLastError(QStringLiteral("Invalid frame index: %1 in movement: '%2'! Possible indexs: 0 - %3.")
                      .arg(QString::number(index), movement, QString::number(it->size() - 1)),
                  ZR_SOURCE_POS);
    return m_emptyImage;
}

QImage& ZrSprite::currentFrame()
{
    return frame(m_selectedMovement, m_currentFrameIdx);
}

QImage& ZrSprite::firstFrame()
{
    m_currentFrameIdx = 0;
    return frame(m_selectedMovement, m_currentFrameIdx);
}

QImage& ZrSprite::lastFrame()
{
    m_currentFrameIdx = m_lastFrameIdx;
    return frame(m_selectedMovement, m_currentFrameIdx);
}

QImage& ZrSprite::nextFrame()
{
    // With a last index of 3 the sequence runs 2, 3, 0. Right after selection -1 becomes 0.
    if (++m_currentFrameIdx > m_lastFrameIdx)
        m_currentFrameIdx = 0;
    return frame(m_selectedMovement, m_currentFrameIdx);
}

QImage& ZrSprite::previousFrame()
{
    // Going back from 0 wraps to the last frame, and so does the first step after selection, where
    // -1 becomes -2.
    if (--m_currentFrameIdx < 0)
        m_currentFrameIdx = m_lastFrameIdx;
    return frame(m_selectedMovement, m_currentFrameIdx);
}

} // namespace Zr
