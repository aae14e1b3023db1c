#ifndef ZRCACHEFILEWRITER_H
#define ZRCACHEFILEWRITER_H

#include "zrmetaqueueitem.h"

#include <QFile>
#include <QList>
#include <QString>

namespace Zr {

// Writes a queue's cache files. Batches are appended to one open file until
// it holds maxRecords; a closed file is named "%1_%2_%3.cache" after the
// enqueue times of its first and last record and the lowest free counter.
class ZrCacheFileWriter
{
public:
    // Bounds what a restart after a kill can serve again from one file:
    // its removed records, as long as it holds another one.
    static constexpr qsizetype maxRecords = 100;

    explicit ZrCacheFileWriter(const QString& folder);

    bool isOpen() const { return m_file.isOpen(); }
    bool isFull() const { return m_records >= maxRecords; }
    QString fileName() const { return m_file.fileName(); }
    QString errorString() const { return m_error; }

    // In one write after the lines already there, so that a killed process
    // leaves whole batches; on failure nothing of the batch stays, or else
    // the file is full.
    bool append(const QList<ZrMetaQueueItem>& batch);
    // The path the closed file is left under; empty when none was open.
    QString close();
    // Replaces the file's lines by these records, which are on disk before
    // the old lines go, and renames it after them to a name that still
    // sorts before next (empty: the last file).
    bool rewrite(QString& path, const QList<ZrMetaQueueItem>& records, const QString& next);
    // A new file of these records, named to sort before next; path is its
    // name, also when it could not be written.
    bool writeBefore(QString& path, const QList<ZrMetaQueueItem>& records, const QString& next);

private:
    template <typename Take>
    bool _takeName(quint64 first, quint64 last, Take take);
    void _rename(QString& path, quint64 first, quint64 last);
    QString _nameBefore(quint64 first, quint64 last, const QString& next);

    const QString m_folder;
    QFile m_file;
    QString m_error;
    qsizetype m_records = 0;
    quint64 m_firstTime = 0;
    quint64 m_lastTime = 0;
    // The stamps of the last name taken and the counter that comes next for
    // them: many files share one millisecond.
    quint64 m_stemFirst = 0;
    quint64 m_stemLast = 0;
    QString m_stem;
    int m_nextCounter = 0;
};

} // namespace Zr

#endif
