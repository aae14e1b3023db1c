#include "zrcachefilewriter.h"

#include "zrcachefilename.h"
#include "zrcachefolder.h"
#include "zrsavefile.h"

#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

namespace Zr {

namespace {
namespace ZR_FILE_ID {

QByteArray cacheFileLines(const QList<ZrMetaQueueItem>& records, bool afterOthers)
{
    QString text;
    for (const ZrMetaQueueItem& record : records) {
        if (afterOthers || !text.isEmpty())
            text += QLatin1Char('\n');
        record.appendCacheLine(text);
    }
    return text.toUtf8();
}

} // namespace ZR_FILE_ID
} // namespace

ZrCacheFileWriter::ZrCacheFileWriter(ZrCacheFolder& folder)
    : m_folder(folder)
{
}

void ZrCacheFileWriter::continueAfter(quint64 sequence)
{
    m_lastSequence = qMax(m_lastSequence, sequence);
}

quint64 ZrCacheFileWriter::takeSequence()
{
    m_lastSequence += sequenceStep - m_lastSequence % sequenceStep;
    return m_lastSequence;
}

QString ZrCacheFileWriter::fileName() const
{
    return m_name.isEmpty() ? QString() : m_folder.filePath(m_name);
}

int ZrCacheFileWriter::_create(const QString& name)
{
    const int fd = m_folder.openFile(name, O_WRONLY | O_CREAT | O_EXCL);
    if (fd < 0)
        m_error = m_folder.errorString();
    return fd;
}

bool ZrCacheFileWriter::append(const QList<ZrMetaQueueItem>& batch)
{
    const bool fresh = !m_file.isOpen();
    if (fresh) {
        m_sequence = takeSequence();
        m_name = ZrCacheFileName::make(m_sequence, batch.first().time, batch.last().time);
        const int fd = _create(m_name);
        // Unbuffered, so that a short write shows in the count.
        if (fd < 0 || !m_file.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
            if (fd >= 0)
                ::close(fd);
            m_name.clear();
            return false;
        }
        m_firstTime = batch.first().time;
    }
    const qint64 end = m_file.pos();
    const QByteArray bytes = ZR_FILE_ID::cacheFileLines(batch, !fresh);
    if (m_file.write(bytes) != bytes.size()) {
        m_error = m_file.errorString();
        if (fresh) {
            m_file.close();
            m_folder.remove(m_name);
            m_name.clear();
        } else if (!m_file.resize(end) || !m_file.seek(end)) {
            // The part written stays: nothing more goes after it.
            m_records = maxRecords;
        }
        return false;
    }
    m_lastTime = batch.last().time;
    m_records += batch.size();
    return true;
}

QString ZrCacheFileWriter::close()
{
    if (!m_file.isOpen())
        return QString();
    m_file.close();
    // The name tells the last record's time too; the number keeps the place.
    const QString name = ZrCacheFileName::make(m_sequence, m_firstTime, m_lastTime);
    if (name != m_name && m_folder.kindOf(name) == ZrCacheFolder::Kind::Missing && m_folder.rename(m_name, name))
        m_name = name;
    const QString path = m_folder.filePath(m_name);
    m_name.clear();
    m_records = 0;
    return path;
}

bool ZrCacheFileWriter::rewrite(const QString& path, const QList<ZrMetaQueueItem>& records)
{
    // The commit flushes the new lines to disk before they take the old
    // ones' place; whatever stands at the name is replaced, a link too.
    ZrSaveFile file(path, ZrSaveFile::Existing::AnyEntry);
    if (!file.open() || !file.write(ZR_FILE_ID::cacheFileLines(records, false)) || !file.commit()) {
        m_error = file.errorString();
        return false;
    }
    return true;
}

bool ZrCacheFileWriter::write(quint64 sequence, QString& path, const QList<ZrMetaQueueItem>& records)
{
    continueAfter(sequence);
    const QString name = ZrCacheFileName::make(sequence, records.first().time, records.last().time);
    path = m_folder.filePath(name);
    // In one write, as a batch: a killed process leaves whole lines, but
    // perhaps the last, and costs no flush to disk for each file.
    const int fd = _create(name);
    if (fd < 0)
        return false;
    const QByteArray bytes = ZR_FILE_ID::cacheFileLines(records, false);
    const bool written = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    if (!written)
        m_error = QStringLiteral("Couldn't write all of its bytes.");
    ::close(fd);
    if (!written)
        m_folder.remove(name);
    return written;
}

bool ZrCacheFileWriter::renumber(QString& path, quint64 sequence)
{
    continueAfter(sequence);
    const QString from = QFileInfo(path).fileName();
    const QString to = ZrCacheFileName::renumbered(from, sequence);
    if (m_folder.kindOf(to) != ZrCacheFolder::Kind::Missing || !m_folder.rename(from, to)) {
        m_error = m_folder.errorString();
        return false;
    }
    path = m_folder.filePath(to);
    return true;
}

} // namespace Zr
