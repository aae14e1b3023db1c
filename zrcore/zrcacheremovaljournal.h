#ifndef ZRCACHEREMOVALJOURNAL_H
#define ZRCACHEREMOVALJOURNAL_H

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace Zr {

class ZrCacheFolder;

// The keys of records removed from cache files that still hold them, so
// that a killed queue's successor does not serve them again. Keys are
// appended in batches, as records are; a key waits at most delayMs for its
// batch to fill before it is written anyway.
class ZrCacheRemovalJournal
{
public:
    static QString fileName() { return QStringLiteral("zrqueue.removed"); }
    static constexpr qsizetype batchSize = 10;
    static constexpr int delayMs = 500;

    explicit ZrCacheRemovalJournal(ZrCacheFolder& folder);
    ~ZrCacheRemovalJournal();
    ZrCacheRemovalJournal(const ZrCacheRemovalJournal&) = delete;
    ZrCacheRemovalJournal& operator=(const ZrCacheRemovalJournal&) = delete;

    enum class Added { Taken, WriteFailed, Refused };

    // The keys in the folder's journal; false when it is there but cannot be read.
    bool load(QSet<QString>& keys);
    // A key of a record removed from the cache file numbered group. Refused,
    // the key not taken, while no thread can start to write a batch late;
    // errorString() says why. WriteFailed: the key is taken, and its batch
    // waits for the next write.
    Added add(const QString& key, quint32 group);
    // The file of that number is gone: its keys not written yet never need
    // to be.
    void forget(quint32 group);
    // Replaces the journal by these keys, removing it when there are none.
    bool rewrite(const QStringList& keys);
    // Lines in the journal file, those of keys since taken out included.
    qsizetype lines() const;
    QString errorString() const;

private:
    void _run();
    bool _writePending();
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
        QString key;
    };
    QList<Pending> m_pending;
    // The bytes of the last write, their room kept for the next.
    QByteArray m_bytes;
    // The start of a line cut short by a failed write, to be ended first.
    bool m_lineCut = false;
    int m_fd = -1;
    qsizetype m_lines = 0;
    QString m_error;
};

} // namespace Zr

#endif
