#include "modfile.h"

#include "zr8bittvc.h"
#include "zr8bittvccolor16.h"
#include "zrspritedesc.h"
#include "zrspritespool.h"
#include "zrsavefileset.h"
#include "zrutils.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <vector>

namespace {

// File names come from character names: a name must not lead the files out
// of the folder the caller chose.
bool isInFolder(const QString& path, const QString& folder)
{
    return QDir::cleanPath(QFileInfo(path).absolutePath())
           == QDir::cleanPath(QDir(folder).absolutePath());
}

// A sprite file that could not be written or read, with the reason that the
// file utility gave for it.
struct SpriteFileFailure
{
    QString message;
    QString cause;
};

// The character's files, named after it in upper case: names that differ
// only in case share them.
QString fileBaseOf(const QString& character)
{
    return character.toUpper();
}

// A sprite file holds one frame size a movement, its first frame's.
QString frameSizeProblem(const Zr::ZrSpriteDesc& desc, const QList<QImage>& frames)
{
    qsizetype at = 0;
    for (const Zr::ZrSpriteDescMov& movement : desc.movements()) {
        for (int frame = 1; frame <= movement.count(); ++frame, ++at) {
            const QSize size = frames.at(at).size();
            if (size != QSize(movement.width(), movement.height()))
                return QString("Frame %1 of its movement '%2' is %3x%4, its first %5x%6: a sprite "
                               "file holds one frame size a movement.")
                    .arg(QString::number(frame), movement.movementName(),
                         QString::number(size.width()), QString::number(size.height()),
                         QString::number(movement.width()), QString::number(movement.height()));
        }
    }
    return QString();
}

// The descriptor's frames, colour and mask plane each, must make up the binary
// exactly; a descriptor asking for more than a binary holds would be allocated
// before anything noticed.
QString binarySizeProblem(const Zr::ZrSpriteDesc& desc, qint64 size)
{
    qint64 frames = 0;
    qint64 declared = 0;
    for (const Zr::ZrSpriteDescMov& movement : desc.movements()) {
        if (movement.count() < 1 || movement.width() < 1 || movement.height() < 1)
            return QString("Its movement '%1' claims %2 frames of %3x%4.")
                .arg(movement.movementName(), QString::number(movement.count()),
                     QString::number(movement.width()), QString::number(movement.height()));
        const qint64 planeBytes = (qint64(movement.width()) + 1) / 2 * movement.height();
        frames += movement.count();
        if (frames > Zr::ZrSpritesPool::maxImportFrames)
            return QString("Its descriptor declares more than %1 frames.")
                .arg(QString::number(Zr::ZrSpritesPool::maxImportFrames));
        declared += movement.count() * planeBytes * 2;
        if (declared > size)
            break;
    }
    if (declared == size)
        return QString();
    return QString("Its descriptor declares %1 bytes of frames, the file holds %2.")
        .arg(declared > size ? QString("more than %1").arg(size) : QString::number(declared),
             QString::number(size));
}

// The frames of a sprite binary, cut movement by movement at the sizes its
// descriptor gives; the caller checked that the binary holds them. A clear pixel takes the transparent colour; a drawn one
// its TVC colour, or, where that is the transparent colour, the colour one
// blue step from it, which stays drawn and is written as the same TVC colour.
QList<QImage> framesOfBinary(const QByteArray& bytes, const Zr::ZrSpriteDesc& desc)
{
    const QRgb clear = desc.transparentColor().rgba();
    const QRgb clearRgb = clear & RGB_MASK;
    QList<QImage> frames;
    qsizetype offset = 0;
    for (const Zr::ZrSpriteDescMov& movement : desc.movements()) {
        const qsizetype planeBytes = qsizetype(movement.width() + 1) / 2 * movement.height();
        for (int frame = 0; frame < movement.count(); ++frame, offset += 2 * planeBytes) {
            const QImage colours = Zr::Zr8BitTVCColor16::QImageFromTVC16Bin(
                bytes.mid(offset, planeBytes), movement.width());
            const QImage mask = Zr::Zr8BitTVCColor16::QImageFromTVC16Bin(
                bytes.mid(offset + planeBytes, planeBytes), movement.width());
            QImage image(colours.size(), QImage::Format_ARGB32);
            for (int y = 0; y < image.height(); ++y) {
                const auto* colourLine = reinterpret_cast<const QRgb*>(colours.constScanLine(y));
                const auto* maskLine = reinterpret_cast<const QRgb*>(mask.constScanLine(y));
                auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
                for (int x = 0; x < image.width(); ++x) {
                    const QRgb colour = colourLine[x];
                    line[x] = maskLine[x] == 0xFFFFFFFF     ? clear
                              : (colour & RGB_MASK) == clearRgb ? colour ^ 1
                                                                : colour;
                }
            }
            frames.append(image);
        }
    }
    return frames;
}

// Where a byte of a sprite binary lies, for messages.
QString placeOfByte(const Zr::ZrSpriteDesc& desc, qsizetype at)
{
    for (const Zr::ZrSpriteDescMov& movement : desc.movements()) {
        const qsizetype planeBytes = qsizetype(movement.width() + 1) / 2 * movement.height();
        if (at < movement.count() * 2 * planeBytes) {
            return QString("frame %1 of the movement '%2', %3 plane")
                .arg(QString::number(at / (2 * planeBytes) + 1), movement.movementName(),
                     at % (2 * planeBytes) < planeBytes ? "colour" : "mask");
        }
        at -= movement.count() * 2 * planeBytes;
    }
    return QString();
}

// A descriptor's text as its parser reads it: lines and fields without the
// blanks around them.
QString descriptorText(const QStringList& lines)
{
    QStringList parts;
    for (const QString& line : lines.join(';').split(';', Qt::SkipEmptyParts)) {
        QStringList fields;
        for (const QString& field : line.split(',', Qt::SkipEmptyParts))
            fields.append(field.trimmed());
        parts.append(fields.join(','));
    }
    return parts.join(';');
}

} // namespace

