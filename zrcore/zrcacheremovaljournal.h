#ifndef ZRCACHEREMOVALJOURNAL_H
#define ZRCACHEREMOVALJOURNAL_H

#include "zrerror.h"
#include "zruniquefd.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QString>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace Zr {

class ZrCacheFolder;

// The keys of records removed from cache files that still hold them, so
// that a killed queue's successor does not serve them again. Each key names
// the file it was removed from by the file's tag, the key of the file's
// first record, which neither a rename nor the file's age changes: a key whose
// file is gone, or has been written again with another first record, names
// no record. Keys are appended in batches, as records are; a key waits at
// most delayMs for its batch to fill before it is written anyway.
class ZrCacheRemovalJournal
{
public:
    static QString fileName() { return QStringLiteral("zrqueue.removed"); }
    static constexpr qsizetype batchSize = 10;
    static constexpr int delayMs = 500;
    // The bytes of a file's start that its tag is read from: a line feed,
    // a key and a separator.
    static constexpr qsizetype tagBytes = 44;

    // A removed record's key and the tag of the file it was removed from;
    // an empty tag where the file had none, or as earlier versions wrote it.
    struct Removal
    {
        QString file;
        QString key;
    };

    explicit ZrCacheRemovalJournal(ZrCacheFolder& folder);
    ~ZrCacheRemovalJournal();
    ZrCacheRemovalJournal(const ZrCacheRemovalJournal&) = delete;
    ZrCacheRemovalJournal& operator=(const ZrCacheRemovalJournal&) = delete;

    enum class Added { Taken, WriteFailed, Refused };

    // The tag of a file that starts with these bytes: the key of its first
    // record, empty when it starts with no key.
    static QString tagOf(QByteArrayView head);

    // The keys in the folder's journal, each with its file's tag; false
    // when it is there but cannot be read. stale tells whether it holds
    // lines that are no keys or repeat one, to be dropped by a rewrite.
    bool load(QHash<QString, QString>& keys, bool& stale);
    // A key of a record removed from the cache file numbered group. Refused,
    // the key not taken, while no thread can start to write a batch late;
    // error() says why. WriteFailed: the key is taken, and its batch
    // waits for the next write.
    Added add(Removal removal, quint32 group);
    // The file of that number is gone, or holds none of its keys any more:
    // its keys not written yet never need to be.
    void forget(quint32 group);
    // Replaces the journal by these keys, removing it when there are none;
    // written aside and renamed, so a kill leaves the old or the new one.
    // On failure the journal stays as it was, its keys not written yet too.
    bool rewrite(const QList<Removal>& removals);
    // Writes the keys still waiting; false with those that could not be.
    bool flush(qsizetype& unwritten);
    // Lines in the journal file, those of keys since taken out included.
    qsizetype lines() const;
    // A copy: the thread that writes late may fail meanwhile.
    ZrError error() const;

private:
    void _run();
    bool _writePending();
    bool _writeAtEnd(const QByteArray& bytes);
    bool _writeWhole(const QByteArray& bytes);
    bool _readWhole(QByteArray& bytes);
    void _stop();

    ZrCacheFolder& m_folder;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::thread m_thread;
    bool m_stopping = false;
    bool m_writerIdle = false;
    struct Pending
    {
        quint32 group;
        Removal removal;
    };
    QList<Pending> m_pending;
    // The bytes of the last write, their room kept for the next.
    QByteArray m_bytes;
    // The start of a line cut short, by a failed write or a kill, to be
    // ended first.
    bool m_lineCut = false;
    ZrUniqueFd m_file;
    // Where the next write goes: the end of what the file holds.
    qint64 m_end = 0;
    bool m_writesWhole = false;
    qsizetype m_lines = 0;
    ZrError m_error;
};

} // namespace Zr

#endif
