/*
 * Converts the model to and from the raw binaries of the TVC game. Each export builds its bytes in
 * memory and hands them to _writeBinary, which saves them and has _zx7Compress put a packed copy
 * beside the file. Each import reads the raw file and checks its size before it changes the model.
 * The formats carry no names, tags or picture sizes, so the imports lean on constants and on the
 * objects and sound names already loaded. The mod data layout is spelled out twice, in
 * _modDataBytes and in the _applyModData methods, and both must stay in step.
 */
#include "modfile.h"

#include "zr8bittvccolor16.h"
#include "zrbytereader.h"
#include "zrimageext.h"
#include "zrutils.h"
#include "zrzx7.h"

#include <QFileInfo>

using namespace Zr;

namespace {

// Raw TVC bitmaps: two pixels a byte.
constexpr int mainScreenBytes =
    (CHAModFile::mainScreenWidth + 1) / 2 * CHAModFile::mainScreenHeight;
constexpr int tileBytes = (CHAModFile::tileWidth + 1) / 2 * CHAModFile::tileHeight;
constexpr int mapObjectsBytes = tileBytes * CHAModFile::tileCount;

// Mod data: a fixed head and the map, then one property byte per object.
constexpr int modHeadBytes = 41;
// The head's 41 bytes are 8 border colours, 1 empty-cell pixel, 9 rule and area bytes, 3
// indicators of 4, the hoard count, 6 enemy, boss and sword bytes and 2 cell indexes of 2. A field
// added there must change that number too, or the cells are read shifted. 41 + 3072 puts the first
// property byte at 3113.
constexpr int modPropertiesOffset = modHeadBytes + CHAModFile::cellCount;

// The indicators are addressed in the TVC's video memory, 64 bytes a row.
constexpr quint16 videoMemoryStart = 0x8000;
constexpr int videoRowBytes = 64;

// The sounds binary keeps its count in one byte and its offsets in two.
constexpr int maxSoundCount = 0xFF;
constexpr int maxSoundOffset = 0xFFFF;
// A char, like the elements of QByteArray, so that the comparison holds where char is signed: as
// the int 240 it would never equal a stored byte, which reads as -16 there.
constexpr char soundEndMark = char(0xF0);

QString absolutePath(const QString& file)
{
    return QFileInfo(file).absoluteFilePath();
}

// The QString::arg form for several texts takes strings only. It fills all places in one pass, so
// a "%2" inside a path is left alone.
QString number(int value)
{
    return QString::number(value);
}

} // namespace

// Packs the file as it was saved, reading it back from disk, and puts the result next to it under
// the same base name: "A.B.bin" gives "A.B.ZX7". Exports into one folder therefore need names that
// differ in more than the last extension.
bool CHAModFile::_zx7Compress(const QString& path)
{
    QByteArray bytes;
    if (!_readBinary(path, bytes, QString("Couldn't read file: '%1' for ZX7 compress!").arg(path),
                     ZR_SOURCE_POS))
        return false;
    const QByteArray packed = ZrZX7::compress(bytes, 0);
    if (packed.isEmpty()) {
        _writeLog(QString("Error on ZX7 compress file: '%1'!").arg(path), QtCriticalMsg,
                  ZR_SOURCE_POS);
        return false;
    }
    const QFileInfo info(path);
    const QString target = QString("%1/%2.ZX7").arg(info.absolutePath(), info.completeBaseName());
    if (!ZrUtils::saveFile(target, packed)) {
        _writeLog(QString("Couldn't save ZX7 compressed file: '%1'!").arg(target), QtCriticalMsg,
                  ZR_SOURCE_POS);
        return false;
    }
    return true;
}

// Both helpers log a failure at the caller's position, as the caller's own message.
bool CHAModFile::_writeBinary(const QString& path, const QByteArray& bytes,
                              const QString& saveError, const QString& sourceFile, int line,
                              const QString& function)
{
    if (!ZrUtils::saveFile(path, bytes)) {
        _writeLog(saveError, QtCriticalMsg, sourceFile, line, function);
        return false;
    }
    // The raw file is already on disk and stays there when packing fails. The log then has two
    // entries: the cause from _zx7Compress and this one at the caller's position.
    if (!_zx7Compress(path)) {
        _writeLog(QString("Error on ZX7 compress file: '%1'!").arg(path), QtCriticalMsg,
                  sourceFile, line, function);
        return false;
    }
    return true;
}