bool CHAModFile::spritesToSPBins(const QString& folder)
{
    Zr::ZrSaveFileSet files;
    return spritesToSPBins(folder, files) && saveFiles(files);
}

// Goes on after a failing character, so that the last error tells of every
// one; the set is then not to be written.
bool CHAModFile::spritesToSPBins(const QString& folder, Zr::ZrSaveFileSet& files)
{
    _resetLastError();
    bool result = true;
    QHash<QString, QString> fileOwners;
    for (const QString& name : Zr::ZrSpritesPool::globalInstance()->characterNames()) {
        try {
            const QString owner = fileOwners.value(fileBaseOf(name));
            if (!owner.isEmpty())
                throw QString("Couldn't export sprite: '%1'! Its files would replace those of "
                              "'%2': names that differ only in case share their files.")
                    .arg(name, owner);
            fileOwners.insert(fileBaseOf(name), name);
            _spriteToFiles(files, folder, name);
        } catch (const QString& error) {
            _setLastError(error, ZR_SOURCE_POS);
            result = false;
        } catch (const SpriteFileFailure& failure) {
            _setLastError(failure.message, ZR_SOURCE_POS);
            _addCause(failure.cause);
            result = false;
        }
    }
    return result;
}

// Writes only what the sprite import takes back as it is written.
void CHAModFile::_spriteToFiles(Zr::ZrSaveFileSet& files, const QString& folder, const QString& name)
{
    Zr::ZrSpritesPool* pool = Zr::ZrSpritesPool::globalInstance();
    const Zr::ZrSpriteDesc desc = pool->exportSpriteDescriptor(name);
    if (!desc.isValid())
        throw QString("Couldn't export sprite: '%1' descriptor!").arg(name);
    // Without frames there is nothing to write nor a frame to size the DB lines by.
    QList<QImage> frames;
    if (!pool->exportSprite(name, frames) || frames.isEmpty())
        throw QString("Couldn't export sprite: '%1' frames!").arg(name);
    const QString sizeProblem = frameSizeProblem(desc, frames);
    if (!sizeProblem.isEmpty())
        throw QString("Couldn't export sprite: '%1'! %2").arg(name, sizeProblem);

    const QString base = QString("%1/%2").arg(folder, fileBaseOf(name));
    const QString binaryPath = base + ".spbin";
    const QString descPath = base + ".spdsc";
    const QString dbPath = base + ".tvcdb";
    for (const QString& path : {binaryPath, descPath, dbPath}) {
        if (!isInFolder(path, folder))
            throw QString("Couldn't export sprite: '%1'! The file: '%2' is outside the folder: "
                          "'%3'!")
                .arg(name, path, folder);
    }

    const QByteArray bytes = Zr::Zr8BitTVCColor16::QImagesToTVC16Sprite(frames, desc.transparentColor());
    Zr::ZrSpritesPool scratch;
    scratch.setLogger(pool->logger());
    SpriteFiles readBack{Zr::ZrSpriteDesc(desc), {}};
    const QString readBackProblem =
        _spriteReadBackProblem(readBack, desc.serialize(), bytes, scratch);
    if (!readBackProblem.isEmpty())
        throw QString("Couldn't export sprite: '%1'! The sprite import would not take its files "
                      "back: %2")
            .arg(name, readBackProblem);

    files.add(binaryPath, bytes,
              QString("Couldn't export '%1' character sprite to binary file: %2").arg(name, binaryPath));
    if (!_addZx7Copy(files, binaryPath, bytes))
        throw QString("Error on ZX7 compress file: '%1'!").arg(binaryPath);
    const QString descFailure =
        QString("Couldn't export '%1' character sprite descriptor to file: %2").arg(name, descPath);
    if (!Zr::ZrUtils::addTxtFile(files, descPath, desc.serialize().split(';').join('\n'), QString(),
                             descFailure))
        throw SpriteFileFailure{descFailure, Zr::ZrUtils::lastError()};
    const QString dbFailure =
        QString("Couldn't export '%1' character sprite to TVC DB file: %2").arg(name, dbPath);
    const int valuesPerLine = frames.first().width() / 2;
    if (!Zr::ZrUtils::addTxtFile(files, dbPath, Zr::Zr8BitTVC::BinToDB(bytes, false, true, valuesPerLine),
                             QString(), dbFailure))
        throw SpriteFileFailure{dbFailure, Zr::ZrUtils::lastError()};
}

