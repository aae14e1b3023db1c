#include "zrcachefilewriter.h"

#include "zrsavefile.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QTimeZone>

#include <algorithm>

namespace Zr {

namespace {
namespace ZR_FILE_ID {

// Local time through one loaded zone: converting to Qt::LocalTime looks at
// the system's zone file again for every name.
QString cacheFileStamp(quint64 time)
{
    static const QTimeZone local = QTimeZone::systemTimeZone();
    return QDateTime::fromMSecsSinceEpoch(qint64(time), local)
            .toString(QStringLiteral("yyyyMMddhhmmsszzz"));
}

QString cacheFileStem(quint64 first, quint64 last)
{
    return QStringLiteral("%1_%2_").arg(cacheFileStamp(first), cacheFileStamp(last));
}

QString cacheFileCounter(int counter)
{
    return QString::number(counter).rightJustified(3, QLatin1Char('0'));
}

// The counter of a name of this stem; -1 for any other name.
int counterOf(const QString& name, const QString& stem)
{
    const QLatin1String suffix(".cache");
    if (!name.startsWith(stem) || !name.endsWith(suffix))
        return -1;
    bool number = false;
    const int counter = QStringView(name).sliced(stem.size(), name.size() - stem.size() - suffix.size()).toInt(&number);
    return number && counter >= 0 ? counter : -1;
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

} // namespace ZR_FILE_ID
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
    const QByteArray bytes = ZR_FILE_ID::cacheFileLines(batch, !fresh);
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

bool ZrCacheFileWriter::rewrite(QString& path, const QList<ZrMetaQueueItem>& records, const QString& next)
{
    // The commit flushes the new lines to disk before they take the old
    // ones' place.
    ZrSaveFile file(path);
    if (!file.open() || !file.write(ZR_FILE_ID::cacheFileLines(records, false)) || !file.commit()) {
        m_error = file.errorString();
        return false;
    }
    const quint64 first = records.first().time;
    const quint64 last = records.last().time;
    // A file that keeps its stamps keeps its name, and so its place.
    if (QFileInfo(path).fileName().startsWith(ZR_FILE_ID::cacheFileStem(first, last)))
        return true;
    const QString name = _nameBefore(first, last, next);
    if (QFile::rename(path, name))
        path = name;
    return true;
}

bool ZrCacheFileWriter::writeBefore(QString& path, const QList<ZrMetaQueueItem>& records,
                                    const QString& next)
{
    path = _nameBefore(records.first().time, records.last().time, next);
    // In one write, as a batch: a killed process leaves whole lines, but
    // perhaps the last, and costs no flush to disk for each file.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
        m_error = file.errorString();
        return false;
    }
    const QByteArray bytes = ZR_FILE_ID::cacheFileLines(records, false);
    if (file.write(bytes) != bytes.size()) {
        m_error = file.errorString();
        file.remove();
        return false;
    }
    return true;
}

// Name order is service order, also among names of one stem: the name
// takes the counter after those of its stem that sort before next, and when
// next holds that counter, next and the names of its stem after it move up.
QString ZrCacheFileWriter::_nameBefore(quint64 first, quint64 last, const QString& next)
{
    const QString stem = ZR_FILE_ID::cacheFileStem(first, last);
    const QDir folder(m_folder);
    QList<int> counters;
    // Every kind of entry: a name a folder or a pipe holds is taken too.
    for (const QString& name : folder.entryList({stem + QStringLiteral("*.cache")},
                                                QDir::AllEntries | QDir::System | QDir::Hidden)) {
        if (const int counter = ZR_FILE_ID::counterOf(name, stem); counter >= 0)
            counters.append(counter);
    }
    std::sort(counters.begin(), counters.end());
    const int nextCounter = next.isEmpty() ? -1 : ZR_FILE_ID::counterOf(QFileInfo(next).fileName(), stem);
    int counter = 0;
    for (const int taken : std::as_const(counters)) {
        if (nextCounter < 0 || taken < nextCounter)
            counter = taken + 1;
    }
    if (counter == nextCounter) {
        for (auto it = counters.crbegin(); it != counters.crend() && *it >= nextCounter; ++it) {
            QFile::rename(folder.filePath(stem + ZR_FILE_ID::cacheFileCounter(*it) + QStringLiteral(".cache")),
                          folder.filePath(stem + ZR_FILE_ID::cacheFileCounter(*it + 1) + QStringLiteral(".cache")));
        }
    }
    // The writer's own next name of this stem stays after every one in use.
    if (stem == m_stem)
        m_nextCounter = qMax(m_nextCounter, (counters.isEmpty() ? counter : qMax(counter, counters.last() + 1)) + 1);
    return folder.filePath(stem + ZR_FILE_ID::cacheFileCounter(counter) + QStringLiteral(".cache"));
}

template <typename Take>
bool ZrCacheFileWriter::_takeName(quint64 first, quint64 last, Take take)
{
    if (m_stem.isEmpty() || first != m_stemFirst || last != m_stemLast) {
        m_stem = ZR_FILE_ID::cacheFileStem(first, last);
        m_stemFirst = first;
        m_stemLast = last;
        m_nextCounter = 0;
    }
    for (;; ++m_nextCounter) {
        // One arg() call: a folder name may hold a "%3" of its own.
        const QString name = QStringLiteral("%1/%2%3.cache").arg(m_folder, m_stem, ZR_FILE_ID::cacheFileCounter(m_nextCounter));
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
    if (QFileInfo(path).fileName().startsWith(ZR_FILE_ID::cacheFileStem(first, last)))
        return;
    _takeName(first, last, [&path](const QString& name) {
        if (!QFile::rename(path, name))
            return false;
        path = name;
        return true;
    });
}

} // namespace Zr