bool CHAModFile::_readBinary(const QString& path, QByteArray& bytes, const QString& readError,
                             const QString& sourceFile, int line, const QString& function)
{
    if (ZrUtils::readFile(path, bytes))
        return true;
    _writeLog(readError, QtCriticalMsg, sourceFile, line, function);
    return false;
}

// A shorter file is refused whole, before any of it is applied.
bool CHAModFile::_readBinaryAtLeast(const QString& path, QByteArray& bytes, int minimumSize,
                                    const QString& loadError, const QString& sourceFile, int line,
                                    const QString& function)
{
    if (!_readBinary(path, bytes, loadError, sourceFile, line, function))
        return false;
    if (bytes.size() >= minimumSize)
        return true;
    _writeLog(QString("%1 File size must be at least %2 bytes").arg(loadError, number(minimumSize)),
              QtCriticalMsg, sourceFile, line, function);
    return false;
}

bool CHAModFile::mainScreenToMSBin(const QString& file)
{
    return _writeBinary(file, Zr8BitTVCColor16::QImageToTVC16Bin(m_mainScreen),
                        QString("Couldn't export main screen to binary file: %1").arg(file),
                        ZR_SOURCE_POS);
}

bool CHAModFile::mainScreenFromMSBin(const QString& file)
{
    QByteArray bytes;
    if (!_readBinary(file, bytes,
                         QString("Couldn't import main screen from binary file: %1").arg(file),
                         ZR_SOURCE_POS))
        return false;
    // Anything but a whole screen would be stretched into a garbled picture.
    if (bytes.size() != mainScreenBytes) {
        _writeLog(QString("Couldn't import main screen from binary file: %1! File size must be "
                          "%2 bytes")
                      .arg(file, number(mainScreenBytes)),
                  QtCriticalMsg, ZR_SOURCE_POS);
        return false;
    }
    return setMainScreen(Zr8BitTVCColor16::QImageFromTVC16Bin(bytes, mainScreenWidth));
}

bool CHAModFile::mapObjectsToMOBin(const QString& file)
{
    const QString path = absolutePath(file);
    QByteArray bytes;
    bytes.reserve(mapObjectsBytes);
    for (int k = 0; k < tileCount; ++k) {
        // The file holds the tiles one after another, not the rows of the whole strip, so each is
        // cut out and converted alone: tile 2 starts at x = 24 and at byte 2 x 192 = 384.
        const QImage tile = m_mapObjectsImage.copy(k * tileWidth, 0, tileWidth, tileHeight);
        bytes.append(Zr8BitTVCColor16::QImageToTVC16Bin(tile));
    }
    return _writeBinary(path, bytes, QString("Couldn't save data to binary file: '%1'!").arg(path),
                        ZR_SOURCE_POS);
}

bool CHAModFile::mapObjectsFromMOBin(const QString& file)
{
    const QString path = absolutePath(file);
    QByteArray bytes;
    if (!_readBinary(path, bytes,
                         QString("Couldn't load map objects binary file: '%1'!").arg(path),
                         ZR_SOURCE_POS))
        return false;
    if (bytes.size() != mapObjectsBytes) {
        _writeLog(QString("Couldn't load map objects binary file: '%1'! File size must be %2 bytes")
                      .arg(path, number(mapObjectsBytes)),
                  QtCriticalMsg, ZR_SOURCE_POS);
        return false;
    }
    QImage image(tileWidth * tileCount, tileHeight, QImage::Format_RGB32);
    for (int k = 0; k < tileCount; ++k)
        ZrImageExt::copyImageToImage(
            image, k * tileWidth, 0,
            Zr8BitTVCColor16::QImageFromTVC16Bin(bytes.mid(k * tileBytes, tileBytes), tileWidth));
    QString error;
    return setMapObjects(image, error);
}

bool CHAModFile::modDataToMDBin(const QString& file)
{
    const QString path = absolutePath(file);
    return _writeBinary(path, _modDataBytes(),
                        QString("Couldn't save mod data to binary file: '%1'!").arg(path),
                        ZR_SOURCE_POS);
}

