#include "modfile.h"

#include "zr8bittvccolor16.h"
#include "zr8bittvcsound.h"
#include "zrbytereader.h"
#include "zrimageext.h"
#include "zrsavefileset.h"
#include "zrutils.h"
#include "zrzx7.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace {

// Raw TVC bitmaps: two pixels a byte.
constexpr int mainScreenBytes =
    (CHAModFile::mainScreenWidth + 1) / 2 * CHAModFile::mainScreenHeight;
constexpr int tileBytes = (CHAModFile::tileWidth + 1) / 2 * CHAModFile::tileHeight;
constexpr int mapObjectsBytes = tileBytes * CHAModFile::tileCount;

// The sounds binary keeps its count in one byte and its offsets in two.
constexpr int maxSoundCount = 0xFF;
constexpr int maxSoundOffset = 0xFFFF;
constexpr char soundEndMark = char(0xF0);

// Black has a second pattern, the intensity bit alone, that the writer never
// writes: a bitmap holding it would not be written back alike. Returns where,
// or nothing when the bytes are the image's as the writer writes them.
QString bitmapReadBackProblem(const QByteArray& bytes, const QImage& image)
{
    const QByteArray again = Zr::Zr8BitTVCColor16::QImageToTVC16Bin(image);
    const auto differs = std::mismatch(bytes.cbegin(), bytes.cend(), again.cbegin(), again.cend());
    if (differs.first == bytes.cend() && differs.second == again.cend())
        return QString();
    return QString("Its byte %1 is %2, which would be written back as %3: bright black, the "
                   "intensity bit alone, is kept as black.")
        .arg(QString::number(differs.first - bytes.cbegin()),
             QString::number(quint8(*differs.first)), QString::number(quint8(*differs.second)));
}

// What keeps a sound from coming back as it is through a project file, which
// holds it as the text of its notes; empty when nothing does.
QString soundTextProblem(const QByteArray& sound)
{
    const QString format = QLatin1String(CHAModFile::soundFormat);
    const QString separator = QLatin1String(CHAModFile::soundSeparator);
    QString text;
    if (!Zr::Zr8BitTVCSound::binToSound(sound, text, format, separator))
        return QStringLiteral("is cut inside a note: a note is a pitch of two bytes and a "
                              "duration of one");
    QByteArray readBack;
    if (!Zr::Zr8BitTVCSound::soundToBin(text, readBack, format, separator) || readBack != sound)
        return QStringLiteral("holds a pitch outside 1 - 4095: it would be kept as %1")
            .arg(text);
    return QString();
}

// Cuts the sounds out of a sounds binary by its offset table, as the writer
// lays them out: one after another from the end of the table to the end of
// the file, each closed by the end mark and such as a project file keeps it.
// Returns why the bytes are no such file.
QString soundsFromTable(const QByteArray& bytes, int count, QList<QByteArray>& sounds)
{
    const qsizetype tableEnd = 2 + 2 * qsizetype(count);
    if (bytes.size() < tableEnd)
        return QString("Its offset table ends at %1, beyond its %2 bytes.")
            .arg(QString::number(tableEnd), QString::number(bytes.size()));
    const auto offsetAt = [&bytes](int sound) {
        return qsizetype(quint8(bytes.at(2 + 2 * sound))) << 8 | quint8(bytes.at(3 + 2 * sound));
    };
    if (count == 0 && bytes.size() > tableEnd)
        return QString("It holds %1 bytes but no sound.").arg(QString::number(bytes.size()));
    if (count > 0 && offsetAt(0) != tableEnd)
        return QString("Its first sound starts at %1 instead of %2, where its table ends.")
            .arg(QString::number(offsetAt(0)), QString::number(tableEnd));
    for (int sound = 0; sound < count; ++sound) {
        const qsizetype start = offsetAt(sound);
        const qsizetype end = sound + 1 < count ? offsetAt(sound + 1) : bytes.size();
        if (end < start || end > bytes.size())
            return QString("Sound %1 runs from %2 to %3, out of order or beyond its %4 bytes.")
                .arg(QString::number(sound + 1), QString::number(start), QString::number(end),
                     QString::number(bytes.size()));
        const QByteArray soundBytes = bytes.mid(start, end - start);
        if (!soundBytes.endsWith(soundEndMark))
            return QString("Sound %1 at %2 does not end with the end mark %3.")
                .arg(QString::number(sound + 1), QString::number(start),
                     QString::number(quint8(soundEndMark)));
        const QString problem = soundTextProblem(soundBytes);
        if (!problem.isEmpty())
            return QString("Sound %1 at %2 %3.")
                .arg(QString::number(sound + 1), QString::number(start), problem);
        sounds.append(soundBytes);
    }
    return QString();
}

} // namespace