// Every sprite is read and imported into a scratch pool first; the global pool
// changes only when the whole folder was read, so a failed import changes
// nothing. Each character comes from the files named after it, once, and
// beside no character of the project whose files they would share.
bool CHAModFile::spritesFromSPBins(const QString& folder)
{
    const ReaderLogScope logScope(*this);
    _resetLastError();
    const QDir dir(folder);
    const QStringList binaries = dir.entryList({"*.spbin"}, QDir::Files, QDir::Unsorted);
    if (binaries.isEmpty()) {
        _setLastError(QString("The directory: '%1' does not contain any .spbin file!").arg(folder),
                      ZR_SOURCE_POS);
        return false;
    }
    Zr::ZrSpritesPool* global = Zr::ZrSpritesPool::globalInstance();
    QHash<QString, QString> fileOwners;
    for (const QString& name : global->characterNames())
        fileOwners.insert(fileBaseOf(name), name);
    Zr::ZrSpritesPool scratch;
    scratch.setLogger(global->logger());
    std::vector<SpriteFiles> sprites;
    QHash<QString, QString> taken;
    try {
        for (const QString& binary : binaries) {
            const QString binaryPath = dir.absoluteFilePath(binary);
            sprites.push_back(_spriteFromFiles(dir.absolutePath(), binaryPath, scratch));
            const QString name = sprites.back().desc.chracterName();
            const QString base = fileBaseOf(name);
            if (taken.contains(base))
                throw QString("Couldn't import sprite: '%1'! Its character '%2' shares its files "
                              "with the character '%3' of another file of the folder.")
                    .arg(binaryPath, name, taken.value(base));
            if (fileOwners.value(base, name) != name)
                throw QString("Couldn't import sprite: '%1'! Its character '%2' would share its "
                              "files with the project's character '%3': names that differ only "
                              "in case share their files.")
                    .arg(binaryPath, name, fileOwners.value(base));
            taken.insert(base, name);
        }
    } catch (const QString& error) {
        _setLastError(error, ZR_SOURCE_POS);
        return false;
    } catch (const SpriteFileFailure& failure) {
        _setLastError(failure.message, ZR_SOURCE_POS);
        _addCause(failure.cause);
        return false;
    }
    // The scratch pool took these very frames, so the global pool takes them too.
    for (const SpriteFiles& sprite : sprites)
        global->importSprite(sprite.desc, sprite.frames, QString());
    return true;
}

