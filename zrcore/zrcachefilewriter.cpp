#include "zrcachefilewriter.h"

#include "zrsavefile.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QTimeZone>

namespace Zr {

namespace {

// Local time through one loaded zone: converting to Qt::LocalTime looks at
// the system's zone file again for every name.
QString cacheFileStamp(quint64 time)
{
    static const QTimeZone local = QTimeZone::systemTimeZone();
    return QDateTime::fromMSecsSinceEpoch(qint64(time), local)
            .toString(QStringLiteral("yyyyMMddhhmmsszzz"));
}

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

} // namespace

ZrCacheFileWriter::ZrCacheFileWriter(const QString& folder)
    : m_folder(QDir(folder).absolutePath())
{
}

bool ZrCacheFileWriter::append(const QList<ZrMetaQueueItem>& batch)
{
    const bool fresh = !m_file.isOpen();
    if (fresh) {
        // NewOnly takes the name in the same step as it makes the file.
        const bool made = _takeName(batch.first().time, batch.last().time, [this](const QString& name) {
            m_file.setFileName(name);
            return m_file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered);
        });
        if (!made) {
            m_error = m_file.errorString();
            return false;
        }
        m_firstTime = batch.first().time;
    }
    const qint64 end = m_file.pos();
    const QByteArray bytes = cacheFileLines(batch, !fresh);
    if (m_file.write(bytes) != bytes.size()) {
        m_error = m_file.errorString();
        if (fresh) {
            m_file.remove();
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
    QString path = m_file.fileName();
    _rename(path, m_firstTime, m_lastTime);
    m_records = 0;
    return path;
}

bool ZrCacheFileWriter::rewrite(QString& path, const QList<ZrMetaQueueItem>& records)
{
    // The commit flushes the new lines to disk before they take the old
    // ones' place.
    ZrSaveFile file(path);
    if (!file.open() || !file.write(cacheFileLines(records, false)) || !file.commit()) {
        m_error = file.errorString();
        return false;
    }
    _rename(path, records.first().time, records.last().time);
    return true;
}

template <typename Take>
bool ZrCacheFileWriter::_takeName(quint64 first, quint64 last, Take take)
{
    if (m_stem.isEmpty() || first != m_stemFirst || last != m_stemLast) {
        m_stem = QStringLiteral("%1_%2_").arg(cacheFileStamp(first), cacheFileStamp(last));
        m_stemFirst = first;
        m_stemLast = last;
        m_nextCounter = 0;
    }
    for (;; ++m_nextCounter) {
        // One arg() call: a folder name may hold a "%3" of its own.
        const QString counter = QString::number(m_nextCounter).rightJustified(3, QLatin1Char('0'));
        const QString name = QStringLiteral("%1/%2%3.cache").arg(m_folder, m_stem, counter);
        if (take(name)) {
            ++m_nextCounter;
            return true;
        }
        if (!QFileInfo::exists(name))
            return false;
    }
}

// A file that keeps its name still sorts where it did.
void ZrCacheFileWriter::_rename(QString& path, quint64 first, quint64 last)
{
    const QString stem = QStringLiteral("%1_%2_").arg(cacheFileStamp(first), cacheFileStamp(last));
    if (QFileInfo(path).fileName().startsWith(stem))
        return;
    _takeName(first, last, [&path](const QString& name) {
        if (!QFile::rename(path, name))
            return false;
        path = name;
        return true;
    });
}

} // namespace Zr