// Adds to the last error without clearing it: the sprite writer gathers the
// failures of all its characters.
bool CHAModFile::_addZx7Copy(Zr::ZrSaveFileSet& files, const QString& path, const QByteArray& bytes)
{
    const QByteArray packed = Zr::ZrZX7::compress(bytes, 0);
    if (packed.isEmpty()) {
        _setLastError(QString("Error on ZX7 compress file: '%1'!").arg(path), ZR_SOURCE_POS);
        return false;
    }
    const QFileInfo info(path);
    const QString target = QString("%1/%2.ZX7").arg(info.absolutePath(), info.completeBaseName());
    files.add(target, packed, QString("Couldn't save ZX7 compressed file: '%1'!").arg(target));
    return true;
}

// The helpers log a failure at the caller's position, as the caller's own
// message, and keep it with its cause as the last error.
bool CHAModFile::_addBinary(Zr::ZrSaveFileSet& files, const QString& path, const QByteArray& bytes,
                            const QString& saveError, const QString& sourceFile, int line,
                            const QString& function)
{
    _resetLastError();
    // The compressed copy takes the name with ".ZX7": it must not replace the file.
    if (QFileInfo(path).suffix().compare(QLatin1String("ZX7"), Qt::CaseInsensitive) == 0) {
        _setLastError(saveError, sourceFile, line, function);
        _addCause(QStringLiteral("The file name must not end in '.ZX7': its ZX7 copy takes that "
                                 "name!"));
        return false;
    }
    files.add(path, bytes, saveError);
    if (!_addZx7Copy(files, path, bytes)) {
        _setLastError(QString("Error on ZX7 compress file: '%1'!").arg(path), sourceFile, line,
                      function);
        return false;
    }
    return true;
}

bool CHAModFile::saveFiles(Zr::ZrSaveFileSet& files)
{
    _resetLastError();
    if (Zr::ZrUtils::saveFiles(files))
        return true;
    _setLastError(files.failure(), ZR_SOURCE_POS);
    const QDir folder = QFileInfo(files.failedFile()).absoluteDir();
    _addCause(folder.exists() ? Zr::ZrUtils::lastError()
                              : QString("The folder %1 does not exist.")
                                    .arg(QDir::toNativeSeparators(folder.path())));
    return false;
}

bool CHAModFile::_saveBytes(const QString& path, const QByteArray& bytes, const QString& saveError)
{
    Zr::ZrSaveFileSet files;
    files.add(path, bytes, saveError);
    return saveFiles(files);
}

bool CHAModFile::_readBinary(const QString& path, QByteArray& bytes, const QString& readError,
                             const QString& sourceFile, int line, const QString& function)
{
    _resetLastError();
    if (Zr::ZrUtils::readFile(path, bytes))
        return true;
    _setLastError(readError, sourceFile, line, function);
    _addCause(Zr::ZrUtils::lastError());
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
    _setLastError(QString("%1 File size must be at least %2 bytes")
                      .arg(loadError, QString::number(minimumSize)),
                  sourceFile, line, function);
    return false;
}

bool CHAModFile::mainScreenToMSBin(const QString& file)
{
    Zr::ZrSaveFileSet files;
    return mainScreenToMSBin(file, files) && saveFiles(files);
}

bool CHAModFile::mainScreenToMSBin(const QString& file, Zr::ZrSaveFileSet& files)
{
    return _addBinary(files, file, Zr::Zr8BitTVCColor16::QImageToTVC16Bin(m_mainScreen),
                      QString("Couldn't export main screen to binary file: %1").arg(file),
                      ZR_SOURCE_POS);
}

bool CHAModFile::mainScreenFromMSBin(const QString& file)
{
    const ReaderLogScope logScope(*this);
    QByteArray bytes;
    if (!_readBinary(file, bytes,
                     QString("Couldn't import main screen from binary file: %1").arg(file),
                     ZR_SOURCE_POS))
        return false;
    // Anything but a whole screen would be stretched into a garbled picture.
    if (bytes.size() != mainScreenBytes) {
        _setLastError(QString("Couldn't import main screen from binary file: %1! File size must "
                              "be %2 bytes")
                          .arg(file, QString::number(mainScreenBytes)),
                      ZR_SOURCE_POS);
        return false;
    }
    const QImage image = Zr::Zr8BitTVCColor16::QImageFromTVC16Bin(bytes, mainScreenWidth);
    const QString problem = bitmapReadBackProblem(bytes, image);
    if (!problem.isEmpty()) {
        _setLastError(
            QString("Couldn't import main screen from binary file: %1! %2").arg(file, problem),
            ZR_SOURCE_POS);
        return false;
    }
    return setMainScreen(image);
}

bool CHAModFile::mapObjectsToMOBin(const QString& file)
{
    Zr::ZrSaveFileSet files;
    return mapObjectsToMOBin(file, files) && saveFiles(files);
}

bool CHAModFile::mapObjectsToMOBin(const QString& file, Zr::ZrSaveFileSet& files)
{
    QByteArray bytes;
    bytes.reserve(mapObjectsBytes);
    for (int k = 0; k < tileCount; ++k) {
        const QImage tile = m_mapObjectsImage.copy(k * tileWidth, 0, tileWidth, tileHeight);
        bytes.append(Zr::Zr8BitTVCColor16::QImageToTVC16Bin(tile));
    }
    return _addBinary(files, file, bytes,
                      QString("Couldn't save data to binary file: '%1'!").arg(file), ZR_SOURCE_POS);
}