CHAModFile::SpriteFiles CHAModFile::_spriteFromFiles(const QString& folder,
                                                     const QString& binaryPath,
                                                     Zr::ZrSpritesPool& scratch)
{
    const QString base = QFileInfo(binaryPath).completeBaseName();
    const QString descPath = QString("%1/%2.spdsc").arg(folder, base);
    QStringList lines;
    if (!Zr::ZrUtils::readTxtFile(descPath, lines, QString()))
        throw SpriteFileFailure {
            QString("Couldn't read sprite descriptor file: '%1'!").arg(descPath),
            Zr::ZrUtils::lastError()
        };
    SpriteFiles sprite;
    sprite.desc.deserialize(lines.join(';'));
    if (!sprite.desc.isValid())
        throw QString("Invalid sprite descriptor file: '%1'! %2")
            .arg(descPath, sprite.desc.lastErrorStr());
    const QString name = sprite.desc.chracterName();
    if (fileBaseOf(name) != base.toUpper())
        throw QString("Couldn't import sprite: '%1'! Its descriptor names the character '%2', "
                      "whose files are %3.spbin and %3.spdsc.")
            .arg(binaryPath, name, fileBaseOf(name));

    QByteArray bytes;
    if (!Zr::ZrUtils::readFile(binaryPath, bytes))
        throw SpriteFileFailure {
            QString("Couldn't read sprite binary file: '%1'!").arg(binaryPath), Zr::ZrUtils::lastError()
        };
    const QString problem = _spriteReadBackProblem(sprite, descriptorText(lines), bytes, scratch);
    if (!problem.isEmpty())
        throw QString("Couldn't import sprite: '%1'! %2").arg(binaryPath, problem);
    return sprite;
}

// Cuts the sprite's frames out of its binary into the scratch pool, and tells
// why its files would not be written back as they are, if they would not.
QString CHAModFile::_spriteReadBackProblem(SpriteFiles& sprite, const QString& descriptor,
                                           const QByteArray& bytes, Zr::ZrSpritesPool& scratch)
{
    const Zr::ZrSpriteDesc& desc = sprite.desc;
    const QString sizeProblem = binarySizeProblem(desc, bytes.size());
    if (!sizeProblem.isEmpty())
        return sizeProblem;
    sprite.frames = framesOfBinary(bytes, desc);
    if (!scratch.importSprite(desc, sprite.frames, QString()))
        return scratch.lastErrorStr();

    const Zr::ZrSpriteDesc taken = scratch.exportSpriteDescriptor(desc.chracterName());
    if (taken.serialize() != descriptor)
        return QString("Its descriptor is taken as '%1', not as written: '%2'.")
            .arg(taken.serialize(), descriptor);
    QList<QImage> frames;
    scratch.exportSprite(desc.chracterName(), frames);
    const QByteArray again =
        Zr::Zr8BitTVCColor16::QImagesToTVC16Sprite(frames, taken.transparentColor());
    // The descriptor read back alike, the sizes are alike too.
    const auto differs = std::mismatch(bytes.cbegin(), bytes.cend(), again.cbegin());
    if (differs.first == bytes.cend())
        return QString();
    const qsizetype at = differs.first - bytes.cbegin();
    return QString("Its byte %1 (%2) is %3, which would be written back as %4.")
        .arg(QString::number(at), placeOfByte(desc, at), QString::number(quint8(*differs.first)),
             QString::number(quint8(*differs.second)));
}
