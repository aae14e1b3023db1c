#include "zrsavefile.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace Zr {

namespace {
namespace ZR_FILE_ID {

constexpr int maxLinkDepth = 128;
constexpr int suffixLength = 6;

// Follows links without needing their end to exist, so a link to a file not
// yet written still gets its target written.
QString linkTarget(const QString& fileName)
{
    QFileInfo info(fileName);
    for (int depth = 0; info.isSymLink(); ++depth) {
        if (depth == maxLinkDepth)
            return fileName;
        info.setFile(info.symLinkTarget());
    }
    return info.filePath();
}

QString randomSuffix()
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString suffix;
    for (int i = 0; i < suffixLength; ++i)
        suffix += QLatin1Char(alphabet[QRandomGenerator::global()->bounded(int(sizeof alphabet) - 1)]);
    return suffix;
}

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace ZR_FILE_ID
} // namespace

ZrSaveFile::ZrSaveFile(const QString& fileName, Existing existing, Sync sync)
    : m_target(existing == Existing::RegularFileOnly ? ZR_FILE_ID::linkTarget(fileName) : fileName)
    , m_existing(existing)
    , m_sync(sync)
{
}

ZrSaveFile::~ZrSaveFile()
{
    cancel();
}

QString ZrSaveFile::newFileFilter(const QString& targetFilter)
{
    return targetFilter + QLatin1Char('.') + QString(ZR_FILE_ID::suffixLength, QLatin1Char('?'));
}

bool ZrSaveFile::open()
{
    cancel();
    const QFileInfo existing(m_target);
    if (m_existing == Existing::RegularFileOnly && existing.exists() && !existing.isFile())
        return _fail(QStringLiteral("It is not a regular file."));
    // NewOnly takes a name nobody holds in the same step that makes the file;
    // unbuffered, so that a short write shows in the count.
    for (;;) {
        m_file.setFileName(m_target + QLatin1Char('.') + ZR_FILE_ID::randomSuffix());
        if (m_file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
            break;
        const QFileInfo taken(m_file.fileName());
        if (!taken.exists() && !taken.isSymLink())
            return _fail(m_file.errorString());
    }
    if (existing.isFile())
        m_file.setPermissions(existing.permissions());
    return true;
}

bool ZrSaveFile::write(const QByteArray& bytes)
{
    if (!m_file.isOpen())
        return _fail(QStringLiteral("The file is not open."));
    // A write that a full disk or a size limit cuts short gives no reason;
    // the next one does.
    for (qint64 done = 0; done < bytes.size();) {
        const qint64 written = m_file.write(bytes.constData() + done, bytes.size() - done);
        if (written <= 0) {
            _fail(m_file.errorString());
            cancel();
            return false;
        }
        done += written;
    }
    return true;
}

bool ZrSaveFile::sync()
{
    if (!m_file.isOpen())
        return _fail(QStringLiteral("The file is not open."));
    if (m_sync == Sync::ToDisk && ::fsync(m_file.handle()) != 0) {
        _fail(ZR_FILE_ID::systemError());
        cancel();
        return false;
    }
    return true;
}

bool ZrSaveFile::commit()
{
    if (!sync())
        return false;
    // rename() replaces what stands at the name in one step, a link
    // included, where QFile::rename would refuse an existing name.
    if (std::rename(QFile::encodeName(m_file.fileName()).constData(),
                    QFile::encodeName(m_target).constData())
        != 0) {
        _fail(ZR_FILE_ID::systemError());
        cancel();
        return false;
    }
    m_file.close();
    return true;
}

// Only a file this object made and still holds open is removed.
void ZrSaveFile::cancel()
{
    if (!m_file.isOpen())
        return;
    m_file.close();
    m_file.remove();
}

bool ZrSaveFile::_fail(const QString& error)
{
    m_error = error;
    return false;
}

} // namespace Zr