QByteArray CHAModFile::_modDataBytes()
{
    QByteArray bytes;
    bytes.reserve(modPropertiesOffset + m_mapObjects.size());
    // Keeps the low 8 bits, so a negative cell value is stored in two's complement: -5 becomes
    // 0xFB, which the import reads back as a signed byte.
    const auto byte = [&bytes](int value) { bytes.append(char(value & 0xFF)); };
    const auto word = [&byte](int value) {
        byte(value);
        byte(value >> 8);
    };
    const auto color = [&byte](const QColor& value) {
        byte(Zr8BitTVCColor16::QColorToUChar(value));
    };
    const auto pixel = [&byte](const QColor& left, const QColor& right) {
        byte(Zr8BitTVCColor16::TVC16PixelFromQColors(left, right));
    };
    const auto indicator = [&](quint8 top, quint8 left, const QColor& inkLeft,
                               const QColor& inkRight, const QColor& bckLeft,
                               const QColor& bckRight) {
        // Row and column become one address: top 2 and left 5 give 0x8000 + 2 x 64 + 5 = 0x8085,
        // stored low byte first as 85 80. Even a top and left of 255 stay within 16 bits.
        word(videoMemoryStart + top * videoRowBytes + left);
        pixel(inkLeft, inkRight);
        pixel(bckLeft, bckRight);
    };

    for (const QColor& border : {m_borderColor, m_poisonBorderColor, m_hoardBorderColor,
                                 m_weaponBorderColor, m_vaneBorderColor, m_keyBorderColor,
                                 m_chestBorderColor, m_medicineBorderColor})
        color(border);
    pixel(m_emptyCellLeftColor, m_emptyCellRightColor);
    // The game reads the three has-flags as 0 or 1, whatever the project file held.
    for (quint8 value : {m_guyMaxLife, m_guyStartLife, m_guyMaxWeapon, m_guyStartWeapon,
                         quint8(guyHasVane()), quint8(guyHasKey()), quint8(guyHasChest()),
                         m_gameAreaLeft, m_gameAreaTop})
        byte(value);
    indicator(m_displayLifeTop, m_displayLifeLeft, m_displayInkLifeLeftColor,
              m_displayInkLifeRightColor, m_displayBckLifeLeftColor, m_displayBckLifeRightColor);
    indicator(m_displayWeaponTop, m_displayWeaponLeft, m_displayInkWeaponLeftColor,
              m_displayInkWeaponRightColor, m_displayBckWeaponLeftColor,
              m_displayBckWeaponRightColor);
    indicator(m_displayHoardTop, m_displayHoardLeft, m_displayInkHoardLeftColor,
              m_displayInkHoardRightColor, m_displayBckHoardLeftColor,
              m_displayBckHoardRightColor);
    byte(_getHoardCount());
    for (quint8 value : {m_enemyWait, m_enemyReactionDistance, m_enemySwordLifetime,
                         m_bossCountdown, m_bossWait, m_guySwordLifetime})
        byte(value);
    word(m_startMapCellIndex);
    word(m_endMapCellIndex);

    // QMap yields its values in key order, so with a full map cell i lands at byte 41 + i, where
    // _applyModDataCells looks for it.
    for (const CMapCell* cell : std::as_const(m_mapCells))
        byte(cell->objectId());
    for (const CMapObj* object : std::as_const(m_mapObjects)) {
        const int id = object->id();
        // Enemies and markers have ids beyond the tiles and get no byte, so with ids running on
        // from 0 the properties of object 3 stand at 3113 + 3 = 3116.
        if (id != startMarkerId && id != endMarkerId && !isEnemyId(id))
            byte(object->properties().toByte());
    }
    return bytes;
}

bool CHAModFile::modDataFromMDBin(const QString& file)
{
    const QString path = absolutePath(file);
    QByteArray bytes;
    // An empty or foreign file must not overwrite the colours and the map.
    if (!_readBinaryAtLeast(path, bytes, modPropertiesOffset,
                            QString("Couldn't load mod from binary file: '%1'!").arg(path),
                            ZR_SOURCE_POS))
        return false;
    // From here on the 41 head bytes and the 3072 cells are known to be there, so the steps below
    // read them without bounds checks; the property bytes may still be missing.
    _applyModDataHead(bytes);
    _applyModDataProperties(bytes);
    if (!_applyModDataCells(bytes)) {
        _writeLog(QString("There were some error on load binary file: '%1'!").arg(path),
                  QtCriticalMsg, ZR_SOURCE_POS);
        return false;
    }
    return true;
}

