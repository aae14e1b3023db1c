#include "modfile.h"

#include "zr8bittvc.h"
#include "zr8bittvccolor16.h"
#include "zrspritedesc.h"
#include "zrspritespool.h"
#include "zrsavefileset.h"
#include "zrutils.h"

#include <QDir>
#include <QFileInfo>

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
    for (const QString& name : Zr::ZrSpritesPool::globalInstance()->characterNames()) {
        try {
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

    const QString base = QString("%1/%2").arg(folder, name.toUpper());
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
// changes only when the whole folder was read, so a failed import changes nothing.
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
    Zr::ZrSpritesPool scratch;
    scratch.setLogger(global->logger());
    std::vector<SpriteFiles> sprites;
    try {
        for (const QString& binary : binaries)
            sprites.push_back(_spriteFromFiles(dir.absolutePath(), dir.absoluteFilePath(binary),
                                               scratch));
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
    const QString descPath =
        QString("%1/%2.spdsc").arg(folder, QFileInfo(binaryPath).completeBaseName());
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

    QByteArray bytes;
    if (!Zr::ZrUtils::readFile(binaryPath, bytes))
        throw SpriteFileFailure {
            QString("Couldn't read sprite binary file: '%1'!").arg(binaryPath), Zr::ZrUtils::lastError()
        };
    _checkSpriteBinarySize(sprite.desc, bytes.size(), binaryPath);
    // Every frame is cut at the size of the first movement's frames.
    const Zr::ZrSpriteDescMov first = sprite.desc.movements().constFirst();
    sprite.frames = Zr::Zr8BitTVCColor16::QImagesFromTVC16Sprite(bytes, first.width(), first.height());
    if (!scratch.importSprite(sprite.desc, sprite.frames, QString()))
        throw QString("Couldn't import sprite: '%1'!").arg(binaryPath);
    return sprite;
}

// The descriptor's frames, colour and mask plane each, must make up the binary
// exactly; a descriptor asking for more than a binary holds would be allocated
// before anything noticed.
void CHAModFile::_checkSpriteBinarySize(const Zr::ZrSpriteDesc& desc, qint64 size,
                                        const QString& binaryPath)
{
    qint64 frames = 0;
    qint64 declared = 0;
    for (const Zr::ZrSpriteDescMov& movement : desc.movements()) {
        const qint64 count = qMax(movement.count(), 0);
        const qint64 planeBytes = (qint64(qMax(movement.width(), 0)) + 1) / 2
                                  * qMax(movement.height(), 0);
        frames += count;
        if (frames > Zr::ZrSpritesPool::maxImportFrames)
            throw QString("Couldn't import sprite: '%1'! Its descriptor declares more than %2 "
                          "frames.")
                .arg(binaryPath, QString::number(Zr::ZrSpritesPool::maxImportFrames));
        declared += count * planeBytes * 2;
        if (declared > size)
            break;
    }
    if (declared != size)
        throw QString("Couldn't import sprite: '%1'! Its descriptor declares %2 bytes of frames, "
                      "the file holds %3.")
            .arg(binaryPath, declared > size ? QString("more than %1").arg(size)
                                             : QString::number(declared),
                 QString::number(size));
}
