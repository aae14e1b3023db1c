#ifndef ZRQUEUE_P_H
#define ZRQUEUE_P_H

#include "zrqueuestore.h"

#include <QList>
#include <QMutex>
#include <QPointer>
#include <QString>

#include <atomic>
#include <memory>

namespace Zr {

class ZrQueue;

// What a ZrQueue keeps for as long as anyone may hold it: the lock of its
// calls and, while it is open, its store, whose reports it takes. Once it is
// closed for good only why it takes nothing is left, and the queue that took
// its items over.
struct ZrQueuePrivate final : ZrQueueReports
{
    explicit ZrQueuePrivate(ZrQueue* q)
        : q(q)
    {
    }

    quint64 error(const ZrError& error, const char* file, int line, const char* function) override;
    void log(const QString& message, QtMsgType type, const char* file, int line, const char* function) override;
    bool stands(quint64 report) const override { return report != 0 && report == m_lastReport; }
    void takeBack(quint64 report) override;

    ZrQueue* const q;
    // The number of the last error recorded, 0 while there is none, and of
    // every error recorded so far; refusals as the process ends record theirs
    // outside the lock.
    std::atomic<quint64> m_lastReport{0};
    std::atomic<quint64> m_reports{0};
    QMutex m_locker;
    std::unique_ptr<ZrQueueStore> m_store;
    QString m_refusal;
    QPointer<ZrQueue> m_successor;
    // Whether its pool handed it out, or what it took over, and where it
    // stands in the pool's family: made by a thread that places it next,
    // ready for the pool to take, or taken. Set and read under the pool's lock.
    enum class Place { Made, Ready, Taken };
    bool m_handedOut = false;
    Place m_place = Place::Made;
};

} // namespace Zr

#endif