// Mirrors _modDataBytes field by field. The file has no tags: each call takes the next byte, so
// the order of the statements is the format, and moving one shifts all that follow.
void CHAModFile::_applyModDataHead(const QByteArray& bytes)
{
    ZrByteReader in(bytes);
    const auto byte = [&in]() {
        quint8 value = 0;
        in.readU8(value);
        return value;
    };
    const auto word = [&byte]() {
        // Fetched in a statement of its own because the operands of | may be evaluated in either
        // order, which could swap the two bytes. 0x85 followed by 0x80 gives 0x8085.
        const quint8 low = byte();
        return quint16(low | byte() << 8);
    };
    const auto color = [&byte]() { return Zr8BitTVCColor16::TVC16ColorFromUChar(byte()); };
    const auto pixel = [&byte](QColor& left, QColor& right) {
        Zr8BitTVCColor16::TVC16PixelToQColors(ZrTVC16Pixel(byte()), left, right);
    };
    const auto indicator = [&](quint8& top, quint8& left, QColor& inkLeft, QColor& inkRight,
                               QColor& bckLeft, QColor& bckRight) {
        // Undoes the address sum: 0x8085 gives offset 133, so left = 133 % 64 = 5 and top = 133 /
        // 64 = 2. Offsets up to 16383, address 0xBFFF, keep top within its byte.
        const quint16 offset = quint16(word() - videoMemoryStart);
        left = quint8(offset % videoRowBytes);
        top = quint8(offset / videoRowBytes);
        pixel(inkLeft, inkRight);
        pixel(bckLeft, bckRight);
    };

    setBorderColor(color());
    setPoisonBorderColor(color());
    setHoardBorderColor(color());
    setWeaponBorderColor(color());
    setVaneBorderColor(color());
    setKeyBorderColor(color());
    setChestBorderColor(color());
    setMedicineBorderColor(color());
    pixel(m_emptyCellLeftColor, m_emptyCellRightColor);
    // The list holds pointers because a braced list of the fields would hold copies, and the
    // values read would be lost.
    for (quint8* value : {&m_guyMaxLife, &m_guyStartLife, &m_guyMaxWeapon, &m_guyStartWeapon})
        *value = byte();
    setGuyHasVane(byte() != 0);
    setGuyHasKey(byte() != 0);
    setGuyHasChest(byte() != 0);
    for (quint8* value : {&m_gameAreaLeft, &m_gameAreaTop})
        *value = byte();
    indicator(m_displayLifeTop, m_displayLifeLeft, m_displayInkLifeLeftColor,
              m_displayInkLifeRightColor, m_displayBckLifeLeftColor, m_displayBckLifeRightColor);
    indicator(m_displayWeaponTop, m_displayWeaponLeft, m_displayInkWeaponLeftColor,
              m_displayInkWeaponRightColor, m_displayBckWeaponLeftColor,
              m_displayBckWeaponRightColor);
    indicator(m_displayHoardTop, m_displayHoardLeft, m_displayInkHoardLeftColor,
              m_displayInkHoardRightColor, m_displayBckHoardLeftColor,
              m_displayBckHoardRightColor);
    byte(); // the hoard count is recounted from the map
    for (quint8* value : {&m_enemyWait, &m_enemyReactionDistance, &m_enemySwordLifetime,
                          &m_bossCountdown, &m_bossWait, &m_guySwordLifetime})
        *value = byte();
    setStartMapCellIndex(word());
    setEndMapCellIndex(word());
}

// One byte per object id from 0 while ids last; the enemies and markers lie
// beyond them. Bytes past the end of the file count as cleared flags.
void CHAModFile::_applyModDataProperties(const QByteArray& bytes)
{
    // The 2 leaves room for the markers, but enemies still count, so ids can run past the last
    // tile. With objects 0 to 54, 2 markers and 3 enemies this is 58, and ids 55 to 57 find no
    // object and are skipped.
    const int count = int(m_mapObjects.size()) - 2;
    for (int id = 0; id < count; ++id) {
        CMapObj* object = m_mapObjects.value(id, nullptr);
        if (!object)
            continue;
        const int at = modPropertiesOffset + id;
        CMapObjProperties properties;
        properties.fromByte(at < bytes.size() ? quint8(bytes.at(at)) : 0);
        object->setProperties(properties);
    }
}

