#ifndef ZRCACHEFILELEDGER_H
#define ZRCACHEFILELEDGER_H

#include <QList>
#include <QString>
#include <QStringList>

namespace Zr {

// The cache files a queue has read records from. A file stays on disk while
// it holds a record that has not been removed; records removed from a file
// that stays would come back after a restart, so such a file is rewritten
// before the queue goes; until then the removal journal names them. A file
// whose records are all removed stays here until it could be deleted.
class ZrCacheFileLedger
{
public:
    struct File
    {
        QString path;
        qsizetype held = 0;
        qsizetype removed = 0;
        bool readToEnd = false;
        bool damaged = false;
        // What its first damaged line showed, for the message that sets it aside.
        QString damage;
        bool forgotten = false;
        // The keys of its removed records that the removal journal holds,
        // under the file's tag (ZrCacheRemovalJournal).
        QStringList removedKeys;
        QString tag;
    };

    // A file opened for reading; ids count up from 1.
    quint32 add(const QString& path);
    File& file(quint32 id) { return m_files[qsizetype(id - m_firstId)]; }
    void countRecord(quint32 id) { ++file(id).held; }
    // Whether removing one more of its records leaves the file with none:
    // read to its end, and only one held.
    bool isLastRecord(quint32 id)
    {
        const File& entry = file(id);
        return entry.readToEnd && entry.held == 1;
    }
    void removeRecord(quint32 id);
    void forget(quint32 id);
    QList<quint32> ids() const;

    static bool needsRewrite(const File& file) { return file.removed > 0 || file.damaged; }

private:
    // Files are read in order and mostly finished in order: the front is
    // dropped as soon as it is forgotten.
    QList<File> m_files;
    quint32 m_firstId = 1;
};

} // namespace Zr

#endif
