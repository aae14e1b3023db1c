#include "modfile.h"

#include "zr8bittvc.h"
#include "zr8bittvccolor16.h"
#include "zrspritedesc.h"
#include "zrspritespool.h"
#include "zrutils.h"

#include <QDir>
#include <QFileInfo>

using namespace Zr;

namespace {

// File names come from character names: a name must not lead the files out
// of the folder the caller chose.
bool isInFolder(const QString& path, const QString& folder)
{
    return QDir::cleanPath(QFileInfo(path).absolutePath())
           == QDir::cleanPath(QDir(folder).absolutePath());
}

} // namespace

bool CHAModFile::spritesToSPBins(const QString& folder)
{
    _resetLastError();
    bool result = true;
    for (const QString& name : ZrSpritesPool::globalInstance()->characterNames()) {
        try {
            _spriteToFiles(folder, name);
        } catch (const QString& error) {
            _setLastError(error, ZR_SOURCE_POS);
            result = false;
        }
    }
    return result;
}

void CHAModFile::_spriteToFiles(const QString& folder, const QString& name)
{
    ZrSpritesPool* pool = ZrSpritesPool::globalInstance();
    const ZrSpriteDesc desc = pool->exportSpriteDescriptor(name);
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

    const QByteArray bytes = Zr8BitTVCColor16::QImagesToTVC16Sprite(frames, desc.transparentColor());
    if (!ZrUtils::saveFile(binaryPath, bytes))
        throw QString("Couldn't export '%1' character sprite to binary file: %2")
            .arg(name, binaryPath);
    if (!_zx7Compress(binaryPath))
        throw QString("Error on ZX7 compress file: '%1'!").arg(binaryPath);
    if (!ZrUtils::writeTxtFile(descPath, desc.serialize().split(';'), QString(), "\n"))
        throw QString("Couldn't export '%1' character sprite descriptor to file: %2")
            .arg(name, descPath);
    const int valuesPerLine = frames.first().width() / 2;
    if (!ZrUtils::writeTxtFile(dbPath, Zr8BitTVC::BinToDB(bytes, false, true, valuesPerLine),
                               QString()))
        throw QString("Couldn't export '%1' character sprite to TVC DB file: %2")
            .arg(name, dbPath);
}

bool CHAModFile::spritesFromSPBins(const QString& folder)
{
    _resetLastError();
    const QDir dir(folder);
    const QStringList binaries = dir.entryList({"*.spbin"}, QDir::Files, QDir::Unsorted);
    if (binaries.isEmpty()) {
        _setLastError(QString("The directory: '%1' does not contain any .spbin file!").arg(folder),
                      ZR_SOURCE_POS);
        return false;
    }
    try {
        for (const QString& binary : binaries)
            _spriteFromFiles(dir.absolutePath(), dir.absoluteFilePath(binary));
    } catch (const QString& error) {
        _setLastError(error, ZR_SOURCE_POS);
        return false;
    }
    return true;
}

void CHAModFile::_spriteFromFiles(const QString& folder, const QString& binaryPath)
{
    const QString descPath =
        QString("%1/%2.spdsc").arg(folder, QFileInfo(binaryPath).completeBaseName());
    QStringList lines;
    if (!ZrUtils::readTxtFile(descPath, lines, QString()))
        throw QString("Couldn't read sprite descriptor file: '%1'!").arg(descPath);
    ZrSpriteDesc desc;
    desc.deserialize(lines.join(';'));
    if (!desc.isValid())
        throw QString("Invalid sprite descriptor file: '%1'! %2").arg(descPath, desc.lastErrorStr());

    QByteArray bytes;
    if (!ZrUtils::readFile(binaryPath, bytes))
        throw QString("Couldn't read sprite binary file: '%1'!").arg(binaryPath);
    // Every frame is cut at the size of the first movement's frames.
    const ZrSpriteDescMov first = desc.movements().constFirst();
    const QList<QImage> frames =
        Zr8BitTVCColor16::QImagesFromTVC16Sprite(bytes, first.width(), first.height());
    if (!ZrSpritesPool::globalInstance()->importSprite(desc, frames, QString()))
        throw QString("Couldn't import sprite: '%1'!").arg(binaryPath);
}