bool CHAModFile::_applyModDataCells(const QByteArray& bytes)
{
    for (int index = 0; index < cellCount; ++index) {
        // Read as signed so that mirrored objects survive: 0xFB is -5 here, not 251.
        const qint8 id = qint8(bytes.at(modHeadBytes + index));
        if (!setMapCellObjectId(index, id))
            return false;
    }
    return true;
}

bool CHAModFile::soundsDataToSOBin(const QString& file)
{
    const QString path = absolutePath(file);
    QByteArray bytes;
    try {
        bytes = _soundsDataBytes(path);
    } catch (const QString& error) {
        _writeLog(error, QtCriticalMsg, ZR_SOURCE_POS);
        return false;
    }
    return _writeBinary(path, bytes,
                        QString("Couldn't save sounds data to binary file: '%1'!").arg(path),
                        ZR_SOURCE_POS);
}

// The count and the offsets would wrap silently: such a project is refused.
QByteArray CHAModFile::_soundsDataBytes(const QString& path) const
{
    const int count = int(m_soundNames.size());
    if (count > maxSoundCount)
        throw QString("Couldn't save sounds data to binary file: '%1'! Too many sounds: %2, the "
                      "file holds at most %3!")
            .arg(path, number(count), number(maxSoundCount));

    QByteArray bytes;
    bytes.append(char(m_soundFadeCycle));
    bytes.append(char(count));
    // The data begins after the fade byte, the count byte and two offset bytes per sound, so at 6
    // for 2 sounds. If the first is 5 bytes long, the second starts at 11 and the table reads 00
    // 06 00 0B.
    int offset = 2 + 2 * count;
    for (const QString& name : m_soundNames) {
        if (offset > maxSoundOffset)
            throw QString("Couldn't save sounds data to binary file: '%1'! The sound: '%2' starts "
                          "at %3, beyond the 16-bit offset limit of %4!")
                .arg(path, name, number(offset), number(maxSoundOffset));
        // High byte first, unlike the 16-bit values in the mod data.
        bytes.append(char(offset >> 8));
        bytes.append(char(offset & 0xFF));
        offset += int(m_sounds.value(name).size());
    }
    // Must walk the names in the same order as the offset loop. A name without bytes adds nothing
    // here and nothing to the offset there.
    for (const QString& name : m_soundNames)
        bytes.append(m_sounds.value(name));
    return bytes;
}

bool CHAModFile::soundsDataFromSOBin(const QString& file)
{
    const QString path = absolutePath(file);
    QByteArray bytes;
    if (!_readBinaryAtLeast(path, bytes, 2,
                            QString("Couldn't load sounds data from binary file: '%1'!").arg(path),
                            ZR_SOURCE_POS))
        return false;
    m_soundFadeCycle = quint8(bytes.at(0));
    const int count = int(m_soundNames.size());
    // The binary has no names, so its sounds can only be matched by position to those the model
    // already knows; with a different count that match would mean nothing.
    if (quint8(bytes.at(1)) != count) {
        _writeLog("Sounds count and XML sounds count does not match!", QtCriticalMsg,
                  ZR_SOURCE_POS);
        return false;
    }
    // The offsets are implied by the end marks, which close every sound.
    int next = 0;
    QByteArray sound;
    for (qsizetype at = 2 + 2 * qsizetype(count); at < bytes.size(); ++at) {
        sound.append(bytes.at(at));
        // The mark has been appended already, so it stays part of the stored sound and a later
        // export writes it again. It may stand only at the end of a sound, or that sound would be
        // cut in two.
        if (bytes.at(at) != soundEndMark)
            continue;
        // One more finished sound than there are names: it is logged and dropped, the sounds
        // before it are kept and the import still succeeds. The test also keeps the at() below
        // from an index past the end.
        if (next == count) {
            _writeLog(QString("Too many sound in file: '%1'! Expected: %2 count.")
                          .arg(path, number(count)),
                      QtCriticalMsg, ZR_SOURCE_POS);
            return true;
        }
        m_sounds.insert(m_soundNames.at(next++), sound);
        sound.clear();
    }
    return true;
}