bool CHAModFile::mapObjectsFromMOBin(const QString& file)
{
    const ReaderLogScope logScope(*this);
    QByteArray bytes;
    if (!_readBinary(file, bytes,
                         QString("Couldn't load map objects binary file: '%1'!").arg(file),
                         ZR_SOURCE_POS))
        return false;
    if (bytes.size() != mapObjectsBytes) {
        _setLastError(QString("Couldn't load map objects binary file: '%1'! File size must be %2 "
                              "bytes")
                          .arg(file, QString::number(mapObjectsBytes)),
                      ZR_SOURCE_POS);
        return false;
    }
    QImage image(tileWidth * tileCount, tileHeight, QImage::Format_RGB32);
    for (int k = 0; k < tileCount; ++k) {
        const QByteArray tileData = bytes.mid(k * tileBytes, tileBytes);
        const QImage tile = Zr::Zr8BitTVCColor16::QImageFromTVC16Bin(tileData, tileWidth);
        const QString problem = bitmapReadBackProblem(tileData, tile);
        if (!problem.isEmpty()) {
            _setLastError(QString("Couldn't load map objects binary file: '%1'! Tile %2: %3")
                              .arg(file, QString::number(k + firstTileId), problem),
                          ZR_SOURCE_POS);
            return false;
        }
        Zr::ZrImageExt::copyImageToImage(image, k * tileWidth, 0, tile);
    }
    QString error;
    return setMapObjects(image, error);
}

bool CHAModFile::soundsDataToSOBin(const QString& file)
{
    Zr::ZrSaveFileSet files;
    return soundsDataToSOBin(file, files) && saveFiles(files);
}

bool CHAModFile::soundsDataToSOBin(const QString& file, Zr::ZrSaveFileSet& files)
{
    QByteArray bytes;
    try {
        bytes = _soundsDataBytes(file);
    } catch (const QString& error) {
        _resetLastError();
        _setLastError(error, ZR_SOURCE_POS);
        return false;
    }
    return _addBinary(files, file, bytes,
                      QString("Couldn't save sounds data to binary file: '%1'!").arg(file),
                      ZR_SOURCE_POS);
}

// The count and the offsets would wrap silently: such a project is refused.
QByteArray CHAModFile::_soundsDataBytes(const QString& path) const
{
    const int count = int(m_soundNames.size());
    if (count > maxSoundCount)
        throw QString("Couldn't save sounds data to binary file: '%1'! Too many sounds: %2, the "
                      "file holds at most %3!")
            .arg(path, QString::number(count), QString::number(maxSoundCount));

    QByteArray bytes;
    bytes.append(char(m_soundFadeCycle));
    bytes.append(char(count));
    int offset = 2 + 2 * count;
    for (const QString& name : m_soundNames) {
        if (offset > maxSoundOffset)
            throw QString("Couldn't save sounds data to binary file: '%1'! The sound: '%2' starts "
                          "at %3, beyond the 16-bit offset limit of %4!")
                    .arg(path, name, QString::number(offset),
                         QString::number(maxSoundOffset));
        bytes.append(char(offset >> 8));
        bytes.append(char(offset & 0xFF));
        offset += int(_soundBytes(name).size());
    }
    for (const QString& name : m_soundNames)
        bytes.append(_soundBytes(name));
    return bytes;
}

// A name without a sound is silent: with no bytes it would start where the
// next sound does and play that one.
QByteArray CHAModFile::_soundBytes(const QString& name) const
{
    const QByteArray sound = m_sounds.value(name);
    return sound.isEmpty() ? QByteArray(1, soundEndMark) : sound;
}

// The sounds are gathered first and the project changes only when the file is
// accepted, so a refused file leaves fade cycle and sounds as they were. Each
// sound runs from its offset in the table to the next one's, the last to the
// end of the file: a pitch or a duration may hold the end mark's byte.
bool CHAModFile::soundsDataFromSOBin(const QString& file)
{
    const ReaderLogScope logScope(*this);
    QByteArray bytes;
    const QString loadError = QString("Couldn't load sounds data from binary file: '%1'!").arg(file);
    if (!_readBinaryAtLeast(file, bytes, 2, loadError, ZR_SOURCE_POS))
        return false;
    const int count = int(m_soundNames.size());
    if (quint8(bytes.at(1)) != count) {
        _setLastError("Sounds count and XML sounds count does not match!", ZR_SOURCE_POS);
        return false;
    }
    QList<QByteArray> sounds;
    const QString problem = soundsFromTable(bytes, count, sounds);
    if (!problem.isEmpty()) {
        _setLastError(QString("%1 %2").arg(loadError, problem), ZR_SOURCE_POS);
        return false;
    }
    m_soundFadeCycle = quint8(bytes.at(0));
    for (qsizetype next = 0; next < sounds.size(); ++next)
        m_sounds.insert(m_soundNames.at(next), sounds.at(next));
    return true;
}
