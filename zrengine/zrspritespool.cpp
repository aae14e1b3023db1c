/*
 * Owns sprite characters by name and converts them to and from sheets or frame lists. m_characters
 * holds the sprites in order of addition, and m_index maps each name to its list position; both
 * change together under m_lock. Imports run through _import(), which checks the descriptor, adds
 * the character, lets a callback add the frames and removes the character again on failure.
 * Exports look the character up and rebuild the descriptor, the frame list or the sheet from its
 * movements. Pointers handed out stay owned by the pool and end when the character is replaced,
 * removed or cleared.
 */
#include "zrspritespool.h"

#include "zrimageext.h"
#include "zrloggedlocker.h"
#include "zrmadeonce.h"
#include "zrmainthread.h"
#include "zrsprite.h"

#include <QImageReader>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>
#include <new>
#include <utility>

namespace Zr {

namespace {

// Copies the part of source that falls inside destination, placed at (x, y); both ARGB32.
// Positions are 64-bit: the frame sizes of a descriptor can add up beyond int.
void blit(QImage& destination, qint64 x, qint64 y, const QImage& source)
{
    // Clips the source rectangle to the destination; an x of -64 with an 80 pixel wide source and
    // a 32 pixel wide destination gives columns 0 to 15.
    const qint64 left = std::max<qint64>(0, x);
    const qint64 top = std::max<qint64>(0, y);
    const qint64 right = std::min<qint64>(destination.width(), x + source.width());
    const qint64 bottom = std::min<qint64>(destination.height(), y + source.height());
    // No overlap; without this the size_t conversion below would turn a negative width into a huge
    // one.
    if (left >= right || top >= bottom)
        return;
    // Rows are copied as raw 32-bit pixels, one at a time because the two images may have
    // different line lengths.
    const size_t rowBytes = size_t(right - left) * sizeof(QRgb);
    for (qint64 row = top; row < bottom; ++row) {
        const auto* from = reinterpret_cast<const QRgb*>(source.constScanLine(int(row - y)))
                         + (left - x);
        auto* to = reinterpret_cast<QRgb*>(destination.scanLine(int(row))) + left;
        std::memcpy(to, from, rowBytes);
    }
}

// A frame cell of the sheet; the part of the cell outside the sheet stays fully transparent.
QImage cutFrame(const QImage& sheet, qint64 x, qint64 y, int width, int height)
{
    QImage frame(width, height, QImage::Format_ARGB32);
    // QImage is null for a width or height below 1 or when memory cannot be had.
    if (frame.isNull())
        return frame;
    frame.fill(Qt::transparent);
    blit(frame, -x, -y, sheet);
    return frame;
}

// A sheet descriptor is outside input: a huge frame count must not exhaust memory.
void checkFrameBudget(const ZrSpriteDesc& desc)
{
    // Doubles, because the product of three int values can exceed 64 bits; 4 frames of 32 x 32
    // count as 4096 pixels.
    double frames = 0;
    double pixels = 0;
    for (const ZrSpriteDescMov& mov : desc.movements()) {
        // Negative numbers count as zero, so that they cannot offset the total of other movements.
        const double count = qMax(mov.count(), 0);
        frames += count;
        pixels += count * qMax(mov.width(), 0) * qMax(mov.height(), 0);
    }
    if (frames > ZrSpritesPool::maxImportFrames || pixels > ZrSpritesPool::maxImportPixels)
        throw QStringLiteral("Sprite descriptor asks for too many frames! At most %1 frames and "
                             "%2 pixels are allowed.")
            .arg(QString::number(ZrSpritesPool::maxImportFrames),
                 QString::number(ZrSpritesPool::maxImportPixels));
}

} // namespace

ZrSpritesPool* ZrSpritesPool::glb_pInstance = nullptr;

ZrSpritesPool::ZrSpritesPool(const QString& name, QObject* parent)
    : QObject(parent)
    , ZrObject(name)
{
}

ZrSpritesPool::~ZrSpritesPool()
{
    clearCharacters();
}

// Made exactly once, whatever threads ask first, and kept on the
// application's thread.
ZrSpritesPool* ZrSpritesPool::globalInstance()
{
    static ZrMadeOnce<ZrSpritesPool> made;
    return &made.get([] {
        glb_pInstance = new (std::nothrow) ZrSpritesPool(QStringLiteral("ZrSpritesPoolGlobal"));
        if (!glb_pInstance)
            qFatal("Couldn't allocate global sprites pool instance!");
        ZrMainThread::adopt(glb_pInstance);
        return glb_pInstance;
    });
}

// Does not lock: callers hold m_lock already. Returns m_characters.end() for an unknown name. The
// index stores list iterators, so it relies on them staying valid while other characters are added
// or removed.
ZrSpritesPool::CharacterList::iterator ZrSpritesPool::_find(const QString& name)
{
    const auto found = m_index.constFind(name);
    return found != m_index.constEnd() ? found.value() : m_characters.end();
}

// Turns a missing character into a last error on this pool, even when the lookup goes to another
// pool, as in cloneFrom().
const ZrSprite* ZrSpritesPool::_characterOf(ZrSpritesPool& pool, const QString& name)
{
    const ZrSprite* sprite = pool.character(name);
    if (!sprite)
        _setLastError(QStringLiteral("Couldn't get character: '%1' from Sprite pool!").arg(name),
                      ZR_SOURCE_POS);
    return sprite;
}

// With replace set, an existing character gives way to a new empty one and is destroyed, so
// pointers to it are invalid afterwards.
ZrSprite* ZrSpritesPool::addCharacter(const QString& name, const bool& replace)
{
    if (name.isEmpty() || name.contains(QLatin1Char(';'))) {
        _setLastError(QStringLiteral("Invalid character name: '%1'! Character name must contains "
                                     "least one character except smicolon.")
                          .arg(name),
                      ZR_SOURCE_POS);
        return nullptr;
    }
    // The name becomes an XML element name and a file name.
    if (!ZrSprite::isValidName(name)) {
        _setLastError(QStringLiteral("Invalid character name: '%1'! Character name must %2.")
                          .arg(name, ZrSprite::nameRule()),
                      ZR_SOURCE_POS);
        return nullptr;
    }

    // Declared before the locker, so destroyed once the lock is let go: slots
    // on a character's destroyed() are the caller's code.
    std::unique_ptr<ZrSprite> replaced;
    ZrLoggedLocker locker(&m_lock);
    const auto found = _find(name);
    if (found != m_characters.end() && !replace) {
        _setLastError(QStringLiteral("Sprite charater name: '%1' already exists!").arg(name),
                      ZR_SOURCE_POS);
        return nullptr;
    }

    std::unique_ptr<ZrSprite> sprite(new (std::nothrow) ZrSprite(name));
    if (!sprite) {
        _setLastError(QStringLiteral("Couldn't allocate ZrSprite instance for '%1'!").arg(name),
                      ZR_SOURCE_POS);
        return nullptr;
    }
    sprite->setLogger(logger());

    ZrSprite* result = sprite.get();
    if (found != m_characters.end()) {
        // The new sprite takes over the same list position, so the iterator in m_index stays right
        // and the order of names does not change.
        replaced = std::exchange(*found, std::move(sprite));
    } else {
        m_characters.push_back(std::move(sprite));
        m_index.insert(name, std::prev(m_characters.end()));
    }
    return result;
}

ZrSprite* ZrSpritesPool::character(const QString& name)
{
    ZrLoggedLocker locker(&m_lock);
    const auto found = _find(name);
    return found != m_characters.end() ? found->get() : nullptr;
}

QList<QString> ZrSpritesPool::characterNames() const
{
    ZrLoggedLocker locker(&m_lock);
    QList<QString> names;
    names.reserve(qsizetype(m_characters.size()));
    for (const auto& sprite : m_characters)
        names.append(sprite->characterName());
    return names;
}

bool ZrSpritesPool::isExist(const QString& name) const
{
    ZrLoggedLocker locker(&m_lock);
    return m_index.contains(name);
}

void ZrSpritesPool::removeCharacter(const QString& name)
{
    // Destroyed once the lock is let go.
    std::unique_ptr<ZrSprite> removed;
    ZrLoggedLocker locker(&m_lock);
    const auto found = _find(name);
    if (found == m_characters.end()) {
        _writeLog(QStringLiteral("Sprite charater name: '%1' does not exist!").arg(name),
                  QtWarningMsg, ZR_SOURCE_POS);
        return;
    }
    // The index entry goes first, since its iterator is invalid after the erase.
    m_index.remove(name);
    // Moved out before the erase, which would otherwise destroy the sprite while the lock is held.
    removed = std::move(*found);
    m_characters.erase(found);
}

void ZrSpritesPool::clearCharacters()
{
    // Destroyed once the lock is let go.
    CharacterList cleared;
    ZrLoggedLocker locker(&m_lock);
    m_index.clear();
    cleared.swap(m_characters);
}

bool ZrSpritesPool::cloneFrom(ZrSpritesPool* other)
{
    // Has to come before clearCharacters(), which would empty the source when both pools are the
    // same.
    if (other == this)
        return true;
    if (!other) {
        _setLastError(QStringLiteral("Couldn't clone Sprite pool from a null pool!"), ZR_SOURCE_POS);
        return false;
    }

    clearCharacters();
    bool result = true;
    // Names are taken first and each character is then looked up on its own, so the two pools'
    // locks are never held together and two pools cloning each other cannot deadlock on them.
    const QList<QString> names = other->characterNames();
    for (const QString& name : names) {
        const ZrSprite* source = _characterOf(*other, name);
        // A character removed from the source in the meantime makes the result false, but the
        // others are still copied.
        if (!source) {
            result = false;
            continue;
        }
        std::unique_ptr<ZrSprite> copy(new (std::nothrow) ZrSprite(*source));
        if (!copy) {
            _setLastError(QStringLiteral("Couldn't allocate ZrSprite instance for Sprite: '%1'!")
                              .arg(name),
                          ZR_SOURCE_POS);
            result = false;
            continue;
        }
        ZrLoggedLocker locker(&m_lock);
        m_characters.push_back(std::move(copy));
        m_index.insert(name, std::prev(m_characters.end()));
    }
    return result;
}

// Checks everything it can before touching the pool and throws a QString on refusal. name is a
// reference so that the descriptor's default name also reaches _import() for its messages and
// clean-up.
ZrSprite* ZrSpritesPool::_startImport(const ZrSpriteDesc& desc, QString& name)
{
    if (!desc.isValid())
        throw QStringLiteral("Invalid sprite descriptor!");
    if (name.isEmpty())
        name = desc.chracterName();
    // Refuse bad movement names (they become XML element names) and frame counts
    // beyond memory before the pool changes, so a character being replaced survives.
    for (const ZrSpriteDescMov& mov : desc.m_movements) {
        if (!ZrSprite::isValidName(mov.m_movementName))
            throw QStringLiteral("Invalid movement name: '%1'! Movement name must %2.")
                .arg(mov.m_movementName, ZrSprite::nameRule());
    }
    checkFrameBudget(desc);

    // An existing character of this name is replaced here; from now on a failure can no longer
    // bring it back.
    ZrSprite* sprite = addCharacter(name, true);
    if (!sprite)
        throw QStringLiteral("Couldn't add charater: '%1' to Sprite pool!").arg(name);
    // Set before any frame is added, so every frame gets the descriptor's transparency.
    sprite->setTransparentColor(desc.m_transparentColor);
    return sprite;
}

bool ZrSpritesPool::_import(const ZrSpriteDesc& desc, QString name,
                            const std::function<void(ZrSprite&)>& addFrames)
{
    // Separates the two kinds of failure: before the character is added there is nothing to undo,
    // after it the new character must be removed.
    bool added = false;
    try {
        ZrSprite* sprite = _startImport(desc, name);
        added = true;
        addFrames(*sprite);
        return true;
    } catch (const QString& message) {
        _setLastError(message, ZR_SOURCE_POS);
    } catch (const std::bad_alloc&) {
        _setLastError(QStringLiteral("Couldn't allocate the frames of Sprite: '%1'!").arg(name),
                      ZR_SOURCE_POS);
    }
    // Neither the half-built character nor the one it replaced stays.
    if (added)
        removeCharacter(name);
    return false;
}

// Reads the sheet as one row per movement. With walk as 4 frames of 32 x 32 followed by jump as 2
// frames of 48 x 48, walk is cut at x 0, 32, 64 and 96 with y 0, and jump at x 0 and 48 with y 32.
bool ZrSpritesPool::importSprite(const ZrSpriteDesc& desc, const QImage& sheet, QString name)
{
    return _import(desc, name, [&desc, &sheet](ZrSprite& sprite) {
        // blit() copies raw ARGB32 pixels, so any other format has to be converted first.
        const QImage source = sheet.convertToFormat(QImage::Format_ARGB32);
        qint64 y = 0;
        for (const ZrSpriteDescMov& mov : desc.m_movements) {
            qint64 x = 0;
            for (int k = 0; k < mov.m_count; ++k, x += mov.m_width)
                sprite.addMovementFrame(
                        mov.m_movementName,
                        cutFrame(source, x, y, mov.m_width, mov.m_height));
            y += mov.m_height;
        }
    });
}

bool ZrSpritesPool::importSprite(const ZrSpriteDesc& desc, const QList<QImage>& frames,
                                 QString name)
{
    return _import(desc, name, [&desc, &frames](ZrSprite& sprite) {
        // Runs on across movements: the list holds all frames of the first movement, then those of
        // the second.
        qsizetype i = 0;
        for (const ZrSpriteDescMov& mov : desc.m_movements) {
            for (int k = 0; k < mov.m_count; ++k, ++i) {
                // Too few images stop the import; images left over at the end are ignored.
                if (i >= frames.size())
                    throw QStringLiteral("There is not enough frame image!");
                const QImage& frame = frames.at(i);
                if (frame.width() != mov.m_width || frame.height() != mov.m_height)
                    throw QStringLiteral("Frame image(%1) size: %2x%3 not match with descriptor "
                                         "size %4x%5!")
                        .arg(QString::number(i), QString::number(frame.width()),
                             QString::number(frame.height()), QString::number(mov.m_width),
                             QString::number(mov.m_height));
                sprite.addMovementFrame(mov.m_movementName, frame);
            }
        }
    });
}

ZrSpriteDesc ZrSpritesPool::exportSpriteDescriptor(const QString& name)
{
    ZrSpriteDesc desc;
    const ZrSprite* sprite = _characterOf(*this, name);
    if (!sprite)
        return desc;

    desc.m_characterName = name;
    desc.m_transparentColor = sprite->m_transparentColor;
    for (const QString& movementName : sprite->m_movementNames) {
        const QList<QImage> frames = sprite->m_frames.value(movementName);
        // A movement without frames has no size to report, so it is left out, as in the exported
        // sheet.
        if (frames.isEmpty())
            continue;
        ZrSpriteDescMov mov;
        mov.m_movementName = movementName;
        mov.m_width = frames.first().width();
        mov.m_height = frames.first().height();
        mov.m_count = int(frames.size());
        desc.m_movements.append(mov);
    }
    desc.m_valid = true;
    return desc;
}

// Frames follow in the same movement order as in exportSpriteDescriptor(), so the two results fit
// the list form of importSprite() when the frames within each movement are of equal size.
bool ZrSpritesPool::exportSprite(const QString& name, QList<QImage>& frames)
{
    frames.clear();
    const ZrSprite* sprite = _characterOf(*this, name);
    if (!sprite)
        return false;
    for (const QString& movementName : sprite->m_movementNames)
        frames.append(sprite->m_frames.value(movementName));
    return true;
}

bool ZrSpritesPool::exportSprite(const QString& name, QImage& sheet)
{
    // Cleared first, so that a failed export leaves a null image and not the caller's old one.
    sheet = QImage(0, 0, QImage::Format_ARGB32);
    const ZrSprite* sprite = _characterOf(*this, name);
    if (!sprite)
        return false;

    // One row per movement, each as wide as its frames side by side. The sheet
    // is sized once: growing it row by row copied it once per movement.
    qint64 width = 0;
    qint64 height = 0;
    for (const QString& movementName : sprite->m_movementNames) {
        const QList<QImage> frames = sprite->m_frames.value(movementName);
        if (frames.isEmpty())
            continue;
        // For rows of 4 frames at 32 x 32 and 2 at 48 x 48 the sheet is max(128, 96) = 128 wide
        // and 32 + 48 = 80 high.
        width = std::max(width, qint64(frames.first().width()) * frames.size());
        height += frames.first().height();
    }
    // Nothing to draw is not an error: the sheet stays null.
    if (width == 0 || height == 0)
        return true;

    // A sheet is saved as an image file to be read back: it must stay within what
    // Qt's image readers take (in MiB, 0 for no limit).
    const qint64 limit = QImageReader::allocationLimit();
    const bool fits = width <= std::numeric_limits<int>::max()
                      && height <= std::numeric_limits<int>::max()
                      && (limit <= 0 || width * height * 4 <= limit * 1024 * 1024);
    QImage result;
    if (fits)
        result = QImage(int(width), int(height), QImage::Format_ARGB32);
    // Also covers the case where fits is false, since result is then never allocated.
    if (result.isNull()) {
        _setLastError(QStringLiteral("Couldn't allocate sprite sheet %1x%2 for Sprite: '%3'!")
                          .arg(QString::number(width), QString::number(height), name),
                      ZR_SOURCE_POS);
        return false;
    }

    const QColor transparent = sprite->m_transparentColor;
    QColor background = transparent;
    background.setAlpha(255);
    // Cells no frame covers read back as transparent, never as stale memory.
    result.fill(background);
    qint64 y = 0;
    for (const QString& movementName : sprite->m_movementNames) {
        const QList<QImage> frames = sprite->m_frames.value(movementName);
        if (frames.isEmpty())
            continue;
        qint64 x = 0;
        for (const QImage& frame : frames) {
            blit(result, x, y, ZrImageExt::disableTransparency(frame, transparent));
            // Columns step by the first frame's width, the same spacing the import uses when it
            // cuts the sheet.
            x += frames.first().width();
        }
        y += frames.first().height();
    }
    sheet = result;
    return true;
}

} // namespace Zr
