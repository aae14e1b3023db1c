#ifndef ZRCACHEFILEWRITER_H
#define ZRCACHEFILEWRITER_H

#include "zrerror.h"
#include "zrmetaqueueitem.h"
#include "zruniquefd.h"

#include <QList>
#include <QString>

#include <utility>

namespace Zr {

class ZrCacheFolder;

// Writes a queue's cache files. Batches are appended to one open file until
// it holds maxRecords. Each new file takes a sequence number above those of
// every file before it (ZrCacheFileName), so the clock never orders files.
class ZrCacheFileWriter
{
public:
    // Large, so that making, renaming and removing files costs little a
    // record; small enough that a file left partly served is soon rewritten.
    static constexpr qsizetype maxRecords = 1000;
    // Files written one after another are this far apart in sequence, so
    // that the files written at close fit in between.
    static constexpr quint64 sequenceStep = quint64(1) << 20;

    // The bytes of the record's line as written, its line feed left out.
    static qsizetype lineBytes(const ZrMetaQueueItem& record);

    explicit ZrCacheFileWriter(ZrCacheFolder& folder);
    ZrCacheFileWriter(const ZrCacheFileWriter&) = delete;
    ZrCacheFileWriter& operator=(const ZrCacheFileWriter&) = delete;

    // Files written from now on come after the file of this number.
    void continueAfter(quint64 sequence);
    // A number above every one taken so far.
    quint64 takeSequence();

    bool isOpen() const { return m_file.isValid(); }
    bool isFull() const { return m_records >= maxRecords; }
    QString fileName() const;
    const ZrError& error() const { return m_error; }
    // Whether a file took a name with UTC times since the last call, as the
    // local time zone could not be loaded.
    bool takeUtcNamed() { return std::exchange(m_utcNamed, false); }

    // In one write after the lines already there, so that a killed process
    // leaves whole batches; on failure nothing of the batch stays, or else
    // the file is full.
    bool append(const QList<ZrMetaQueueItem>& batch);
    // The path the closed file is left under; empty when none was open.
    QString close();
    // Replaces the file's lines by these records, which are on disk before
    // the old lines go; the file keeps its name. With aside, the old file
    // is first given a second name (ZrCacheFolder::linkAside), set in
    // *aside: it never leaves its name before the new lines have it.
    bool rewrite(const QString& path, const QList<ZrMetaQueueItem>& records, QString* aside = nullptr);
    // A new file of these records with that sequence number; path is its
    // name, also when it could not be written.
    bool write(quint64 sequence, QString& path, const QList<ZrMetaQueueItem>& records);
    // Gives the file that sequence number; path follows it.
    bool renumber(QString& path, quint64 sequence);

private:
    ZrUniqueFd _create(const QString& name);

    ZrCacheFolder& m_folder;
    ZrUniqueFd m_file;
    // Where the lines written so far end.
    qint64 m_end = 0;
    QString m_name;
    ZrError m_error;
    // The lines of the last write, its room kept for the next.
    QByteArray m_bytes;
    qsizetype m_records = 0;
    quint64 m_sequence = 0;
    quint64 m_firstTime = 0;
    quint64 m_lastTime = 0;
    quint64 m_lastSequence = 0;
    bool m_utcNamed = false;
};

} // namespace Zr

#endif
